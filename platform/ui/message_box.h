#pragma once

#include "platform/failure.h"

#include <QMessageBox>

#include <QString>

#include <vector>

// A modal box with the program's name as its caption, the text (already in
// the user's language) and one "确定" button, owned by `owner`. A box whose owner
// is not shown yet (a start-up failure) is centred on the screen.
void ShowMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon);

// A failure in such a box, in the language the window speaks.
void ShowFailure(QWidget* owner, const Failure& failure);

// Several failures in one box, a line each.
void ShowFailures(QWidget* owner, const std::vector<Failure>& failures);

#pragma once

#include <QMessageBox>

#include <string>

// A modal box with the program's name as its caption, the text in the
// user's language and one "确定" button, owned by `owner`. A box whose owner
// is not shown yet (a start-up failure) is centred on the screen.
void ShowMessageBox(QWidget* owner, const std::string& text, QMessageBox::Icon icon = QMessageBox::NoIcon);

#include "platform/ui/message_box.h"

#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/translation.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QScreen>
#include <QStringList>

void ShowMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(owner);
  // The program file's name, as the application takes it by default.
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setIcon(icon);
  box.setStandardButtons(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(TranslatedText("确定"));
  if (owner && !owner->isVisible()) {
    box.adjustSize();
    if (QScreen* screen = owner->screen())
      box.move(screen->availableGeometry().center() - box.rect().center());
  }
  box.exec();
}

void ShowFailure(QWidget* owner, const Failure& failure) {
  ShowMessageBox(owner, ToQString(FailureText(failure, UiLanguage())));
}

void ShowFailures(QWidget* owner, const std::vector<Failure>& failures) {
  QStringList lines;
  for (const Failure& failure : failures)
    lines.append(ToQString(FailureText(failure, UiLanguage())));
  ShowMessageBox(owner, lines.join(QLatin1Char('\n')));
}

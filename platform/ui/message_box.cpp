#include "platform/ui/message_box.h"

#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/translation.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>

namespace {

// A text taller than two thirds of the screen (a hundred failures, one a
// line) scrolls inside the box, so the box stays on the screen and its
// button in reach. The box keeps its text; only its label moves into a
// scroll area of that height.
void ScrollTallText(QMessageBox& box, const QScreen& screen) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  const int room = screen.availableGeometry().height() * 2 / 3;
  if (!label || !grid || label->sizeHint().height() <= room)
    return;
  const int index = grid->indexOf(label);
  if (index < 0)
    return;
  int row = 0;
  int column = 0;
  int rows = 0;
  int columns = 0;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  grid->removeWidget(label);
  auto* scroll = new QScrollArea(&box);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  const int width = std::min(label->sizeHint().width(), screen.availableGeometry().width() * 2 / 3);
  scroll->setWidget(label);
  scroll->setFixedSize(width + scroll->verticalScrollBar()->sizeHint().width(), room);
  grid->addWidget(scroll, row, column, rows, columns);
}

} // namespace

void ShowMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(owner);
  // The program file's name, as the application takes it by default.
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setIcon(icon);
  box.setStandardButtons(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(TranslatedText("确定"));
  if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
    ScrollTallText(box, *screen);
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

/*
 * Builds the Qt widgets of a dialog from its template and turns what the user does with them into
 * Windows-style messages for the CDialog. The constructor runs Build, which has CreateControl make
 * the widgets and records them in m_controls with their id, kind, group and style. Lookup by id,
 * the search for the first Tab stop, the clearing of radio groups and the Enter key all work from
 * that list. Clicks, list choices, Escape, the close box and the context menu's commands go out
 * through m_dialog.SendMessage, so the dialog decides what they do.
 */
#include "platform/ui/dialog_window.h"

#include "platform/ui/dialog.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/translation.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdint>

namespace {

// The letters whose average width is the horizontal dialog base unit.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// a * b / c rounded half away from zero, as dialog units are converted.
int MulDiv(int a, int b, int c) {
  // The 64-bit product cannot overflow. Adding half of c, with the product's sign, before the
  // truncating division does the rounding: 7 * 6 / 4 is (42 + 2) / 4 = 11, and -7 * 6 / 4 is (-42
  // - 2) / 4 = -11. This needs a positive c.
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}


QFont TemplateFont(const DialogTemplate& dialogTemplate) {
  // The template's shell dialog font stands for the desktop's own sans-serif.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (dialogTemplate.fontName != "MS Shell Dlg") {
    font.setFamily(ToQString(dialogTemplate.fontName));
  }
  font.setPointSize(dialogTemplate.pointSize);
  font.setWeight(QFont::Normal);
  return font;
}

// An edit box that takes only digits from the keyboard; pasted text is not
// filtered.
class DigitsEdit final : public QLineEdit {
public:
  using QLineEdit::QLineEdit;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.front().isPrint();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Drops a key whose text is printable but not all digits, such as a letter or a minus.
    // Backspace, the arrows and Ctrl shortcuts fall through to QLineEdit, so editing still works.
    if (printable && !command && !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); })) {
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

// The buddy edit box with its up-down: its text cannot be typed into, the
// arrows, arrow keys and wheel move it.
class BuddySpinBox final : public QSpinBox {
public:
  // Only the inner line edit is made read-only; a read-only spin box would refuse the arrows as
  // well.
  explicit BuddySpinBox(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
};

// A radio button that checks itself when chosen (a second click keeps it
// checked) and clears the others of its group.
template <class Base>
class AutoRadio final : public Base {
public:
  AutoRadio(CDialogWindow& window, int id, QWidget* parent) : Base(parent), m_window(window), m_id(id) {
    this->setCheckable(true);
  }

protected:
  // Qt calls this on a click before it emits clicked, so the group already shows the new choice
  // when BN_CLICKED reaches the dialog. A setChecked from code does not pass through here and
  // leaves the rest of the group alone.
  void nextCheckState() override {
    this->setChecked(true);
    m_window.CheckInGroup(m_id);
  }

private:
  CDialogWindow& m_window;
  int m_id;
};

bool IsPushButton(ControlKind kind) { return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton; }

} // namespace

// The dialog and the template are kept by reference, so both must outlive the window.
CDialogWindow::CDialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate, QWidget* owner)
    : QDialog(owner), m_dialog(dialog), m_template(dialogTemplate) {
  // CustomizeWindowHint switches off the default title bar, so just the hints named here apply and
  // no maximize button is requested for the fixed-size window.
  Qt::WindowFlags flags = (owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (dialogTemplate.style & DialogStyle::MinimizeBox) {
    flags |= Qt::WindowMinimizeButtonHint;
  }
  setWindowFlags(flags);
  setWindowTitle(TranslatedText(dialogTemplate.caption));
  Build();
}

void CDialogWindow::Build() {
  const QFont font = TemplateFont(m_template);
  setFont(font);
  const QFontMetrics metrics(font);
  // The average letter width rounded to the nearest pixel: dividing by 26 gives twice the average
  // of the 52 letters, and (n + 1) / 2 halves it. An alphabet 390 pixels wide gives 15, then 8.
  const int baseX = (metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / 26 + 1) / 2;
  const int baseY = metrics.height();
  // A horizontal unit is a quarter of baseX, a vertical one an eighth of baseY. With baseX 7, 50
  // units are 350 / 4 = 87.5, rounded to 88 pixels.
  const auto toX = [baseX](int units) { return MulDiv(units, baseX, 4); };
  const auto toY = [baseY](int units) { return MulDiv(units, baseY, 8); };
  setFixedSize(toX(m_template.cx), toY(m_template.cy));

  int group = 0;
  const auto& items = m_template.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DialogItem& item = items[i];
    // Groups are runs of items: the one with the Group style opens a new number and those after it
    // share it. Items before the first such style are in group 0.
    if (item.style & ControlStyle::Group) {
      ++group;
    }
    // CreateControl has already looked ahead and made the edit before this item a spin box.
    // Recording the same widget under the up-down's id lets Control find it by either id.
    if (item.kind == ControlKind::UpDown && (item.style & ControlStyle::AutoBuddy) && !m_controls.empty()) {
      // The up-down became part of its buddy's spin box.
      m_controls.push_back({item.id, item.kind, m_controls.back().widget, group, item.style});
      continue;
    }
    const DialogItem* next = i + 1 < items.size() ? &items[i + 1] : nullptr;
    QWidget* widget = CreateControl(item, next);
    int height = toY(item.cy);
    if (item.kind == ControlKind::DropDownList) {
      // The template gives the dropped-down height; closed, the list is one
      // line high.
      auto* combo = static_cast<QComboBox*>(widget);
      const int closed = combo->sizeHint().height();
      // Turns the height left below the closed box into rows of text. With a height of 100, 24
      // closed and a font height of 16, (100 - 24) / 18 gives 4 rows; the outer max keeps at least
      // one.
      combo->setMaxVisibleItems(std::max(1, (height - closed) / std::max(1, metrics.height() + 2)));
      height = closed;
    }
    widget->setGeometry(toX(item.x), toY(item.y), toX(item.cx), height);
    widget->setProperty("dlgCtrlId", item.id);
    m_controls.push_back({item.id, item.kind, widget, group, item.style});
  }
}

// The widgets get this window as their parent, which deletes them; m_controls holds plain
// pointers. The next item is needed because an edit followed by its up-down is built differently.
QWidget* CDialogWindow::CreateControl(const DialogItem& item, const DialogItem* next) {
  const bool tabStop = item.style & ControlStyle::TabStop;
  const int id = item.id;
  switch (item.kind) {
  case ControlKind::DropDownList: {
    auto* combo = new QComboBox(this);
    combo->setEditable(false);
    // Keeps the size hint independent of the item texts; the width comes from the template anyway.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(1);
    if (auto* view = qobject_cast<QListView*>(combo->view())) {
      view->setUniformItemSizes(true);
    }
    combo->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    // activated is emitted for a choice by the user, not when code changes the current index, so
    // filling or presetting the list sends no CBN_SELCHANGE.
    connect(combo, &QComboBox::activated, this, [this, id](int) { SendCommand(id, CBN_SELCHANGE); });
    return combo;
  }
  case ControlKind::PushButton:
  case ControlKind::DefPushButton:
  case ControlKind::AutoCheckBox:
  case ControlKind::AutoRadioButton: {
    QAbstractButton* button = nullptr;
    const QString caption = TranslatedText(item.caption);
    if (item.kind == ControlKind::AutoRadioButton) {
      if (item.style & ControlStyle::PushLike) {
        button = new AutoRadio<QPushButton>(*this, id, this);
      } else {
        auto* radio = new AutoRadio<QRadioButton>(*this, id, this);
        // Qt's own exclusivity spans all radio buttons with the same parent, so it would also
        // clear those of other template groups. CheckInGroup does the clearing instead.
        radio->setAutoExclusive(false);
        button = radio;
      }
    } else {
      button = new QPushButton(this);
      button->setCheckable(item.kind == ControlKind::AutoCheckBox);
    }
    button->setText(caption);
    if (auto* push = qobject_cast<QPushButton*>(button)) {
      // Enter is the dialog's to handle (see keyPressEvent).
      push->setAutoDefault(false);
      push->setDefault(item.kind == ControlKind::DefPushButton);
    }
    button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    connect(button, &QAbstractButton::clicked, this, [this, id] { SendCommand(id, BN_CLICKED); });
    return button;
  }
  case ControlKind::StaticText: {
    auto* label = new QLabel(TranslatedText(item.caption), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignTop | ((item.style & ControlStyle::AlignRight) ? Qt::AlignRight : Qt::AlignLeft));
    return label;
  }
  case ControlKind::StaticIcon: {
    auto* label = new QLabel(this);
    if (HICON icon = AfxLoadIcon(item.image)) {
      label->setPixmap(icon->Get().pixmap(32, 32));
    }
    return label;
  }
  case ControlKind::Edit:
  case ControlKind::UpDown: {
    const bool hasUpDown = next && next->kind == ControlKind::UpDown && (next->style & ControlStyle::AutoBuddy);
    QWidget* widget = nullptr;
    if (hasUpDown) {
      widget = new BuddySpinBox(this);
    } else if (item.style & ControlStyle::Number) {
      widget = new DigitsEdit(this);
    } else {
      widget = new QLineEdit(this);
    }
    // The cast gives null for a spin box, so the ReadOnly and Border styles apply to plain edits
    // only.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setReadOnly(item.style & ControlStyle::ReadOnly);
      edit->setFrame(item.style & ControlStyle::Border);
    }
    widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    return widget;
  }
  }
  return new QWidget(this);
}

// If an id occurs more than once, the first item in template order wins.
QWidget* CDialogWindow::Control(int id) const {
  for (const Item& control : m_controls) {
    if (control.id == id) {
      return control.widget;
    }
  }
  return nullptr;
}

// An Edit item is either a line edit or, with an up-down, a spin box, so both count. Null gives
// false.
bool CDialogWindow::IsEditControl(QWidget* widget) const {
  return qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QSpinBox*>(widget) != nullptr;
}

QWidget* CDialogWindow::FirstTabStop() const {
  for (const Item& control : m_controls) {
    if ((control.style & ControlStyle::TabStop) && control.widget->isEnabled()) {
      return control.widget;
    }
  }
  return nullptr;
}

// Clears the other automatic radio buttons that share the group number; an unknown id changes
// nothing. setChecked emits no clicked signal, so the cleared buttons send no command.
void CDialogWindow::CheckInGroup(int id) {
  const auto chosen = std::find_if(m_controls.begin(), m_controls.end(), [id](const Item& c) { return c.id == id; });
  if (chosen == m_controls.end()) {
    return;
  }
  for (const Item& control : m_controls) {
    if (control.group == chosen->group && control.kind == ControlKind::AutoRadioButton && control.id != id) {
      static_cast<QAbstractButton*>(control.widget)->setChecked(false);
    }
  }
}

// The id goes into the low word and the notification code into the high word, where
// DispatchMessageTable reads them back.
void CDialogWindow::SendCommand(int id, UINT code) {
  m_dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), code), 0);
}

void CDialogWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
  // Handled here because QDialog would reject and close the window on Escape without asking the
  // dialog.
  case Qt::Key_Escape:
    SendCommand(IDCANCEL, BN_CLICKED);
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter: {
    // Enter presses the push button that has the focus, else it is OK.
    QWidget* focus = focusWidget();
    for (const Item& control : m_controls) {
      // Check boxes and radio buttons do not count as push buttons here, so Enter on one of them
      // means OK. click() takes the same path as the mouse and does nothing on a disabled button.
      if (control.widget == focus && IsPushButton(control.kind)) {
        static_cast<QAbstractButton*>(focus)->click();
        return;
      }
    }
    SendCommand(IDOK, BN_CLICKED);
    return;
  }
  default:
    QDialog::keyPressEvent(event);
  }
}

void CDialogWindow::closeEvent(QCloseEvent* event) {
  // The close box is the window menu's Close: the dialog decides.
  event->ignore();
  m_dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CDialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  CMenu* systemMenu = m_dialog.GetSystemMenu(false);
  if (!systemMenu || systemMenu->Items().empty()) {
    QDialog::contextMenuEvent(event);
    return;
  }
  auto* menu = new QMenu(this);
  // popup returns at once, so the menu must outlive this call and deletes itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const CMenu::Item& item : systemMenu->Items()) {
    if (item.flags & MF_SEPARATOR) {
      menu->addSeparator();
      continue;
    }
    // Copied by value into the lambda, which runs after this loop and its item reference are gone.
    const UINT command = item.id;
    connect(menu->addAction(TranslatedText(item.text)), &QAction::triggered, this,
            [this, command] { m_dialog.SendMessage(WM_SYSCOMMAND, command, 0); });
  }
  menu->popup(event->globalPos());
  event->accept();
}


/*
 * Turns a dialog template into live Qt widgets and gives the window its keyboard, close and
 * right-click behaviour. The constructor sets the flags and title, then Build walks the template's
 * items in order, converts dialog units to pixels and has CreateControl make the widgets; last,
 * the first usable tab stop gets the focus. Build records one m_controls entry per template item,
 * so both lists share their indexes, which the initial focus relies on. The template is held by
 * reference and must outlive the dialog.
 */
#include "platform/ui/template_dialog.h"

#include "platform/ui/icon.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/translation.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCloseEvent>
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
  // The product is widened to 64 bits so it cannot overflow, and c must be positive. For 7 * 6 / 4
  // it is 42, plus half of 4 makes 44, and 44 / 4 gives 11 for 10.5; -42 gives -11 in the same
  // way.
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QFont TemplateFont(const DialogTemplate& dialogTemplate) {
  // The template's shell dialog font stands for the desktop's own sans-serif.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (dialogTemplate.fontName != "MS Shell Dlg")
    font.setFamily(ToQString(dialogTemplate.fontName));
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
    // Backspace and Enter carry control characters and the arrows carry no text, so they count as
    // not printable and reach QLineEdit as usual.
    const bool printable = !text.isEmpty() && text.front().isPrint();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl, Alt and Meta combinations pass, which keeps shortcuts such as copy and paste working.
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
  // Read-only is set on the inner line edit, because setReadOnly on the spin box itself would stop
  // the arrows too.
  explicit BuddySpinBox(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
};

bool IsPushButton(ControlKind kind) { return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton; }

Qt::FocusPolicy FocusOf(const DialogItem& item) {
  // StrongFocus takes the focus by Tab and by click; ClickFocus leaves the control out of the Tab
  // order but still reachable with the mouse.
  return (item.style & ControlStyle::TabStop) ? Qt::StrongFocus : Qt::ClickFocus;
}

} // namespace

CTemplateDialog::CTemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), m_template(dialogTemplate) {
  // CustomizeWindowHint drops the default title bar buttons, so the ones wanted are named one by
  // one.
  Qt::WindowFlags flags = (parent ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (dialogTemplate.style & DialogStyle::MinimizeBox)
    flags |= Qt::WindowMinimizeButtonHint;
  setWindowFlags(flags);
  setWindowTitle(TranslatedText(dialogTemplate.caption));
  Build();
  FocusFirstTabStop();
}

void CTemplateDialog::Build() {
  const QFont font = TemplateFont(m_template);
  setFont(font);
  const QFontMetrics metrics(font);
  // The 52 letters' total width over 26 is twice the average; adding 1 before halving rounds it. A
  // total of 390 gives 15, then 16 / 2 = 8 for an average of 7.5.
  const int baseX = (metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / 26 + 1) / 2;
  const int baseY = metrics.height();
  // Four horizontal units make one baseX and eight vertical ones one baseY: with baseX 7, 50 units
  // are 350 / 4 = 87.5, rounded to 88 pixels.
  const auto toX = [baseX](int units) { return MulDiv(units, baseX, 4); };
  const auto toY = [baseY](int units) { return MulDiv(units, baseY, 8); };
  setFixedSize(toX(m_template.cx), toY(m_template.cy));

  QButtonGroup* group = nullptr;
  const auto& items = m_template.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DialogItem& item = items[i];
    if (item.style & ControlStyle::Group)
      group = nullptr; // the next radio button starts a group of its own
    // For an edit box just before it, CreateControl has looked ahead and made a spin box.
    // Recording that widget again under the up-down's identifier lets either identifier find it.
    if (item.kind == ControlKind::UpDown && (item.style & ControlStyle::AutoBuddy) && !m_controls.empty()) {
      // The up-down became part of its buddy's spin box.
      m_controls.push_back({item.id, item.kind, m_controls.back().widget});
      continue;
    }
    const DialogItem* next = i + 1 < items.size() ? &items[i + 1] : nullptr;
    QWidget* widget = CreateControl(item, next, group);
    int height = toY(item.cy);
    if (item.kind == ControlKind::DropDownList) {
      // The template gives the dropped-down height; closed, the list is one
      // line high.
      auto* combo = static_cast<QComboBox*>(widget);
      const int closed = combo->sizeHint().height();
      // The space below the closed line is divided into rows: height 100, closed 24 and font
      // height 16 give 76 / 18 = 4 rows. The outer limit keeps one row when the template's height
      // is too small.
      combo->setMaxVisibleItems(std::max(1, (height - closed) / std::max(1, metrics.height() + 2)));
      height = closed;
    }
    widget->setGeometry(toX(item.x), toY(item.y), toX(item.cx), height);
    // On a spin box shared with an up-down this is the edit box's identifier.
    widget->setProperty("dlgCtrlId", item.id);
    m_controls.push_back({item.id, item.kind, widget});
  }
}

// Makes the widget for one item as a child of the dialog, which then owns it. Qt's Tab chain
// follows the order of creation, so items have to be created in template order. The group is
// passed by reference because a radio button may start one that later items join.
QWidget* CTemplateDialog::CreateControl(const DialogItem& item, const DialogItem* next, QButtonGroup*& group) {
  switch (item.kind) {
  case ControlKind::DropDownList: {
    auto* combo = new QComboBox(this);
    combo->setEditable(false);
    // With this policy the size hint comes from the minimum length, without measuring the entries.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(1);
    // The view may then measure one row and use its size for the others, which keeps long lists
    // quick to open.
    if (auto* view = qobject_cast<QListView*>(combo->view()))
      view->setUniformItemSizes(true);
    combo->setFocusPolicy(FocusOf(item));
    return combo;
  }
  case ControlKind::PushButton:
  case ControlKind::DefPushButton:
  case ControlKind::AutoCheckBox:
  case ControlKind::AutoRadioButton: {
    QAbstractButton* button = nullptr;
    // A push-like radio button becomes a checkable QPushButton; its exclusive choice comes from
    // the button group below, not from the widget class.
    if (item.kind == ControlKind::AutoRadioButton && !(item.style & ControlStyle::PushLike)) {
      button = new QRadioButton(this);
    } else {
      button = new QPushButton(this);
      button->setCheckable(item.kind != ControlKind::PushButton && item.kind != ControlKind::DefPushButton);
    }
    if (item.kind == ControlKind::AutoRadioButton) {
      // One checked at most in a group; a second click keeps it checked.
      if (!group) {
        group = new QButtonGroup(this);
        group->setExclusive(true);
      }
      // Registered under the template's identifier, so the group's checkedId() is a control
      // identifier.
      group->addButton(button, item.id);
    }
    button->setText(TranslatedText(item.caption));
    if (auto* push = qobject_cast<QPushButton*>(button)) {
      // Enter is the dialog's to handle (see keyPressEvent).
      push->setAutoDefault(false);
      // The dialog's own keyPressEvent does not look for the default button: Enter in an edit box
      // accepts, whichever button carries the mark.
      push->setDefault(item.kind == ControlKind::DefPushButton);
    }
    button->setFocusPolicy(FocusOf(item));
    // Both slots are virtual, so a subclass's accept or reject runs. Buttons with other
    // identifiers do nothing to the dialog until someone connects them.
    if (item.id == IDOK)
      connect(button, &QAbstractButton::clicked, this, &QDialog::accept);
    else if (item.id == IDCANCEL)
      connect(button, &QAbstractButton::clicked, this, &QDialog::reject);
    return button;
  }
  case ControlKind::StaticText: {
    auto* label = new QLabel(TranslatedText(item.caption), this);
    // Without this, QLabel would guess the format and could render a caption that looks like
    // markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignTop | ((item.style & ControlStyle::AlignRight) ? Qt::AlignRight : Qt::AlignLeft));
    return label;
  }
  case ControlKind::StaticIcon: {
    auto* label = new QLabel(this);
    const QIcon icon = ProgramIcon(item.image);
    // With no image the label stays empty but still exists, so looking it up by identifier works.
    if (!icon.isNull())
      label->setPixmap(icon.pixmap(32, 32));
    return label;
  }
  case ControlKind::Edit:
  case ControlKind::UpDown: {
    // This must stay the same test as Build's for skipping the up-down; otherwise the pair would
    // end up with two widgets or with no arrows.
    const bool hasUpDown = next && next->kind == ControlKind::UpDown && (next->style & ControlStyle::AutoBuddy);
    QWidget* widget = nullptr;
    if (hasUpDown)
      widget = new BuddySpinBox(this);
    else if (item.style & ControlStyle::Number)
      widget = new DigitsEdit(this);
    else
      widget = new QLineEdit(this);
    // A spin box is no QLineEdit, so the cast gives null and the read-only and border styles are
    // not applied to it.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setReadOnly(item.style & ControlStyle::ReadOnly);
      edit->setFrame(item.style & ControlStyle::Border);
    }
    widget->setFocusPolicy(FocusOf(item));
    return widget;
  }
  }
  // A kind without a case above gets a bare widget, so Build has something to place and record.
  return new QWidget(this);
}

QWidget* CTemplateDialog::Control(int id) const {
  // When identifiers repeat, the first item in template order is found.
  const auto found = std::find_if(m_controls.begin(), m_controls.end(), [id](const Item& c) { return c.id == id; });
  return found == m_controls.end() ? nullptr : found->widget;
}

void CTemplateDialog::FocusFirstTabStop() {
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    const DialogItem& item = m_template.items[i];
    if ((item.style & ControlStyle::TabStop) && m_controls[i].widget->isEnabled()) {
      // The Tab reason makes a line edit select its whole text, so typing replaces it.
      m_controls[i].widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void CTemplateDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
  case Qt::Key_Escape: reject(); return;
  case Qt::Key_Return:
  case Qt::Key_Enter: {
    QWidget* focus = focusWidget();
    for (const Item& control : m_controls) {
      // A focused check box or radio button is not of these kinds, so Enter on it accepts the
      // dialog.
      if (control.widget == focus && IsPushButton(control.kind)) {
        // Going through click() emits clicked, so Enter on a focused IDCANCEL button rejects
        // instead of accepting.
        static_cast<QAbstractButton*>(focus)->click();
        return;
      }
    }
    accept();
    return;
  }
  default: QDialog::keyPressEvent(event);
  }
}

void CTemplateDialog::closeEvent(QCloseEvent* event) {
  // The event is refused and the closing left to reject(), so the dialog ends with a rejected
  // result and a subclass's override can keep it open.
  event->ignore();
  reject();
}

void CTemplateDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (actions().isEmpty()) {
    QDialog::contextMenuEvent(event);
    return;
  }
  auto* menu = new QMenu(this);
  // popup() returns at once, so the menu has to outlive this call and deletes itself when closed.
  // The actions still belong to the dialog and survive it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addActions(actions());
  menu->popup(event->globalPos());
  event->accept();
}

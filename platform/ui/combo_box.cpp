/*
 * Wraps a Qt combo box so that code can change it silently. Methods that alter the list or the
 * selection block the box's signals while they work, and those that add items also use
 * KeepSelection to undo Qt's automatic choice. Without an attached combo box they change nothing,
 * and those with a result return CB_ERR, 0 or an empty text.
 */
#include "platform/ui/combo_box.h"

#include "platform/ui/translation.h"
#include "platform/ui/ui_types.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>

namespace {

QComboBox* Combo(QWidget* widget) { return qobject_cast<QComboBox*>(widget); }

// Qt selects the first item put into an empty list; a drop-down list here
// starts without a selection.
class KeepSelection final {
public:
  explicit KeepSelection(QComboBox* combo) : m_combo(combo), m_index(combo->currentIndex()) {}
  ~KeepSelection() {
    // An empty list has index -1; adding moves Qt to 0, which is put back to -1 here. A selection
    // that existed before is left alone.
    if (m_index < 0 && m_combo->currentIndex() >= 0) {
      m_combo->setCurrentIndex(-1);
    }
  }
  KeepSelection(const KeepSelection&) = delete;
  KeepSelection& operator=(const KeepSelection&) = delete;

private:
  QComboBox* m_combo;
  int m_index;
};

} // namespace

int CComboBox::AddString(const std::string& text) {
  QComboBox* combo = Combo(Widget());
  if (!combo) {
    return CB_ERR;
  }
  QSignalBlocker block(combo);
  // Declared after the blocker and so destroyed before it: the reset still happens in silence.
  KeepSelection keep(combo);
  combo->addItem(TranslatedMessage(text));
  return combo->count() - 1;
}

void CComboBox::AddStrings(const std::vector<std::string>& texts) {
  QComboBox* combo = Combo(Widget());
  if (!combo || texts.empty()) {
    return;
  }
  QStringList items;
  items.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& text : texts) {
    items.append(TranslatedMessage(text));
  }
  QSignalBlocker block(combo);
  KeepSelection keep(combo);
  combo->addItems(items);
}

int CComboBox::DeleteString(unsigned index) {
  QComboBox* combo = Combo(Widget());
  if (!combo || index >= static_cast<unsigned>(combo->count())) {
    return CB_ERR;
  }
  QSignalBlocker block(combo);
  // Asked before the removal, after which Qt may have selected a neighbouring item.
  const bool wasSelected = combo->currentIndex() == static_cast<int>(index);
  combo->removeItem(static_cast<int>(index));
  if (wasSelected) {
    combo->setCurrentIndex(-1);
  }
  return combo->count();
}

void CComboBox::ResetContent() {
  if (QComboBox* combo = Combo(Widget())) {
    QSignalBlocker block(combo);
    combo->clear();
  }
}

int CComboBox::GetCount() const {
  QComboBox* combo = Combo(Widget());
  return combo ? combo->count() : 0;
}

int CComboBox::GetCurSel() const {
  QComboBox* combo = Combo(Widget());
  if (!combo || combo->currentIndex() < 0) {
    return CB_ERR;
  }
  return combo->currentIndex();
}

int CComboBox::SetCurSel(int index) {
  QComboBox* combo = Combo(Widget());
  if (!combo) {
    return CB_ERR;
  }
  QSignalBlocker block(combo);
  // Clearing with -1 comes this way too and so returns CB_ERR.
  if (index < 0 || index >= combo->count()) {
    combo->setCurrentIndex(-1);
    return CB_ERR;
  }
  combo->setCurrentIndex(index);
  return index;
}

std::string CComboBox::GetLBText(int index) const {
  QComboBox* combo = Combo(Widget());
  if (!combo || index < 0 || index >= combo->count()) {
    return {};
  }
  // The translated text, not the one given to AddString.
  return combo->itemText(index).toStdString();
}

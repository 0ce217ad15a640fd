/*
 * Edits a copy of the proposed choice in a modal box: the constructor fills the controls from it,
 * and accepting reads them back into it. Reading stops at the first bad field, which is refused
 * with a message while the box stays open. The caller should take the choice only after
 * acceptance, since a refused attempt may have changed part of it.
 */
#include "app/save_box.h"

#include "platform/ui/folder_picker.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/resources.h"
#include "platform/ui/string_format.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only a byte that starts a character is counted, so the cut never splits one: with count 1,
    // "é1" gives the two bytes of "é".
    if ((byte & 0xC0) != 0x80 && chars++ == count)
      return text.substr(0, i);
  }
  return text;
}

std::string Text(const QLineEdit& box) { return box.text().toStdString(); }

} // namespace

CSaveBox::CSaveBox(const SaveChoice& proposed, QWidget* parent)
    : CTemplateDialog(*FindDialogTemplate(IDD_SAVEBOX), parent), m_choice(proposed) {
  connect(control<QAbstractButton>(IDC_BROWSE), &QAbstractButton::clicked, this, &CSaveBox::OnBrowse);
  Show();
}

void CSaveBox::Show() {
  control<QLineEdit>(IDC_SAVE_DIR)->setText(QString::fromStdString(m_choice.dir));
  control<QLineEdit>(IDC_LOOP_COUNT)->setText(QString::number(m_choice.loopCount));
  for (const int id : {IDC_SPLIT, IDC_SINGLE}) {
    if (id == m_choice.mode)
      control<QAbstractButton>(id)->setChecked(true);
  }
  control<QLineEdit>(IDC_FILE_NAME)->setText(QString::fromStdString(m_choice.fileName));
  control<QLineEdit>(IDC_FADE)->setText(QString::number(m_choice.fadeSeconds));
}

void CSaveBox::accept() {
  // The base class closes the box, so it is reached only when every field was read.
  if (ReadBack())
    CTemplateDialog::accept();
}

bool CSaveBox::ReadBack() {
  m_choice.dir = Text(*control<QLineEdit>(IDC_SAVE_DIR));
  if (!ReadCount(*control<QLineEdit>(IDC_LOOP_COUNT), m_choice.loopCount, 1, 5))
    return false;
  // An empty directory has no last character to look at: refused as an
  // invalid argument, the focus where it was.
  if (m_choice.dir.empty()) {
    Refuse(std::strerror(EINVAL), nullptr);
    return false;
  }
  // The caller appends the file name directly: "/tmp" becomes "/tmp/", then "/tmp/0102".
  if (m_choice.dir.back() != '/')
    m_choice.dir += '/';
  // Stays 0 when neither button is checked.
  m_choice.mode = 0;
  for (const int id : {IDC_SPLIT, IDC_SINGLE}) {
    if (control<QAbstractButton>(id)->isChecked()) {
      m_choice.mode = id;
      break;
    }
  }
  // May be empty; the caller then puts its own name in.
  m_choice.fileName = Text(*control<QLineEdit>(IDC_FILE_NAME));
  return ReadCount(*control<QLineEdit>(IDC_FADE), m_choice.fadeSeconds, 0, 5);
}

// An unsigned number as "%u" scans it from the box's first 63 characters,
// then its range.
bool CSaveBox::ReadCount(QLineEdit& box, std::uint32_t& count, std::uint32_t low, std::uint32_t high) {
  unsigned int read = 0;
  // Text after the digits is ignored, so "3x" reads as 3; "-1" wraps to a huge value and fails the
  // range check below.
  if (std::sscanf(FirstChars(Text(box), 63).c_str(), "%u", &read) != 1) {
    Refuse("Please enter a positive integer.", &box);
    return false;
  }
  count = read;
  if (count < low || count > high) {
    Refuse(Format("Please enter an integer between %u and %u.", low, high), &box);
    return false;
  }
  return true;
}

void CSaveBox::Refuse(const std::string& text, QLineEdit* box) {
  ShowMessageBox(this, ToQString(text), QMessageBox::Warning);
  if (!box)
    return;
  box->setFocus(Qt::OtherFocusReason);
  // With the old text selected, typing replaces it.
  box->selectAll();
}

void CSaveBox::OnBrowse() {
  std::string path;
  if (BrowseForFolder(this, "选择目录", path))
    control<QLineEdit>(IDC_SAVE_DIR)->setText(QString::fromStdString(path));
}

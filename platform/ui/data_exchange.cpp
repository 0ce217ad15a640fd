/*
 * Moves single values between a dialog's members and controls, in the direction m_bSaveAndValidate
 * gives. Each DDX function first records its control id, which Fail needs later to focus the right
 * edit box; a range check therefore has to follow directly after the DDX_Text of the same control.
 * Fail throws CUserException, which ends the exchange at that step and is caught in
 * CDialog::UpdateData.
 */
#include "platform/ui/data_exchange.h"

#include "platform/ui/dialog.h"
#include "platform/ui/string_format.h"
#include "platform/ui/wnd.h"

#include <cstdio>

namespace {

// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only a byte that starts a character counts, so no character is cut in half: "é€a" with a
    // count of 2 stops at byte 5, after 2 + 3 bytes.
    if ((byte & 0xC0) != 0x80 && chars++ == count) {
      return text.substr(0, i);
    }
  }
  return text;
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  // Goes on behind the inserted text, so that is not searched again.
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
  return text;
}

} // namespace

CDataExchange::CDataExchange(CDialog* dialog, bool saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

void CDataExchange::PrepareCtrl(int id) {
  m_idLastControl = id;
  m_bEditLastControl = false;
}

void CDataExchange::PrepareEditCtrl(int id) {
  m_idLastControl = id;
  m_bEditLastControl = true;
}

void CDataExchange::Fail() {
  if (m_bEditLastControl) {
    m_pDlgWnd->GotoDlgCtrl(m_idLastControl);
  }
  throw CUserException();
}

void CDataExchange::AttachControl(int id, CWnd& control) { m_pDlgWnd->AttachControl(id, control); }

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  pDX->PrepareCtrl(id);
  if (!control.IsAttached()) {
    pDX->AttachControl(id, control);
  }
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
  pDX->PrepareEditCtrl(id);
  if (pDX->m_bSaveAndValidate) {
    value = pDX->m_pDlgWnd->GetDlgItemText(id);
  } else {
    pDX->m_pDlgWnd->SetDlgItemText(id, value);
  }
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
  pDX->PrepareEditCtrl(id);
  if (!pDX->m_bSaveAndValidate) {
    pDX->m_pDlgWnd->SetDlgItemText(id, Format("%u", value));
    return;
  }
  const std::string text = FirstChars(pDX->m_pDlgWnd->GetDlgItemText(id), 63);
  unsigned int read = 0;
  // Trailing text is let through: "12ab" reads as 12, while an empty box scans nothing and fails.
  if (std::sscanf(text.c_str(), "%u", &read) != 1) {
    pDX->m_pDlgWnd->MessageBox("Please enter a positive integer.", nullptr, MB_ICONEXCLAMATION);
    pDX->Fail();
  }
  // Reached only after a good scan, since Fail throws; a refused entry leaves the member as it
  // was.
  value = read;
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minValue, UINT maxValue) {
  if (!pDX->m_bSaveAndValidate || (value >= minValue && value <= maxValue)) {
    return;
  }
  std::string text = "Please enter an integer between %1 and %2.";
  text = ReplaceAll(text, "%1", Format("%u", minValue));
  text = ReplaceAll(text, "%2", Format("%u", maxValue));
  pDX->m_pDlgWnd->MessageBox(text, nullptr, MB_ICONEXCLAMATION);
  pDX->Fail();
}

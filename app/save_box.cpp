#include "app/save_box.h"

#include "platform/ui/data_exchange.h"
#include "platform/ui/folder_picker.h"
#include "res/resource.h"

#include <stdexcept>

const MessageEntry<CSaveBox> CSaveBox::kMessageTable[] = {
    MapClicked(IDC_BROWSE, &CSaveBox::OnBrowse),
};

CSaveBox::CSaveBox(CDialog* parent) : CDialog(IDD_SAVEBOX, parent), m_mode(IDC_SPLIT) {}

CSaveBox::~CSaveBox() = default;

bool CSaveBox::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return DispatchMessageTable<CSaveBox>(*this, kMessageTable, message, wParam, lParam, result) ||
         CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CSaveBox::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_SAVE_DIR, m_dir);
  DDX_Text(pDX, IDC_LOOP_COUNT, m_loopCount);
  DDV_MinMaxUInt(pDX, m_loopCount, 1, 5);
  if (pDX->m_bSaveAndValidate) {
    // An empty directory has no last character: the exchange's general
    // error path reports it and the dialog stays open.
    if (m_dir.empty())
      throw std::invalid_argument("empty directory");
    if (m_dir.back() != '/')
      m_dir += '/';
    m_mode = GetCheckedRadioButton(IDC_SPLIT, IDC_SINGLE);
  } else {
    CheckRadioButton(IDC_SPLIT, IDC_SINGLE, m_mode);
  }
  DDX_Text(pDX, IDC_FILE_NAME, m_fileName);
  DDX_Text(pDX, IDC_FADE, m_fadeSeconds);
  DDV_MinMaxUInt(pDX, m_fadeSeconds, 0, 5);
}

void CSaveBox::OnBrowse() {
  CString path;
  if (BrowseForFolder(*this, "选择目录", path))
    SetDlgItemText(IDC_SAVE_DIR, path);
}

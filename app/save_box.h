#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/message_map.h"

#include <cstdint>

// The export dialog: directory, file name, mode, loop count and fade length.
// The caller sets the members, runs it and reads them after IDOK.
class CSaveBox final : public CDialog {
public:
  explicit CSaveBox(CDialog* parent = nullptr);
  ~CSaveBox() override;
  CSaveBox(const CSaveBox&) = delete;
  CSaveBox& operator=(const CSaveBox&) = delete;
  CSaveBox(CSaveBox&&) = delete;
  CSaveBox& operator=(CSaveBox&&) = delete;

  // After a saving exchange the directory ends with '/'.
  CString m_dir;
  CString m_fileName;
  UINT m_loopCount = 1;
  UINT m_fadeSeconds = 0;
  // The checked mode button, IDC_SPLIT or IDC_SINGLE; 0 when neither.
  std::int32_t m_mode;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
  void OnBrowse();

  static const MessageEntry<CSaveBox> kMessageTable[];
};

#include "platform/ui/folder_picker.h"

#include "platform/ui/dialog_window.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/translation.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

bool BrowseForFolder(CDialog& owner, const CString& title, CString& path) {
  QWidget* window = CDialogAccess::Window(owner);
  QFileDialog picker(window ? window : DefaultOwnerWindow(),
                     TranslatedText(title), QDir::homePath());
  // Qt's own picker: the same window everywhere, with its name box, and one
  // that the modal loop (and a test) can drive.
  picker.setOption(QFileDialog::DontUseNativeDialog);
  picker.setOption(QFileDialog::ShowDirsOnly);
  picker.setFileMode(QFileDialog::Directory);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  if (RunModalLoop(picker, nullptr) != QDialog::Accepted)
    return false;
  const QStringList chosen = picker.selectedFiles();
  if (chosen.isEmpty())
    return false;
  // The path as the file system holds it.
  path = QFile::encodeName(chosen.front()).toStdString();
  return true;
}

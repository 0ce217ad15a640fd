/*
 * Shows Qt's modal directory picker, starting in the home directory, and writes path only after a
 * confirmed choice.
 */
#include "platform/ui/folder_picker.h"

#include "platform/ui/translation.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& path) {
  QFileDialog picker(owner, TranslatedText(title), QDir::homePath());
  // Qt's own picker: the same window everywhere, with its name box.
  picker.setOption(QFileDialog::DontUseNativeDialog);
  picker.setOption(QFileDialog::ShowDirsOnly);
  picker.setFileMode(QFileDialog::Directory);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  if (picker.exec() != QDialog::Accepted)
    return false;
  const QStringList chosen = picker.selectedFiles();
  if (chosen.isEmpty())
    return false;
  // encodeName gives the bytes the file system uses for the name, which need not be UTF-8.
  path = QFile::encodeName(chosen.front()).toStdString();
  return true;
}

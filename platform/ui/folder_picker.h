#pragma once

#include <QWidget>

#include <string>

// The folder picker: a modal window owned by `owner`, titled `title`, asking
// for an existing directory, with a box in which a folder name can be typed.
// True with the chosen directory's path (as the file system holds it) when
// the user confirmed; false, path unchanged, when the picker was cancelled.
bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& path);

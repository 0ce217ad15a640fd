#pragma once

#include "platform/ui/dialog.h"

// The folder picker: a modal window owned by the dialog, titled `title`,
// asking for an existing directory, with a box in which a folder name can be
// typed. True with the chosen directory's path when the user confirmed;
// false, path unchanged, when the picker was cancelled.
bool BrowseForFolder(CDialog& owner, const CString& title, CString& path);

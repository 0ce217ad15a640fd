#pragma once

#include "platform/ui/resources.h"

// The program's dialog templates, strings and icons, for SetResources.
const ResourceTable& ProgramResources();

// Inside res/: the look-ups the table is made of.
const DialogTemplate* FindProgramDialogTemplate(unsigned id);
std::string LoadProgramString(unsigned id);
std::span<const std::string_view> FindProgramIconImages(unsigned id);

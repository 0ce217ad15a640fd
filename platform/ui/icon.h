#pragma once

#include <QIcon>

// The icon of the program's resources with this identifier, with all its
// sizes; a null icon when the resources hold none.
QIcon ProgramIcon(unsigned id);

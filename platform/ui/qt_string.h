#pragma once

#include <QString>

#include <string_view>

// Our text is UTF-8 bytes; Qt's is UTF-16. The one conversion between them.
QString ToQString(std::string_view utf8);

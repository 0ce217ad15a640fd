#pragma once

#include <QString>

#include <cstdint>

// A number typed in a dialog's box, read as the dialog manager reads it:
// blanks, an optional minus (signed only) and decimal digits, nothing else.
// 0 with `ok` false for anything else or a value that does not fit; a
// negative signed value comes back as its two's complement.
std::uint32_t ReadDialogNumber(const QString& text, bool isSigned, bool* ok = nullptr);

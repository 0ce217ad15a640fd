/*
 * Turns the text of a number box into 32 bits: Parse does the strict reading and reports success,
 * and ReadDialogNumber passes that report on when the caller asked for it.
 */
#include "platform/ui/dialog_number.h"

#include <limits>

namespace {

std::uint32_t Parse(const QString& text, bool isSigned, bool& ok) {
  ok = false;
  const QString trimmed = text.trimmed();
  qsizetype pos = 0;
  const bool negative = isSigned && trimmed.startsWith(u'-');
  if (negative)
    ++pos;
  if (pos >= trimmed.size())
    return 0;
  std::uint64_t value = 0;
  for (; pos < trimmed.size(); ++pos) {
    const QChar c = trimmed.at(pos);
    if (c < u'0' || c > u'9')
      return 0;
    value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
    // Testing after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max())
      return 0;
  }
  const std::uint64_t limit = isSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
  if (value > limit)
    return 0;
  ok = true;
  // -5 comes back as 0xFFFFFFFB; the limit, one higher for negatives, lets -2147483648 through as
  // 0x80000000.
  return negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

} // namespace

std::uint32_t ReadDialogNumber(const QString& text, bool isSigned, bool* ok) {
  bool read = false;
  const std::uint32_t value = Parse(text, isSigned, read);
  if (ok)
    *ok = read;
  return value;
}

/*
 * Turns bytes of uncertain encoding into UTF-8 for display. A strict UTF-8 check decides for the
 * whole string: valid input, the empty string included, is returned unchanged, while a single bad
 * byte sends all of it through iconv as GB18030. Where that conversion stops, DisplayText puts in
 * a replacement character, skips a byte and resumes with the same converter.
 */
#include "platform/text/display_text.h"

#include <cerrno>
#include <iconv.h>

namespace {

// Owns one iconv conversion descriptor.
class Converter final {
public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (m_cd != reinterpret_cast<iconv_t>(-1))
      iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as it can; returns false at the first invalid or
  // incomplete sequence, leaving `in` there.
  bool Convert(std::string_view& in, std::string& out) {
    if (m_cd == reinterpret_cast<iconv_t>(-1))
      return false;
    // Returns the descriptor to its initial state, since an earlier call may have stopped in the
    // middle of a sequence.
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[1024];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      std::size_t srcLeft = in.size();
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      const std::size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      // iconv has moved srcLeft past what it converted, also on failure, so the rest starts at the
      // offending sequence.
      in.remove_prefix(in.size() - srcLeft);
      // E2BIG only means the buffer is full; its content is already in out, so the loop goes on.
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
        return false;
    }
    return true;
  }

private:
  iconv_t m_cd;
};

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, which is why the overlong test below needs no
    // two-byte case.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (extra > bytes.size() - i - 1)
      return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80)
        return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

} // namespace

std::string DisplayText(std::string_view bytes) {
  if (IsValidUtf8(bytes))
    return std::string(bytes);
  // Opening a converter costs more than most names take to convert.
  thread_local Converter gb("UTF-8", "GB18030");
  std::string out;
  while (!gb.Convert(bytes, out)) {
    out += "\xEF\xBF\xBD";
    // Only one byte is skipped, so what follows is still converted: FF 41 becomes U+FFFD and then
    // A.
    bytes.remove_prefix(1);
  }
  return out;
}

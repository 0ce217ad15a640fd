// Any bytes as a BGM value: SplitFields and ParseNumber must agree with
// slow, obvious readings of the same rules, and the fields must cover the
// value exactly as the skip rules allow.

#include "catalogue/catalogue_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
  if (!condition)
    std::abort();
}

bool IsSkip(char c, char delimiter) { return c == ' ' || c == '\t' || c == delimiter; }

// One character at a time: skipping between fields, or inside one.
std::vector<std::string> ReferenceFields(std::string_view value, char delimiter) {
  std::vector<std::string> fields;
  bool inField = false;
  for (const char c : value) {
    if (inField && c == delimiter) {
      inField = false;
      continue;
    }
    if (!inField && IsSkip(c, delimiter))
      continue;
    if (!inField)
      fields.emplace_back();
    inField = true;
    fields.back() += c;
  }
  return fields;
}

// Every byte of the value is either in exactly one field, in order, or a
// skip character between them.
void CheckCover(std::string_view value, const std::vector<std::string>& fields, char delimiter) {
  std::size_t at = 0;
  for (const std::string& field : fields) {
    const std::size_t found = value.find(field, at);
    Require(found != std::string_view::npos);
    for (std::size_t i = at; i < found; ++i)
      Require(IsSkip(value[i], delimiter));
    at = found + field.size();
    Require(at == value.size() || value[at] == delimiter);
  }
  for (std::size_t i = at; i < value.size(); ++i)
    Require(IsSkip(value[i], delimiter));
}

// The field as the scan sees it: a C string, ended by its first NUL.
std::string CString(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

// Only the last eight hexadecimal digits count modulo 2^32.
std::uint32_t ReferenceHex(const std::string& text) {
  std::size_t end = 2;
  while (end < text.size() && std::strchr("0123456789abcdefABCDEF", text[end]) != nullptr && text[end] != '\0')
    ++end;
  const std::size_t from = end - 2 > 8 ? end - 8 : 2;
  return static_cast<std::uint32_t>(std::strtoull(text.substr(from, end - from).c_str(), nullptr, 16));
}

// Decimal digits nine at a time, each chunk folded in modulo 2^32.
std::uint32_t ReferenceDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::strchr(" \t\n\r\v\f", text[i]) != nullptr)
    ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    ++i;
  std::size_t end = i;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9')
    ++end;
  std::uint64_t value = 0;
  for (std::size_t at = i; at < end; at += 9) {
    const std::size_t n = std::min<std::size_t>(9, end - at);
    std::uint64_t scale = 1;
    for (std::size_t k = 0; k < n; ++k)
      scale *= 10;
    value = (value * scale + std::strtoull(text.substr(at, n).c_str(), nullptr, 10)) & 0xFFFFFFFFu;
  }
  const auto low = static_cast<std::uint32_t>(value);
  return negative ? 0u - low : low;
}

std::uint32_t ReferenceNumber(std::string_view field) {
  const std::string text = CString(field);
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x')
    return ReferenceHex(text);
  return ReferenceDecimal(text);
}

// A copy in a buffer of exactly its size, so that a read past the end is a
// heap overflow for the address sanitizer.
std::string_view Exact(std::string_view bytes, std::unique_ptr<char[]>& holder) {
  holder.reset(new char[bytes.size() + (bytes.empty() ? 1 : 0)]);
  std::memcpy(holder.get(), bytes.data(), bytes.size());
  return {holder.get(), bytes.size()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte chooses the delimiter: mostly the BGM comma.
  const char delimiter = (data[0] & 0x80) != 0 ? static_cast<char>(data[0] & 0x7F) : ',';
  std::unique_ptr<char[]> holder;
  const std::string_view value = Exact({reinterpret_cast<const char*>(data) + 1, size - 1}, holder);

  const std::vector<std::string> fields = SplitFields(value, delimiter);
  Require(fields == ReferenceFields(value, delimiter));
  CheckCover(value, fields, delimiter);

  Require(ParseNumber(value) == ReferenceNumber(value));
  for (const std::string& field : fields) {
    std::unique_ptr<char[]> fieldHolder;
    const std::string_view exact = Exact(field, fieldHolder);
    Require(ParseNumber(exact) == ReferenceNumber(exact));
  }
  return 0;
}

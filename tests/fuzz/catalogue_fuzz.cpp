// Any bytes as Veltrano.ini: albums or one of the three messages, never a
// crash, a hang or a read outside the text.

#include "catalogue/catalogue_reader.h"
#include "catalogue/catalogue_text.h"
#include "platform/error.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
  if (!condition)
    std::abort();
}

// A copy in a buffer of exactly the given size: a read one past the end is
// then a heap overflow the address sanitizer reports (a std::string would
// hide it behind its own terminator).
struct ExactCopy {
  explicit ExactCopy(std::string_view bytes)
      : data(new char[bytes.size() + (bytes.empty() ? 1 : 0)]), size(bytes.size()) {
    std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  [[nodiscard]] std::string_view View() const { return {data.get(), size}; }
  std::unique_ptr<char[]> data;
  std::size_t size;
};

// Text mode the slow, obvious way: one byte at a time.
std::string ReferenceText(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
      text += bytes[i];
  }
  text.resize(bytes.size() + 1, '\0');
  return text;
}

void CheckCatalogue(const Catalogue& catalogue) {
  for (std::uint32_t i = 0; i < catalogue.AlbumCount(); ++i) {
    const Album& album = catalogue.GetAlbum(i);
    Require(album.format.wFormatTag == kPcmFormatTag);
    for (const Track& track : album.tracks)
      Require(track.file[0] == track.file[1]);
  }
}

void CheckFields(std::string_view value) {
  for (const std::string& field : SplitFields(value, ',')) {
    Require(!field.empty());
    Require(field[0] != ' ' && field[0] != '\t' && field[0] != ',');
    Require(field.find(',') == std::string::npos);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = MakeCatalogueText(bytes);
  Require(text == ReferenceText(bytes));

  const ExactCopy exact(text);
  Catalogue catalogue;
  try {
    ParseCatalogue(exact.View(), catalogue);
  } catch (const CError& e) {
    const std::string_view message = e.what();
    Require(message == "Veltrano.ini格式错" || message == "Bgm字段格式不正确");
  }
  CheckCatalogue(catalogue);

  const ExactCopy raw(bytes);
  CheckFields(raw.View());
  (void)ParseNumber(raw.View());
  return 0;
}

#include "media/tag_writer.h"

#include "platform/error.h"
#include "platform/io/chunk_file.h"

#include <taglib/flacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<char>;

enum class Kind { Flac, Vorbis, Opus, Wave };

Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw CError(FailureKind::OpenFile, path);
  Bytes bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad())
    throw CError(FailureKind::ReadFile, path);
  return bytes;
}

bool At(const Bytes& bytes, std::size_t offset, std::string_view text) {
  return bytes.size() >= offset + text.size() && std::equal(text.begin(), text.end(), bytes.begin() + offset);
}

// What the first bytes say; an Ogg stream by its first packet.
Kind KindOf(const Bytes& bytes, const std::string& path) {
  if (At(bytes, 0, "fLaC"))
    return Kind::Flac;
  if (At(bytes, 0, "RIFF") && At(bytes, 8, "WAVE"))
    return Kind::Wave;
  if (At(bytes, 0, "OggS") && bytes.size() > 27) {
    const std::size_t packet = 27 + static_cast<unsigned char>(bytes[26]);
    if (At(bytes, packet, "OpusHead"))
      return Kind::Opus;
    if (At(bytes, packet, "\x01vorbis"))
      return Kind::Vorbis;
  }
  throw CError(FailureKind::NotAudio, path);
}

void SetLoop(TagLib::Ogg::XiphComment& comments, const LoopSpan& loop) {
  for (const char* name : {"LOOPSTART", "LOOPLENGTH", "LOOPEND", "LOOP_START", "LOOP_END"})
    comments.removeFields(name);
  comments.addField("LOOPSTART", TagLib::String(std::to_string(loop.start)), true);
  comments.addField("LOOPLENGTH", TagLib::String(std::to_string(loop.length)), true);
}

// The comments rewritten by TagLib in a copy held in memory.
Bytes TaggedCopy(const Bytes& bytes, Kind kind, const LoopSpan& loop, const std::string& path) {
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
  bool saved = false;
  if (kind == Kind::Flac) {
    TagLib::FLAC::File file(&stream, nullptr, false);
    if (file.isValid()) {
      SetLoop(*file.xiphComment(true), loop);
      saved = file.save();
    }
  } else if (kind == Kind::Vorbis) {
    TagLib::Ogg::Vorbis::File file(&stream, false);
    if (file.isValid() && file.tag()) {
      SetLoop(*file.tag(), loop);
      saved = file.save();
    }
  } else {
    TagLib::Ogg::Opus::File file(&stream, false);
    if (file.isValid() && file.tag()) {
      SetLoop(*file.tag(), loop);
      saved = file.save();
    }
  }
  if (!saved)
    throw CError(FailureKind::WriteTags, path, "the tags cannot be rewritten");
  const TagLib::ByteVector* data = stream.data();
  return {data->data(), data->data() + data->size()};
}

std::uint32_t U32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void PutU32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

// One forward loop, its end frame inclusive, as samplers read it.
void AppendSampler(Bytes& out, std::uint32_t rate, const LoopSpan& loop) {
  constexpr std::uint32_t kUnityNote = 60;
  out.insert(out.end(), {'s', 'm', 'p', 'l'});
  PutU32(out, 60);
  for (const std::uint32_t word : std::array<std::uint32_t, 15>{
           0, 0, rate == 0 ? 0 : 1000000000U / rate, kUnityNote, 0, 0, 0, 1, 0, 0, 0,
           static_cast<std::uint32_t>(loop.start), static_cast<std::uint32_t>(loop.start + loop.length - 1), 0, 0})
    PutU32(out, word);
}

// The WAV's chunks as they are, any "smpl" left out, and a new one at the end.
Bytes SampledCopy(const Bytes& bytes, const LoopSpan& loop, const std::string& path) {
  if (loop.start + loop.length > 0xFFFFFFFFu || loop.length == 0)
    throw CError(FailureKind::WriteTags, path, "a smpl chunk cannot hold this loop");
  Bytes out(bytes.begin(), bytes.begin() + 12);
  std::uint32_t rate = 0;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint64_t size = U32(bytes, at + 4);
    const std::uint64_t whole = 8 + size + (size & 1);
    if (at + 8 + size > bytes.size())
      throw CError(FailureKind::WriteTags, path, "a chunk runs past the end of the file");
    if (At(bytes, at, "fmt ") && size >= 8)
      rate = U32(bytes, at + 12);
    const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(at + whole, bytes.size()));
    if (!At(bytes, at, "smpl"))
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
    if (end - at < whole)
      out.push_back(0);
    at = end;
  }
  AppendSampler(out, rate, loop);
  if (out.size() - 8 > 0xFFFFFFFFu)
    throw CError(FailureKind::WriteTags, path, "the file would be too large for a WAV");
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<std::size_t>(i)] = static_cast<char>(riff >> (8 * i));
  return out;
}

void Replace(const std::string& path, const Bytes& bytes) {
  CChunkFile file;
  if (!file.Create(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
    const int error = errno;
    file.Discard();
    throw CError(FailureKind::WriteTags, path, std::strerror(error));
  }
}

} // namespace

void WriteLoopTags(const std::string& path, const LoopSpan& loop) {
  const Bytes bytes = ReadWhole(path);
  const Kind kind = KindOf(bytes, path);
  Replace(path, kind == Kind::Wave ? SampledCopy(bytes, loop, path) : TaggedCopy(bytes, kind, loop, path));
}

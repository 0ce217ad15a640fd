/*
 * Puts a loop's marks into a FLAC, WAV or Ogg file by writing a whole new copy and committing it
 * at the end. WriteLoopTags picks the rewriter by the container it sniffed. The FLAC and WAV
 * rewriters first read the layout and build the new block or chunk in memory, then write: the
 * original bytes before it, the new ones, the rest. Output is only appended, so the order of the
 * PutBytes and CopyBytes calls is the layout of the new file.
 */
#include "media/tag_writer.h"

#include "media/loop_marks.h"
#include "media/ogg_comment_writer.h"
#include "media/tag_output.h"
#include "media/xiph_comments.h"
#include "platform/error.h"
#include "platform/io/chunk_file.h"
#include "platform/io/data_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<char>;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw CError(FailureKind::WriteTags, path, why);
}

Bytes ReadBytes(CDataFile& file, std::uint64_t offset, std::size_t count, const std::string& path) {
  Bytes bytes(count);
  if (file.ReadAt(offset, bytes.data(), count) != count)
    Refuse(path, "the file ends inside its tags");
  return bytes;
}

// The cast to unsigned char keeps a byte above 0x7F from being sign-extended over the higher ones;
// 44 AC 00 00 gives 44100.
std::uint32_t Le32(const char* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(p[i]);
  return value;
}

void PutLe32(char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>(value >> (8 * i));
}

// FLAC: the metadata blocks after "fLaC", the audio frames after them.
constexpr std::uint8_t kPadding = 1;
constexpr std::uint8_t kVorbisComment = 4;
constexpr std::uint32_t kMaxBlock = 0xFFFFFF;

// A block without a body is copied from `at`. One that is added has no place in the original, so
// its `at` stays 0 and its body must be set before the blocks are written.
struct FlacBlock {
  std::uint64_t at = 0; // its 4-byte header
  std::uint8_t type = 0;
  std::uint32_t length = 0;
  // What is written in its place: a new body, or the padding's new length.
  std::optional<Bytes> body;
};

// Follows the block headers from just after the 4-byte marker to the one flagged last, so the
// result holds at least one block and `audioAt` is the first byte after them.
std::vector<FlacBlock> FlacBlocks(CDataFile& file, std::uint64_t streamAt, std::uint64_t& audioAt,
                                  const std::string& path) {
  std::vector<FlacBlock> blocks;
  std::uint64_t at = streamAt + 4;
  for (bool last = false; !last;) {
    const Bytes header = ReadBytes(file, at, 4, path);
    // The top bit marks the last block, the low seven bits are the type, and the next three bytes
    // the length, big-endian: 84 00 01 2C is a last block of type 4 with 300 bytes.
    last = (header[0] & 0x80) != 0;
    FlacBlock block{at, static_cast<std::uint8_t>(header[0] & 0x7F), 0, std::nullopt};
    for (int i = 1; i < 4; ++i)
      block.length = block.length << 8 | static_cast<unsigned char>(header[static_cast<std::size_t>(i)]);
    at += 4 + std::uint64_t{block.length};
    if (at > file.Size())
      Refuse(path, "a metadata block runs past the end of the file");
    blocks.push_back(std::move(block));
  }
  audioAt = at;
  return blocks;
}

Bytes CommentBody(CDataFile& file, const FlacBlock* block, const LoopSpan& loop, const std::string& path) {
  XiphComments list{"Veltrano", {}};
  if (block) {
    const Bytes body = ReadBytes(file, block->at + 4, block->length, path);
    std::size_t used = 0;
    std::optional<XiphComments> read = ReadXiphComments(body, used);
    if (!read)
      Refuse(path, "its Vorbis comment block is damaged");
    list = std::move(*read);
  }
  list.comments = WithLoopTags(list.comments, loop);
  Bytes out;
  AppendXiphComments(out, list);
  // The block header stores the length in 24 bits; a longer body would be written with its length
  // cut off.
  if (out.size() > kMaxBlock)
    Refuse(path, "the comments would not fit a FLAC metadata block");
  return out;
}

void RewriteFlac(CDataFile& file, std::uint64_t streamAt, const LoopSpan& loop, const std::string& path,
                 CChunkFile& out) {
  std::uint64_t audioAt = 0;
  std::vector<FlacBlock> blocks = FlacBlocks(file, streamAt, audioAt, path);
  auto comment = std::find_if(blocks.begin(), blocks.end(),
                              [](const FlacBlock& b) { return b.type == kVorbisComment; });
  Bytes body = CommentBody(file, comment == blocks.end() ? nullptr : &*comment, loop, path);
  // The comment grows (or shrinks) into the padding when it can, so that the
  // audio stays where it was.
  std::int64_t growth = static_cast<std::int64_t>(body.size());
  if (comment == blocks.end()) {
    growth += 4;
    // Index 1, because FLAC requires the stream information block to stay first. The returned
    // iterator replaces the old one, which the insertion invalidates.
    comment = blocks.insert(blocks.begin() + 1, FlacBlock{0, kVorbisComment, 0, std::nullopt});
  } else {
    growth -= comment->length;
  }
  comment->body = std::move(body);
  // Looked up after the insertion, which can move the blocks. A comment going from 100 to 140
  // bytes has a growth of 40 and turns 1000 bytes of padding into 960; one shrinking by 40 gives
  // 1040. When the padding is too short, or would pass the 24-bit limit, it keeps its length and
  // the audio shifts.
  const auto padding = std::find_if(blocks.begin(), blocks.end(),
                                    [](const FlacBlock& b) { return b.type == kPadding; });
  if (padding != blocks.end() && static_cast<std::int64_t>(padding->length) >= growth &&
      static_cast<std::int64_t>(padding->length) - growth <= kMaxBlock)
    padding->body = Bytes(static_cast<std::size_t>(static_cast<std::int64_t>(padding->length) - growth), 0);

  CopyBytes(out, file, 0, streamAt + 4, path);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const FlacBlock& block = blocks[i];
    const std::uint32_t length = block.body ? static_cast<std::uint32_t>(block.body->size()) : block.length;
    // The last flag is worked out afresh, since an added block may now stand at the end.
    const std::array<char, 4> header{static_cast<char>(block.type | (i + 1 == blocks.size() ? 0x80 : 0)),
                                     static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                                     static_cast<char>(length)};
    PutBytes(out, header.data(), header.size(), path);
    if (block.body)
      PutBytes(out, block.body->data(), block.body->size(), path);
    else
      CopyBytes(out, file, block.at + 4, block.length, path);
  }
  CopyBytes(out, file, audioAt, file.Size() - audioAt, path);
}

// WAV: the RIFF form's chunks; the "smpl" chunk edited, or one added after
// the last whole chunk of the form. Bytes after the form stay.
struct WaveLayout {
  std::uint32_t riffSize = 0;
  // A RIFF size that cannot be (streamed files leave 0 or 2^32 - 1): the
  // form is taken to be the whole file.
  bool riffSizeUnknown = false;
  std::uint32_t rate = 0;
  // The existing smpl chunk, header included, and its declared size.
  std::optional<std::uint64_t> samplerAt;
  std::uint32_t samplerSize = 0;
  // Where the form's last whole chunk (with its pad byte) ends.
  std::uint64_t chunksEnd = 12;
};

WaveLayout ReadWaveLayout(CDataFile& file, const std::string& path) {
  WaveLayout layout;
  const std::uint64_t size = file.Size();
  layout.riffSize = Le32(ReadBytes(file, 4, 4, path).data());
  layout.riffSizeUnknown = layout.riffSize < 4 || 8 + std::uint64_t{layout.riffSize} > size;
  const std::uint64_t formEnd = layout.riffSizeUnknown ? size : 8 + std::uint64_t{layout.riffSize};
  for (std::uint64_t at = 12; at + 8 <= formEnd;) {
    const Bytes header = ReadBytes(file, at, 8, path);
    const std::uint32_t chunkSize = Le32(header.data() + 4);
    if (at + 8 + chunkSize > size)
      Refuse(path, "a chunk runs past the end of the file");
    const std::string_view id(header.data(), 4);
    // The sample rate lies 4 bytes into the chunk's body, hence 12 past the start of its header.
    if (id == "fmt " && chunkSize >= 8)
      layout.rate = Le32(ReadBytes(file, at + 12, 4, path).data());
    if (id == "smpl" && !layout.samplerAt) {
      layout.samplerAt = at;
      layout.samplerSize = chunkSize;
    }
    // Chunks are padded to an even length, and the size leaves the pad byte out: a size of 5 moves
    // on by 14. When the file lacks its last pad byte, this ends one past the file's size.
    at += 8 + std::uint64_t{chunkSize} + (chunkSize & 1);
    layout.chunksEnd = at;
  }
  return layout;
}

void RewriteWave(CDataFile& file, const LoopSpan& loop, const std::string& path, CChunkFile& out) {
  const std::uint64_t size = file.Size();
  const WaveLayout layout = ReadWaveLayout(file, path);
  Bytes old;
  if (layout.samplerAt)
    old = ReadBytes(file, *layout.samplerAt + 8, layout.samplerSize, path);
  const std::optional<Bytes> body = SamplerWithLoop(old, layout.rate, loop);
  if (!body)
    Refuse(path, "a smpl chunk cannot hold this loop");
  // The chunk replaced, or the place after the last whole chunk; a pad byte
  // the file lacks at its end is added before a new chunk follows.
  const std::uint64_t from = layout.samplerAt.value_or(layout.chunksEnd);
  const std::uint64_t oldEnd = layout.samplerAt ? *layout.samplerAt + 8 + layout.samplerSize + (layout.samplerSize & 1)
                                                : layout.chunksEnd;
  // Both ends are held to the file's size, as either can lie one past it. With 1001 bytes and
  // chunksEnd at 1002, copyTo is 1001 and the new chunk is preceded by one zero byte, the pad that
  // was lacking.
  const std::uint64_t copyTo = std::min(from, size);
  const std::uint64_t resumeAt = std::min(oldEnd, size);
  Bytes chunk(from - copyTo, 0);
  chunk.insert(chunk.end(), {'s', 'm', 'p', 'l', 0, 0, 0, 0});
  PutLe32(chunk.data() + chunk.size() - 4, static_cast<std::uint32_t>(body->size()));
  chunk.insert(chunk.end(), body->begin(), body->end());
  if (body->size() & 1)
    chunk.push_back(0);
  // What is put in less what is left out: a 60-byte body makes a 68-byte chunk, so the form grows
  // by 68 when it is added and by 0 when it replaces one of the same size.
  const std::int64_t growth = static_cast<std::int64_t>(chunk.size()) - static_cast<std::int64_t>(resumeAt - copyTo);
  const std::int64_t riffSize = (layout.riffSizeUnknown ? static_cast<std::int64_t>(size) - 8
                                                        : std::int64_t{layout.riffSize}) +
                                growth;
  if (riffSize < 4 || riffSize > std::numeric_limits<std::uint32_t>::max())
    Refuse(path, "the file would be too large for a WAV");
  std::array<char, 8> riff{'R', 'I', 'F', 'F'};
  PutLe32(riff.data() + 4, static_cast<std::uint32_t>(riffSize));
  PutBytes(out, riff.data(), riff.size(), path);
  CopyBytes(out, file, 8, copyTo - 8, path);
  PutBytes(out, chunk.data(), chunk.size(), path);
  CopyBytes(out, file, resumeAt, size - resumeAt, path);
}

} // namespace

void WriteLoopTags(const std::string& path, const LoopSpan& loop) {
  CDataFile file;
  if (!file.Open(path))
    throw CError(FailureKind::OpenFile, path);
  const SniffedAudio sniffed = SniffAudio(file);
  if (sniffed.container == AudioContainer::Unknown)
    throw CError(FailureKind::NotAudio, path);
  CChunkFile out;
  if (!out.Create(path))
    WriteFailed(path);
  // Anything thrown from here on, a failed Commit included, discards the unfinished copy before
  // the error goes on to the caller.
  try {
    switch (sniffed.container) {
    case AudioContainer::Flac: RewriteFlac(file, sniffed.streamAt, loop, path, out); break;
    case AudioContainer::Wave: RewriteWave(file, loop, path, out); break;
    case AudioContainer::Vorbis:
    case AudioContainer::Opus:
      RewriteOggComments(file, sniffed.container == AudioContainer::Opus, loop, path, out);
      break;
    case AudioContainer::Unknown: break;
    }
    if (!out.Commit())
      WriteFailed(path);
  } catch (...) {
    out.Discard();
    throw;
  }
}

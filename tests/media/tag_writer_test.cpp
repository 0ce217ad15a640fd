// The loop written into files made by the reference encoders and tools: the
// bytes outside the loop marks compared with the originals, the comments in
// their order and case, pictures and padding, a WAV's sampler kept.

#include "media/audio_file.h"
#include "media/tag_writer.h"
#include "media/xiph_comments.h"

#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace audiofix;
using Bytes = std::vector<char>;

class TagWriterTest : public testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltrano-tags-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
};

std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;)
    out.append(chunk, got);
  return out;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

Bytes Decoded(const fs::path& file) {
  const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(file.string());
  Bytes bytes(decoder->Info().frames * decoder->Info().format.nBlockAlign);
  decoder->ReadExactly(bytes.data(), decoder->Info().frames);
  return bytes;
}

// A FLAC file's metadata blocks: type, where the block (header included)
// lies, and where the audio begins.
struct FlacBlock {
  int type;
  std::size_t from;
  std::size_t to;
};

std::vector<FlacBlock> FlacBlocks(const Bytes& file, std::size_t streamAt, std::size_t& audioAt) {
  std::vector<FlacBlock> blocks;
  std::size_t at = streamAt + 4;
  for (bool last = false; !last;) {
    last = (file[at] & 0x80) != 0;
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(file[at + 1])) << 16 |
                               static_cast<std::size_t>(static_cast<unsigned char>(file[at + 2])) << 8 |
                               static_cast<unsigned char>(file[at + 3]);
    blocks.push_back({file[at] & 0x7F, at, at + 4 + length});
    at += 4 + length;
  }
  audioAt = at;
  return blocks;
}

// Every packet of an Ogg file's first stream, and whether ogginfo finds the
// pages sound (sequence numbers, checksums, the end-of-stream page).
std::vector<Bytes> OggPackets(const fs::path& path) {
  const Bytes file = ReadBytes(path);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  std::vector<Bytes> packets;
  ogg_stream_state stream;
  bool started = false;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      started = true;
    }
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1)
      packets.emplace_back(packet.packet, packet.packet + packet.bytes);
  }
  if (started)
    ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

std::vector<std::string> CommentsOf(const Bytes& packet, std::size_t magic) {
  std::size_t used = 0;
  const std::optional<XiphComments> list = ReadXiphComments(std::span<const char>(packet).subspan(magic), used);
  return list ? list->comments : std::vector<std::string>{"(damaged)"};
}

std::vector<std::string> FlacComments(const fs::path& path) {
  std::vector<std::string> lines;
  std::string all = Output("metaflac --export-tags-to=- " + Quoted(path));
  for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(all.substr(at, end - at));
  return lines;
}

const std::vector<std::string> kTags{"title=Keep", "Artist=Me", "COVERART=abc", "TITLE=Second"};
const LoopSpan kLoop{1234, 4321};

std::vector<std::string> Tagged(std::vector<std::string> comments) {
  comments.push_back("LOOPSTART=1234");
  comments.push_back("LOOPLENGTH=4321");
  return comments;
}

// FLAC: every block but the comment and the padding byte for byte, pictures
// (one undecodable) included; the audio where it was when the padding takes
// the growth; an ID3v2 tag before the stream kept.
TEST_F(TagWriterTest, FlacKeepsBlocksPaddingAndAudio) {
  MakeWave(m_dir / "a.wav", 44100, 2, 16, 0.25);
  WriteBytes(m_dir / "junk.bin", Bytes(300, '\x5A'));
  const struct {
    const char* what;
    std::string prepare; // @ stands for the file
    std::size_t id3 = 0;
    bool paddingTakesGrowth = true;
  } cases[] = {
      {"8155 bytes of padding",
       "metaflac --remove --block-type=PADDING --dont-use-padding @ && "
       "metaflac --add-padding=8155 @"},
      {"no padding", "metaflac --remove --block-type=PADDING --dont-use-padding @", 0, false},
      {"after an ID3v2 tag",
       "{ printf 'ID3\\003\\000\\000\\000\\000\\000\\024'; head -c 20 /dev/zero; cat @; } > @.id3 && mv @.id3 @", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Encoded encoded = Encode("flac", m_dir / "a.wav", 44100, 2, 16, kTags);
    const fs::path file = encoded.file;
    Shell("metaflac --import-picture-from='3|image/png|cover|1x1x24|" + (m_dir / "junk.bin").string() + "' " +
          Quoted(file));
    std::string prepare = c.prepare;
    for (std::size_t at; (at = prepare.find('@')) != std::string::npos;)
      prepare.replace(at, 1, Quoted(file));
    Shell(prepare);
    const Bytes before = ReadBytes(file);
    const Bytes audio = Decoded(file);

    WriteLoopTags(file.string(), kLoop);

    const Bytes after = ReadBytes(file);
    EXPECT_EQ(Slice(after, 0, c.id3), Slice(before, 0, c.id3)) << "the ID3v2 tag changed";
    std::size_t audioBefore = 0;
    std::size_t audioAfter = 0;
    const std::vector<FlacBlock> old = FlacBlocks(before, c.id3, audioBefore);
    const std::vector<FlacBlock> now = FlacBlocks(after, c.id3, audioAfter);
    ASSERT_EQ(old.size(), now.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
      ASSERT_EQ(old[i].type, now[i].type);
      // The last-block flag may move with the blocks; their bodies stay.
      if (old[i].type != 4 && old[i].type != 1) {
        EXPECT_EQ(Slice(after, now[i].from + 1, now[i].to), Slice(before, old[i].from + 1, old[i].to)) << "block " << i;
      }
    }
    EXPECT_EQ(Slice(after, audioAfter, after.size()), Slice(before, audioBefore, before.size()));
    if (c.paddingTakesGrowth) {
      EXPECT_EQ(after.size(), before.size()) << "the padding did not take the new comments";
    }
    EXPECT_EQ(FlacComments(file), Tagged(kTags));
    const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(file.string());
    EXPECT_EQ(decoder->Info().loop, kLoop);
    EXPECT_TRUE(Decoded(file) == audio);
    fs::remove(file);
  }
}

// Ogg Vorbis and Opus: every packet but the comment header byte for byte,
// the comments in order and case, pages that ogginfo finds sound; with a
// comment of several pages too, which renumbers the pages after it.
TEST_F(TagWriterTest, OggKeepsPacketsAndCommentOrder) {
  MakeWave(m_dir / "a.wav", 44100, 2, 16, 0.5);
  const std::string big = "COVERART=" + std::string(70000, 'Q');
  const struct {
    const char* what;
    const char* container;
    std::vector<std::string> tags;
  } cases[] = {
      {"vorbis", "ogg", kTags},
      {"vorbis, a comment of many pages", "ogg", {"title=Keep", big, "artist=Me"}},
      {"opus", "opus", kTags},
      {"opus, a comment of many pages", "opus", {"title=Keep", big}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool opus = std::string(c.container) == "opus";
    const fs::path file = Encode(c.container, m_dir / "a.wav", 44100, 2, 16, c.tags).file;
    const std::vector<Bytes> before = OggPackets(file);
    ASSERT_GT(before.size(), 3u);
    const Bytes audio = Decoded(file);

    WriteLoopTags(file.string(), kLoop);

    const std::vector<Bytes> after = OggPackets(file);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (i != 1) {
        EXPECT_TRUE(after[i] == before[i]) << "packet " << i;
      }
    }
    const std::size_t magic = opus ? 8 : 7;
    std::vector<std::string> expected = CommentsOf(before[1], magic);
    EXPECT_EQ(CommentsOf(after[1], magic), Tagged(expected));
    // What follows the list (the framing bit, Opus's padding) stays.
    EXPECT_EQ(after[1].back(), before[1].back());
    const std::string check = opus ? "opusinfo " : "ogginfo ";
    const std::string report = Output(check + Quoted(file) + " 2>&1; echo status $?");
    EXPECT_NE(report.find("status 0"), std::string::npos) << report;
    EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
    EXPECT_EQ(OpenAudioFile(file.string())->Info().loop, kLoop);
    EXPECT_TRUE(Decoded(file) == audio);
    fs::remove(file);
  }
}

Bytes Le32s(std::initializer_list<std::uint32_t> words) {
  Bytes bytes;
  for (const std::uint32_t word : words)
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>(word >> (8 * i)));
  return bytes;
}

Bytes Chunk(const char* id, const Bytes& body) {
  Bytes chunk(id, id + 4);
  const Bytes size = Le32s({static_cast<std::uint32_t>(body.size())});
  chunk.insert(chunk.end(), size.begin(), size.end());
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (body.size() & 1)
    chunk.push_back(0);
  return chunk;
}

// A WAV of the given chunks after "fmt " and "data", then `trailing` bytes
// outside the RIFF form.
Bytes Wave(const Bytes& fmtAndData, std::initializer_list<Bytes> chunks, const Bytes& trailing) {
  Bytes form{'W', 'A', 'V', 'E'};
  form.insert(form.end(), fmtAndData.begin(), fmtAndData.end());
  for (const Bytes& chunk : chunks)
    form.insert(form.end(), chunk.begin(), chunk.end());
  Bytes file = Chunk("RIFF", form);
  file.insert(file.end(), trailing.begin(), trailing.end());
  return file;
}

// WAV: only the first endless forward loop is written (or one added after
// the others); manufacturer, unity note, the other loops, the sampler's own
// data, the chunks after it and bytes after the form stay.
TEST_F(TagWriterTest, WaveKeepsTheSamplerAndEverythingAroundIt) {
  MakeWave(m_dir / "a.wav", 44100, 2, 16, 0.25);
  const Bytes source = ReadBytes(m_dir / "a.wav");
  const Bytes fmtAndData = Slice(source, 12, source.size());
  const Bytes header2 = Le32s({7, 9, 22676, 72, 0, 0, 0, 2, 3});
  const Bytes header3 = Le32s({7, 9, 22676, 72, 0, 0, 0, 3, 3});
  const Bytes pingPong = Le32s({5, 1, 10, 20, 0, 0});
  const Bytes counted = Le32s({6, 0, 30, 40, 0, 3});
  const Bytes data{'a', 'b', 'c'};
  const Bytes list = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'x', 0});
  const Bytes trailing{'\x01', '\x02', '\x03'};
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
      all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Bytes written = Le32s({7, 0, 1234, 1234 + 4321 - 1, 0, 0});
  const Bytes fresh = Le32s({0, 0, 22676, 60, 0, 0, 0, 1, 0, 0, 0, 1234, 1234 + 4321 - 1, 0, 0});
  const struct {
    const char* what;
    Bytes before;
    Bytes after;
  } cases[] = {
      {"a loop added after a ping-pong and a counted loop",
       Wave(fmtAndData, {Chunk("smpl", join({header2, pingPong, counted, data})), list}, trailing),
       Wave(fmtAndData, {Chunk("smpl", join({header3, pingPong, counted, written, data})), list}, trailing)},
      {"an endless loop replaced in place",
       Wave(fmtAndData, {Chunk("smpl", join({header3, pingPong, counted, Le32s({7, 0, 5, 6, 0, 0}), data})), list},
            trailing),
       Wave(fmtAndData, {Chunk("smpl", join({header3, pingPong, counted, written, data})), list}, trailing)},
      {"a new chunk after the last, before bytes after the form", Wave(fmtAndData, {list}, trailing),
       Wave(fmtAndData, {list, Chunk("smpl", fresh)}, trailing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = m_dir / "t.wav";
    WriteBytes(file, c.before);
    WriteLoopTags(file.string(), kLoop);
    EXPECT_TRUE(ReadBytes(file) == c.after);
    EXPECT_EQ(OpenAudioFile(file.string())->Info().loop, kLoop);
  }
}

} // namespace

/*
 * Renders the demo's pieces to PCM and writes them with a catalogue that says where each intro and
 * loop lies. The catalogue text grows alongside the data, and its offsets come from the sizes of
 * the bytes already laid down, so neither can be reordered without the other. Two albums share one
 * data file built in memory; the third gets a file per piece. The catalogue is written last, once
 * the data it names is in place.
 */
#include "tools/demo_writer.h"

#include "tools/demo_score.h"
#include "tools/demo_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Format {
  int rate;
  int channels;
  int bits;
};

// A piece rendered as PCM bytes.
struct RenderedPiece {
  std::string intro;
  std::string loop;
};

// Bytes before the first piece of a data file: real game data files have
// headers too, and an intro at offset 0 would not be played.
constexpr std::size_t kHeaderSize = 64;

// Pads to exactly kHeaderSize, on which the offsets rely; a longer text would be cut.
std::string Header(const char* kind) {
  std::string header = std::string("VELTRANO DEMO ") + kind + "\n";
  header.resize(kHeaderSize, '\0');
  return header;
}

void AppendSample(std::string& out, double value, int bits) {
  value = std::clamp(value, -1.0, 1.0);
  switch (bits) {
  // Eight-bit PCM is unsigned around 128: -1 becomes 1, 0 becomes 128 and 1 becomes 255.
  case 8: out.push_back(static_cast<char>(static_cast<std::uint8_t>(std::lround(value * 127) + 128))); break;
  // Wider samples are signed, low byte first: full scale is written as FF 7F.
  case 16: {
    const auto sample = static_cast<std::int32_t>(std::lround(value * 32767));
    out.push_back(static_cast<char>(sample & 0xFF));
    out.push_back(static_cast<char>((sample >> 8) & 0xFF));
    break;
  }
  // Every width other than 8 and 16 ends up here as three bytes, so a format must say 24 to match
  // its data.
  default: {
    const auto sample = static_cast<std::int32_t>(std::lround(value * 8388607));
    out.push_back(static_cast<char>(sample & 0xFF));
    out.push_back(static_cast<char>((sample >> 8) & 0xFF));
    out.push_back(static_cast<char>((sample >> 16) & 0xFF));
    break;
  }
  }
}

std::string Encode(const Frames& frames, double scale, const Format& format) {
  std::string out;
  // Two floats make one frame: 24-bit stereo takes 6 bytes for each.
  out.reserve(frames.size() / 2 * static_cast<std::size_t>(format.channels * format.bits / 8));
  for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
    if (format.channels == 1) {
      // Mono is the average of both sides, so it cannot exceed their peak.
      AppendSample(out, (frames[i] + frames[i + 1]) / 2 * scale, format.bits);
    } else {
      AppendSample(out, frames[i] * scale, format.bits);
      AppendSample(out, frames[i + 1] * scale, format.bits);
    }
  }
  return out;
}

double Peak(const Frames& frames) {
  double peak = 0;
  for (float value : frames) {
    peak = std::max(peak, static_cast<double>(std::fabs(value)));
  }
  return peak;
}

RenderedPiece Render(const PieceScore& piece, const Format& format) {
  // The intro's tails are cut at its end, while the loop carries its own tails at its start.
  const Frames intro = Mix(ScoreNotes(piece, false, format.rate), SegmentFrames(piece, false, format.rate), format.rate,
                           false);
  const Frames loop = Mix(ScoreNotes(piece, true, format.rate), SegmentFrames(piece, true, format.rate), format.rate,
                          true);
  // Intro and loop share one scale, or the volume would jump where they meet. A peak of 1.7 gives
  // 0.5; silence keeps 1.0 and avoids a division by zero.
  const double peak = std::max(Peak(intro), Peak(loop));
  const double scale = peak > 0 ? 0.85 / peak : 1.0;
  return {Encode(intro, scale, format), Encode(loop, scale, format)};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one check after the flush
  // covers all three steps.
  if (!file.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void SectionHeader(std::ostringstream& ini, const std::string& name, const std::string& path, const Format& format) {
  ini << "\n[" << name << "]\nPATH=" << path << "\nSAMPLE=" << format.rate << "\nCHANNEL=" << format.channels
      << "\nBIT=" << format.bits << "\n";
}

// Albums whose pieces go into one data file, one after another.
void AddDataFileAlbum(std::ostringstream& ini, std::string& data, const std::string& name,
                      const std::vector<PieceScore>& pieces, const Format& format) {
  SectionHeader(ini, name, "demo.dat", format);
  for (const PieceScore& piece : pieces) {
    const RenderedPiece rendered = Render(piece, format);
    // Taken before the append, so the size so far is the piece's offset. The first intro starts at
    // 64 (0x40); its 37800 bytes put the loop at 37864 (0x93e8).
    const std::size_t introAt = data.size();
    data += rendered.intro;
    const std::size_t loopAt = data.size();
    data += rendered.loop;
    // std::hex stays in force until changed. Each line must end in decimal, or the next section's
    // sample rate would come out in hexadecimal.
    ini << "BGM=" << piece.name << ", 0x" << std::hex << introAt << ", " << std::dec << rendered.intro.size() << ", 0x"
        << std::hex << loopAt << ", " << std::dec << rendered.loop.size() << "\n";
  }
}

// Albums whose pieces have a file each in a directory.
void AddDirectoryAlbum(std::ostringstream& ini, const std::filesystem::path& dir, const std::string& name,
                       const std::vector<PieceScore>& pieces, const Format& format) {
  SectionHeader(ini, name, "bgm", format);
  std::filesystem::create_directories(dir / "bgm");
  int number = 1;
  for (const PieceScore& piece : pieces) {
    const RenderedPiece rendered = Render(piece, format);
    const std::string file = "night" + std::to_string(number++) + ".raw";
    // The layout must agree with the offsets listed below: with an intro of 540000 bytes the loop
    // starts at 540064.
    WriteFile(dir / "bgm" / file, Header("PIECE") + rendered.intro + rendered.loop);
    ini << "BGM=" << piece.name << ", " << file << ", " << kHeaderSize << ", " << rendered.intro.size() << ", "
        << kHeaderSize + rendered.intro.size() << ", " << rendered.loop.size() << "\n";
  }
}

} // namespace

void WriteDemo(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ostringstream ini;
  ini << "; Veltrano demo: music of our own, synthesized when the project is built.\n"
         "; Each piece is an intro played once and a loop that repeats without a seam.\n";
  // The header goes in before any album, since offsets count from the start of the file.
  std::string data = Header("DATA");
  AddDataFileAlbum(ini, data, "复古像素", RetroPieces(), {22050, 1, 8});
  AddDataFileAlbum(ini, data, "Studio Demo", StudioPieces(), {44100, 2, 16});
  // Only now are both albums in the buffer.
  WriteFile(dir / "demo.dat", data);
  AddDirectoryAlbum(ini, dir, "Night Drive", NightPieces(), {48000, 2, 24});
  WriteFile(dir / "Veltrano.ini", ini.str());
}

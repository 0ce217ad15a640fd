#pragma once

#include "media/audio_info.h"
#include "platform/types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Segment 0 is a piece's intro, segment 1 its loop; the same numbers index
// the device's prepared buffers while a piece is loaded.
constexpr std::size_t kIntro = 0;
constexpr std::size_t kLoop = 1;
// What follows the loop in an audio file; a catalogue line has none.
constexpr std::size_t kEnding = 2;

// A piece decoded from an audio file rather than cut from raw data: where
// the file is, and what it was found to hold when it was added.
struct AudioSource {
  // As given: absolute, or relative to the working directory.
  std::string path;
  PcmFormat format{};
  PieceFrames frames;
};

// One BGM line: where the intro and the loop lie. Names and paths are bytes
// as the catalogue holds them. A piece from an audio file has a source
// instead, and no files, offsets or lengths.
struct Track {
  std::string name;
  std::array<std::string, 2> file;
  std::array<std::uint32_t, 2> offset{};
  std::array<std::uint32_t, 2> length{};
  std::optional<AudioSource> source{};
};

// One section: its tracks share one PCM format. An album of audio files has
// the format of its first; each of its tracks plays in its own.
struct Album {
  std::string name;
  std::vector<Track> tracks;
  PcmFormat format;
};

// An album's format from the three values its section gathered (each 0 when
// the section has none): tag 1, block align (channels x bits) / 8 as the
// 32-bit signed product gives it, bytes per second modulo 2^32.
PcmFormat CompleteFormat(std::uint32_t samplesPerSec, std::uint16_t channels, std::uint16_t bitsPerSample);

// Everything the player can play, in file order. Filled once at start-up,
// read-only afterwards; callers pass only indexes below the counts.
class Catalogue {
public:
  [[nodiscard]] std::uint32_t AlbumCount() const { return static_cast<std::uint32_t>(m_albums.size()); }
  [[nodiscard]] const Album& GetAlbum(std::uint32_t i) const { return m_albums[i]; }
  [[nodiscard]] std::uint32_t TrackCount(std::uint32_t album) const {
    return static_cast<std::uint32_t>(m_albums[album].tracks.size());
  }
  [[nodiscard]] const Track& GetTrack(std::uint32_t album, std::uint32_t track) const {
    return m_albums[album].tracks[track];
  }
  void AppendAlbum(const Album& album) { m_albums.push_back(album); }
  void AppendAlbum(Album&& album) { m_albums.push_back(std::move(album)); }

private:
  std::vector<Album> m_albums;
};

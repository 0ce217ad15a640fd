#pragma once

#include "media/audio_info.h"

#include <cstdint>
#include <string>
#include <utility>

// One open audio file being decoded from its start: what it holds, and its
// frames in the format of Info(), read in order.
class CAudioDecoder {
public:
  virtual ~CAudioDecoder() = default;
  CAudioDecoder(const CAudioDecoder&) = delete;
  CAudioDecoder& operator=(const CAudioDecoder&) = delete;
  CAudioDecoder(CAudioDecoder&&) = delete;
  CAudioDecoder& operator=(CAudioDecoder&&) = delete;

  [[nodiscard]] const AudioInfo& Info() const { return m_info; }
  [[nodiscard]] const std::string& Path() const { return m_path; }

  // Decodes up to `frames` frames into `out`, which has room for that many
  // blocks; returns the frames decoded, 0 only at the end. Throws CError
  // (DecodeAudio naming the file) when the audio is damaged.
  virtual std::uint64_t Read(char* out, std::uint64_t frames) = 0;

  // Reads from frame `frame` (below Info().frames) on: the frames read
  // afterwards are those a read from the start gives from there. Throws
  // CError (DecodeAudio naming the file) when the file cannot be sought.
  virtual void Seek(std::uint64_t frame) = 0;

  // Decodes exactly `frames` frames; a file that ends sooner than it said
  // it would is damaged (DecodeAudio).
  void ReadExactly(char* out, std::uint64_t frames);

protected:
  explicit CAudioDecoder(std::string path) : m_path(std::move(path)) {}

  AudioInfo m_info;

private:
  std::string m_path;
};

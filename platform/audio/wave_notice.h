#pragma once

#include <cstdint>

// What the wave output device tells of a buffer written to it: it has been
// heard to its end, or returned by a reset or close (Done); or one pass of
// a looped buffer, not its last, has been heard (Pass). OutputWaiting and
// OutputBack tell of the output rather than a buffer: its sound server went
// away and the device waits for it, or it came back and the piece goes on
// (their index is 0; the device's IsWaiting says which holds now). The buffer is named
// by the stream it was written to and its index; a stream's generation is
// new at every open and every reset, so a notice of a stopped or restarted
// stream never names the stream that plays now.
struct WaveNotice {
  enum class Kind : std::uint8_t { Done, Pass, OutputWaiting, OutputBack };
  Kind kind = Kind::Done;
  std::uint64_t generation = 0;
  std::uint32_t index = 0;

  friend bool operator==(const WaveNotice&, const WaveNotice&) = default;
};

// Receives the device's notices. Called on the device thread, or on the
// caller's thread inside Reset and Close, which post theirs before they
// return; it must not call back into the device.
class CWaveListener {
public:
  virtual void OnWaveNotice(const WaveNotice& notice) = 0;

protected:
  CWaveListener() = default;
  ~CWaveListener() = default;
  CWaveListener(const CWaveListener&) = default;
  CWaveListener& operator=(const CWaveListener&) = default;
};

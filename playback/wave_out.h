#pragma once

#include "platform/types.h"

#include <cstdint>
#include <deque>

class CMessageTarget;
class CWaveDevice;
using HWAVEOUT = CWaveDevice*;

// One output stream on the wave output device. Buffers prepared on it are
// numbered in the order of preparation (0 the intro, 1 the loop while a
// track is loaded); it owns no audio bytes, each header points into a buffer
// of its caller, which must outlive the header's preparation.
class CWaveOut final {
public:
  CWaveOut() = default;
  ~CWaveOut();
  CWaveOut(const CWaveOut&) = delete;
  CWaveOut& operator=(const CWaveOut&) = delete;
  CWaveOut(CWaveOut&&) = delete;
  CWaveOut& operator=(CWaveOut&&) = delete;

  // Opens at nSamplesPerSec x speed / 100; notices go to notify as
  // MM_WOM_DONE (wParam the device, lParam the header), and with passNotices
  // each pass of a loop but its last as MM_WOM_PASS (the same parameters),
  // so a front end counts "loop k of N" from what was heard. Throws CError.
  void Open(WAVEFORMATEX format, CMessageTarget* notify, bool passNotices = false);
  void Prepare(char* data, std::uint32_t length);
  void Play(std::uint32_t index, std::uint32_t loops);
  void Pause(bool pause);
  void Reset();
  // The loop being heard ends after its pass being heard; see
  // CWaveDevice::BreakLoop for outputs that cannot take frames back.
  void BreakLoop();
  // Frames of the current piece heard so far, intro then loop passes, from
  // the sound output's own position: 0 when a piece starts (Open, Reset)
  // and while no device is open. Frames are the piece's own, whatever the
  // speed; this asks the device thread and is not for a tight loop.
  [[nodiscard]] std::uint64_t HeardFrames() const;
  [[nodiscard]] std::uint32_t GetBufferCount() const;
  [[nodiscard]] std::int32_t GetSpeed() const { return m_speed; }
  void SetSpeed(std::int32_t percent) { m_speed = percent; }
  void UnprepareAll();
  void Close();

  // The header of a prepared buffer, or null; notices are matched against it.
  [[nodiscard]] const WAVEHDR* GetHeader(std::uint32_t index) const;
  [[nodiscard]] HWAVEOUT GetDevice() const { return m_hWaveOut; }

private:
  HWAVEOUT m_hWaveOut = nullptr;
  // A deque never moves its elements when it grows at the end, so a prepared
  // header stays where the device knows it.
  std::deque<WAVEHDR> m_headers;
  std::int32_t m_speed = 100;
};

#pragma once

#include "platform/audio/wave_notice.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

// A device listener that keeps every notice, in the order told.
class CNoticeLog final : public CWaveListener {
public:
  void OnWaveNotice(const WaveNotice& notice) override;
  // Waits until count notices are in; false when bound passes first (a
  // safety bound, never a measurement).
  bool WaitCount(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20));
  // Waits until notice is among those told; false when bound passes first.
  bool WaitFor(const WaveNotice& notice, std::chrono::milliseconds bound = std::chrono::seconds(20));
  [[nodiscard]] std::vector<WaveNotice> Notices() const;

private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<WaveNotice> m_notices;
};

/*
 * Finds out why a format cannot be played and remembers the answer by rate, channels, bits and
 * block align for all threads sharing the object. m_mutex guards the table but is let go during
 * the ask, while m_device lets one ask run at a time.
 */
#include "analysis/format_refusals.h"

#include "platform/audio/playback_limits.h"

// A waiting Ask has no path that returns null.
const std::string& CFormatRefusals::Of(const PcmFormat& format) { return *Ask(format, true); }

const std::string* CFormatRefusals::UnlessAsking(const PcmFormat& format) { return Ask(format, false); }

const std::string* CFormatRefusals::Ask(const PcmFormat& format, bool wait) {
  const FormatKey key{format.nSamplesPerSec, format.nChannels, format.wBitsPerSample, format.nBlockAlign};
  std::unique_lock lock(m_mutex);
  for (;;) {
    const auto found = m_refusals.find(key);
    if (found == m_refusals.end())
      break;
    if (found->second.known)
      return &found->second.text;
    if (!wait)
      return nullptr;
    // The key is looked up again after waking, since a failed ask erases its entry.
    m_answered.wait(lock);
  }
  std::unique_lock device(m_device, std::defer_lock);
  // Tried before the entry is made, so a caller that will not wait leaves none behind unanswered.
  if (!wait && !device.try_lock())
    return nullptr;
  // Marked as asked before the lock is let go, so that no other thread asks too.
  Refusal& refusal = m_refusals.try_emplace(key).first->second;
  lock.unlock();
  if (!device.owns_lock())
    device.lock();
  std::string text;
  try {
    text = PlaybackRefusal(format);
  } catch (...) {
    // Those waiting find it unasked, and ask themselves.
    device.unlock();
    lock.lock();
    m_refusals.erase(key);
    m_answered.notify_all();
    throw;
  }
  device.unlock();
  lock.lock();
  refusal.text = std::move(text);
  refusal.known = true;
  m_answered.notify_all();
  return &refusal.text;
}

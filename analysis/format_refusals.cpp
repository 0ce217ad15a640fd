#include "analysis/format_refusals.h"

#include "platform/audio/playback_limits.h"

const std::string& CFormatRefusals::Of(const PcmFormat& format) {
  const FormatKey key{format.nSamplesPerSec, format.nChannels, format.wBitsPerSample, format.nBlockAlign};
  const std::lock_guard lock(m_mutex);
  const auto known = m_refusals.find(key);
  if (known != m_refusals.end())
    return known->second;
  return m_refusals.emplace(key, PlaybackRefusal(format)).first->second;
}

#pragma once

#include "platform/types.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

// Why the player cannot play each format, asked once per format and kept,
// for checks on several threads at once: the sound library's error handler
// is the whole program's, so the device is asked by one thread at a time.
class CFormatRefusals final {
public:
  // Empty when the format can be played. The text stays while this lives.
  const std::string& Of(const PcmFormat& format);

private:
  using FormatKey = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t>;
  std::mutex m_mutex;
  std::map<FormatKey, std::string> m_refusals; // its entries never move
};

#pragma once

#include "platform/types.h"

#include <condition_variable>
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
  // The same, or nothing at once while another thread asks the device: the
  // first ask loads the sound library's plugins, which takes long enough
  // for a check to get on with its work meanwhile.
  const std::string* UnlessAsking(const PcmFormat& format);

private:
  using FormatKey = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t>;
  struct Refusal {
    std::string text;
    bool known = false;
  };
  const std::string* Ask(const PcmFormat& format, bool wait);

  std::mutex m_mutex;
  std::condition_variable m_answered;
  std::map<FormatKey, Refusal> m_refusals; // its entries never move
  std::mutex m_device;                     // held while the device is asked
};

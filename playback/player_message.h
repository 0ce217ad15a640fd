#pragma once

#include "platform/audio/wave_notice.h"

#include <cstdint>
#include <variant>

// The player's requests to itself, handled in the order posted behind
// whatever its queue holds: load the chosen piece, then start it. Each
// carries the number of the request it serves.
struct PrepareTrackRequest {
  std::uint64_t serial = 0;
  friend bool operator==(const PrepareTrackRequest&, const PrepareTrackRequest&) = default;
};
struct StartTrackRequest {
  std::uint64_t serial = 0;
  friend bool operator==(const StartTrackRequest&, const StartTrackRequest&) = default;
};

// What travels through the player's queue: its own requests and the
// device's notices.
using PlayerMessage = std::variant<PrepareTrackRequest, StartTrackRequest, WaveNotice>;

// Where the player posts: a front end's queue, which hands every message
// back to the player on the player's thread, one at a time, first in first
// out. Post may be called from any thread.
class CPlayerQueue {
public:
  virtual void Post(const PlayerMessage& message) = 0;

protected:
  CPlayerQueue() = default;
  ~CPlayerQueue() = default;
  CPlayerQueue(const CPlayerQueue&) = default;
  CPlayerQueue& operator=(const CPlayerQueue&) = default;
};

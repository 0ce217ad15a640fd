#pragma once

#include "platform/audio/wave_notice.h"
#include "platform/failure.h"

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

// The audio file of the piece loaded by fill `serial` turned out damaged
// part-way while it was decoded as it played.
struct DecodeFailure {
  std::uint64_t serial = 0;
  Failure failure;
  friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

// What travels through the player's queue: its own requests, the device's
// notices and the decoder's failure.
using PlayerMessage = std::variant<PrepareTrackRequest, StartTrackRequest, WaveNotice, DecodeFailure>;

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

#pragma once

#include "playback/player_message.h"
#include "playback/player_service.h"
#include "playback/post_queue.h"

#include <optional>

// The queue a front end without a window gives the player service, pumped
// by the test itself.
class CTestQueue final : public CPlayerQueue {
public:
  void Post(const PlayerMessage& message) override { m_messages.Post(message); }
  PlayerMessage Take() { return m_messages.Take(); }
  std::optional<PlayerMessage> TryTake() { return m_messages.TryTake(); }

private:
  CPostQueue<PlayerMessage> m_messages;
};

// Hands the queue's messages to the service until `done` holds, as a front
// end without a window does.
template <class Predicate>
void Pump(CTestQueue& queue, CPlayerService& service, Predicate done) {
  while (!done())
    service.Handle(queue.Take());
}

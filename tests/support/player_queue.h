#pragma once

#include "playback/player_message.h"
#include "playback/player_service.h"
#include "playback/post_queue.h"

#include <chrono>
#include <optional>
#include <thread>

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

// As Pump, for a condition that no message announces (a decoder thread's
// progress): the queue is looked at again every millisecond, so the wait
// ends once the condition holds even when no message is coming.
template <class Predicate>
void PumpPolling(CTestQueue& queue, CPlayerService& service, Predicate done) {
  while (!done()) {
    if (std::optional<PlayerMessage> message = queue.TryTake())
      service.Handle(*message);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

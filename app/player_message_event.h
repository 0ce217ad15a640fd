#pragma once

#include "playback/player_message.h"

#include <QEvent>

// A player message on its way through the window's queue: posted as an
// event to the window, so it is handled on the GUI thread in the order
// posted, behind whatever else the window has queued (a modal box's loop
// handles it too).
class CPlayerMessageEvent final : public QEvent {
public:
  explicit CPlayerMessageEvent(const PlayerMessage& message);

  static QEvent::Type EventType();
  [[nodiscard]] const PlayerMessage& Message() const { return m_message; }

private:
  PlayerMessage m_message;
};

/*
 * Carries a copy of a player message under one event type, registered on first use.
 */
#include "app/player_message_event.h"

CPlayerMessageEvent::CPlayerMessageEvent(const PlayerMessage& message) : QEvent(EventType()), m_message(message) {}

QEvent::Type CPlayerMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

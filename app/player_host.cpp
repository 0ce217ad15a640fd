#include "app/player_host.h"

#include "app/player_message_event.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

// Qt hands a posted event to the GUI thread under a lock of its own that the
// thread sanitizer cannot see inside the library: the event's hand-over is
// told to it, else every notice posted by the device thread is a race.
void HandOverEvent([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(event);
#endif
}
void TakeOverEvent([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(event);
#endif
}

} // namespace

CPlayerHost::CPlayerHost() : m_service(*this) {}

CPlayerHost::~CPlayerHost() = default;

void CPlayerHost::Post(const PlayerMessage& message) {
  auto* event = new CPlayerMessageEvent(message);
  HandOverEvent(event);
  QCoreApplication::postEvent(this, event);
}

bool CPlayerHost::event(QEvent* event) {
  // Taken over before its type is read: the type is the device thread's write too.
  TakeOverEvent(event);
  if (event->type() != CPlayerMessageEvent::EventType())
    return QObject::event(event);
  m_service.Handle(static_cast<CPlayerMessageEvent*>(event)->Message());
  return true;
}

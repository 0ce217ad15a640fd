#pragma once

#include "playback/player_service.h"

#include <QObject>

// The player service's owner and its queue: the player's requests and the
// device's notices are posted to it as events, from any thread, and handed
// back to the service on the GUI thread one at a time, in the order posted
// (a modal box's loop hands them on too). The window and MPRIS are front
// ends of its service, peers beside it.
class CPlayerHost final : public QObject, public CPlayerQueue {
public:
  CPlayerHost();
  ~CPlayerHost() override;
  CPlayerHost(const CPlayerHost&) = delete;
  CPlayerHost& operator=(const CPlayerHost&) = delete;
  CPlayerHost(CPlayerHost&&) = delete;
  CPlayerHost& operator=(CPlayerHost&&) = delete;

  [[nodiscard]] CPlayerService& Service() { return m_service; }

  // From any thread.
  void Post(const PlayerMessage& message) override;

protected:
  bool event(QEvent* event) override;

private:
  // Last: the device it closes posts to the host while it goes.
  CPlayerService m_service;
};

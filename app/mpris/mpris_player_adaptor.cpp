/*
 * Carries D-Bus property reads, writes and method calls over to CMprisService. The adaptor keeps
 * no player state of its own, so a read gives what the service works out at that moment. Changes
 * are announced by the service's PropertiesChanged signal, not from here.
 */
#include "app/mpris/mpris_player_adaptor.h"

#include "app/mpris/mpris_service.h"

CMprisPlayerAdaptor::CMprisPlayerAdaptor(CMprisService& service) : QDBusAbstractAdaptor(&service), m_service(service) {}

QString CMprisPlayerAdaptor::PlaybackStatus() const { return m_service.PlaybackStatus(); }

QString CMprisPlayerAdaptor::LoopStatus() const { return m_service.LoopStatus(); }

void CMprisPlayerAdaptor::SetLoopStatus(const QString& status) { m_service.SetLoopStatus(status); }

// The speed in percent over 100: a speed of 150 reads as 1.5.
double CMprisPlayerAdaptor::Rate() const { return m_service.Rate(); }

void CMprisPlayerAdaptor::SetRate(double rate) { m_service.SetRate(rate); }

bool CMprisPlayerAdaptor::Shuffle() const { return m_service.Shuffle(); }

// Turning shuffle off while the mode does not shuffle leaves the mode as it is.
void CMprisPlayerAdaptor::SetShuffle(bool shuffle) { m_service.SetShuffle(shuffle); }

QVariantMap CMprisPlayerAdaptor::Metadata() const { return m_service.Metadata(); }

qlonglong CMprisPlayerAdaptor::Position() const { return m_service.Position(); }

bool CMprisPlayerAdaptor::CanGoNext() const { return m_service.CanGoNext(); }

// "上" needs what "下" needs: a loaded piece and a choice in both lists.
bool CMprisPlayerAdaptor::CanGoPrevious() const { return m_service.CanGoNext(); }

// True for a loaded piece when a track is selected or the player is paused, so a paused piece can
// resume with nothing chosen.
bool CMprisPlayerAdaptor::CanPlay() const { return m_service.CanPlay(); }

bool CMprisPlayerAdaptor::CanPause() const { return m_service.CanPause(); }

void CMprisPlayerAdaptor::Next() { m_service.Next(); }

void CMprisPlayerAdaptor::Previous() { m_service.Previous(); }

void CMprisPlayerAdaptor::Pause() { m_service.Pause(); }

void CMprisPlayerAdaptor::PlayPause() { m_service.PlayPause(); }

void CMprisPlayerAdaptor::Stop() { m_service.Stop(); }

void CMprisPlayerAdaptor::Play() { m_service.Play(); }

void CMprisPlayerAdaptor::Seek(qlonglong) {}

void CMprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}

void CMprisPlayerAdaptor::OpenUri(const QString&) {}

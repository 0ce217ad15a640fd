/*
 * Answers the bus about the program itself and passes Raise and Quit to the service.
 */
#include "app/mpris/mpris_root_adaptor.h"

#include "app/mpris/mpris_service.h"

CMprisRootAdaptor::CMprisRootAdaptor(CMprisService& service) : QDBusAbstractAdaptor(&service), m_service(service) {}

QString CMprisRootAdaptor::Identity() const { return QStringLiteral("Veltrano"); }

// The desktop entry's file name without ".desktop", as installed.
QString CMprisRootAdaptor::DesktopEntry() const { return QStringLiteral(VELTRANO_APP_ID); }

void CMprisRootAdaptor::Raise() { m_service.Raise(); }

// Ends in QuitRequested, which main queues to the window's reject, so this call returns first.
void CMprisRootAdaptor::Quit() { m_service.Quit(); }

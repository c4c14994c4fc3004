/*
 * Turns the system's network signals into changed() events that carry one kind each. m_following
 * records whether the system is followed, and moves from No, perhaps through WhenSubscribed, to
 * Yes or Unavailable, where it stays. System signals pass through reportSystemState() to report(),
 * which normalises the kind and emits it.
 */
#include "ConnectivityMonitor.h"

#include "core/Diagnostics.h"

#include <QNetworkInformation>

ConnectivityMonitor::ConnectivityMonitor(QObject* parent)
    : QObject(parent) {}

bool ConnectivityMonitor::followSystem() {
    // Both outcomes are final, so the backend is loaded and the signals are connected at most
    // once; a second connection would double every event.
    if (m_following == Following::Yes || m_following == Following::Unavailable)
        return m_following == Following::Yes;
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
        m_following = Following::Unavailable;
        diagnosticLine(QStringLiteral("Connectivity monitor: the system offers no connectivity backend; "
                                      "connection changes will not be reported"));
        return false;
    }
    m_following = Following::Yes;
    auto* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &ConnectivityMonitor::reportSystemState);
    // Moving from Wi-Fi to Ethernet may leave the reachability as it was, so the medium is watched
    // too. A change of both can report the same kind twice.
    if (info->supports(QNetworkInformation::Feature::TransportMedium))
        connect(info, &QNetworkInformation::transportMediumChanged, this,
                &ConnectivityMonitor::reportSystemState);
    return true;
}

void ConnectivityMonitor::reportSystemState() {
    const auto* info = QNetworkInformation::instance();
    // Being disconnected outranks whatever medium is still named.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        report(QStringLiteral("none"));
        return;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        report(QStringLiteral("ethernet"));
        break;
    case QNetworkInformation::TransportMedium::WiFi:
        report(QStringLiteral("wifi"));
        break;
    case QNetworkInformation::TransportMedium::Cellular:
        report(QStringLiteral("mobile"));
        break;
    case QNetworkInformation::TransportMedium::Bluetooth:
        report(QStringLiteral("bluetooth"));
        break;
    // An unknown medium while not disconnected is "other", since "none" would mean offline.
    default:
        report(QStringLiteral("other"));
        break;
    }
}

void ConnectivityMonitor::followSystemWhenSubscribed() {
    // Only from No, so that an earlier followSystem() is not undone.
    if (m_following == Following::No)
        m_following = Following::WhenSubscribed;
}

// The handler hears later events, not the current state. The connection ends with context or
// through cancel().
QMetaObject::Connection ConnectivityMonitor::subscribe(QObject* context,
                                                       std::function<void(const QString& kind)> handler) {
    if (m_following == Following::WhenSubscribed)
        followSystem();
    return connect(this, &ConnectivityMonitor::changed, context, std::move(handler));
}

void ConnectivityMonitor::cancel(QMetaObject::Connection& subscription) {
    QObject::disconnect(subscription);
    subscription = {};
}

void ConnectivityMonitor::report(const QString& systemKind) {
    emit changed(normalisedKind(systemKind));
}

// The match is exact and case-sensitive: "WiFi" becomes "none".
QString ConnectivityMonitor::normalisedKind(const QString& systemKind) {
    static const QStringList known{QStringLiteral("wifi"),   QStringLiteral("ethernet"),
                                   QStringLiteral("mobile"), QStringLiteral("bluetooth"),
                                   QStringLiteral("vpn"),    QStringLiteral("other")};
    return known.contains(systemKind) ? systemKind : QStringLiteral("none");
}

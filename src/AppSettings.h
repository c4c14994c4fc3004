#pragma once

#include <QList>
#include <QString>

// A host (an address or a name) and a port to connect to.
struct ProbeTarget {
    QString host;
    quint16 port = 53;
    friend bool operator==(const ProbeTarget&, const ProbeTarget&) = default;
};

// The settings fixed when the application is built. Tests build their own in code.
struct AppSettings {
    QString apiBaseUrl;
    QString dashboardBaseUrl;
    QString publicIpServiceUrl;
    QList<ProbeTarget> reachabilityProbeAddresses;
    QString supportEmail;
    QString supportPhoneText;

    static AppSettings fromBuild();

    // Parses "host", "host:port" and "[v6]:port"; a bare IPv6 address keeps port 53.
    // Entries that cannot be parsed are skipped.
    static QList<ProbeTarget> parseProbeTargets(const QString& list);
};

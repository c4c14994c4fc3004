#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
    // Origins (scheme://host[:port]) besides the dashboard's own that its pages may go to.
    QStringList dashboardAllowedOrigins;
    // A developer's build: the browser engine takes flags from outside, and the page's
    // console becomes diagnostic lines.
    bool engineFlagsFromEnvironment = false;
    // The update feed (empty: no checks) and the Ed25519 public key (32 bytes) that signs the
    // installers it names.
    QString updateFeedUrl;
    QByteArray updatePublicKey;

    static AppSettings fromBuild();

    // Parses "host", "host:port" and "[v6]:port"; a bare IPv6 address keeps port 53.
    // Entries that cannot be parsed are skipped.
    static QList<ProbeTarget> parseProbeTargets(const QString& list);
};

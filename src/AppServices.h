#pragma once

#include "AppSettings.h"

#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <optional>

namespace windowsfacts {
class WindowsFacts;
}
class ReachabilityProbe;
class ConnectivityMonitor;
class KeyValueStore;
class CredentialStore;

// The outside things the app talks to, wired once by main and by each test. The classes
// that the screens make for each use (apiControllers, SharePrefence…) find them here.
// Owners keep the objects alive while they are registered.
struct AppServices {
    AppSettings settings;
    windowsfacts::WindowsFacts* deviceFacts = nullptr;
    ReachabilityProbe* probe = nullptr;
    ConnectivityMonitor* connectivity = nullptr;
    KeyValueStore* store = nullptr;
    CredentialStore* credentials = nullptr;
    // The deadline of one HTTP exchange with the backend or the address echo, redirects
    // included.
    std::chrono::milliseconds requestTimeout{30000};
    // The certificate authorities that HTTPS replies must chain to; none given means the
    // system's own.
    std::optional<QList<QSslCertificate>> trustedCertificates;

    static AppServices& instance();
};

#pragma once

#include "AppSettings.h"
#include "core/Controllers/Result.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QSslCertificate>

#include <chrono>
#include <functional>
#include <optional>

namespace windowsfacts {
class WindowsFacts;
}
class QObject;
class ReachabilityProbe;
class ConnectivityMonitor;
class KeyValueStore;
class CredentialStore;

// The outside things the app talks to. The classes that the screens make for each use
// (apiControllers, SharePrefence…) find them here. An AppServiceHost owns the service objects
// and keeps the pointers below valid: it publishes each when it is made and withdraws it
// before it goes.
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

    // Checked access for the code that uses a service. A service that is not registered (its
    // set-up failed, or a test left it out) is a failure with its cause, never a null pointer.

    // Asks the probe. Without one the answer is "no internet", with a diagnostic line.
    static QCoro::Task<bool> hasInternet();
    static Result<KeyValueStore*> requireStore();
    static Result<CredentialStore*> requireCredentials();
    static Result<windowsfacts::WindowsFacts*> requireDeviceFacts();
    // Subscribes handler to connectivity changes for as long as context lives. Without a
    // monitor no change will come: a diagnostic line says so and the connection is empty.
    static QMetaObject::Connection subscribeToConnectivity(QObject* context,
                                                           std::function<void(const QString& kind)> handler);
};

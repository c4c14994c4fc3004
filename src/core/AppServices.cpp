/*
 * Holds the process-wide registry and gives checked access to the services it points to. The
 * helpers read their slot at the time of the call, so a replaced service is picked up by the next
 * call. A missing service becomes a Failure for the stores and device facts, while the probe and
 * the connectivity monitor degrade to a default answer with a diagnostic line.
 */
#include "AppServices.h"

#include "Diagnostics.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/ReachabilityProbe.h"

AppServices& AppServices::instance() {
    // Built on the first call, with null service pointers until something publishes into them.
    static AppServices services;
    return services;
}

QCoro::Task<bool> AppServices::hasInternet() {
    auto* probe = instance().probe;
    if (!probe) {
        diagnosticLine(
            QStringLiteral("Reachability probe: not available; the internet counts as unreachable"));
        co_return false;
    }
    co_return co_await probe->hasInternet();
}

Result<KeyValueStore*> AppServices::requireStore() {
    if (auto* store = instance().store)
        return store;
    return Failure{QStringLiteral("the key-value store is not available")};
}

Result<CredentialStore*> AppServices::requireCredentials() {
    if (auto* credentials = instance().credentials)
        return credentials;
    return Failure{QStringLiteral("the credential store is not available")};
}

Result<windowsfacts::WindowsFacts*> AppServices::requireDeviceFacts() {
    if (auto* facts = instance().deviceFacts)
        return facts;
    return Failure{QStringLiteral("the device information provider is not available")};
}

QMetaObject::Connection
AppServices::subscribeToConnectivity(QObject* context, std::function<void(const QString& kind)> handler) {
    auto* connectivity = instance().connectivity;
    if (!connectivity) {
        diagnosticLine(
            QStringLiteral("Connectivity monitor: not available; connection losses will go unnoticed"));
        // A default-constructed connection tests as false, so callers can tell that nothing was
        // subscribed.
        return {};
    }
    return connectivity->subscribe(context, std::move(handler));
}

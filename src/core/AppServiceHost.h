#pragma once

#include "AppServices.h"

#include <memory>

// Owns the service objects of a run (the app's, a test's or a benchmark's) and publishes each
// into AppServices as it is handed over. A service is withdrawn before it is destroyed, when
// it is replaced or with the host, and the slot gets back what it held before the host first
// filled it; a slot that someone else has taken over since is left to them.
class AppServiceHost {
public:
    AppServiceHost();
    ~AppServiceHost();
    AppServiceHost(const AppServiceHost&) = delete;
    AppServiceHost& operator=(const AppServiceHost&) = delete;

    // Each publishes service in place of the one it held before, and answers it.
    windowsfacts::WindowsFacts* setDeviceFacts(std::unique_ptr<windowsfacts::WindowsFacts> service);
    ReachabilityProbe* setProbe(std::unique_ptr<ReachabilityProbe> service);
    ConnectivityMonitor* setConnectivity(std::unique_ptr<ConnectivityMonitor> service);
    KeyValueStore* setStore(std::unique_ptr<KeyValueStore> service);
    CredentialStore* setCredentials(std::unique_ptr<CredentialStore> service);

    windowsfacts::WindowsFacts* deviceFacts() const { return m_deviceFacts.get(); }
    ReachabilityProbe* probe() const { return m_probe.get(); }
    ConnectivityMonitor* connectivity() const { return m_connectivity.get(); }
    KeyValueStore* store() const { return m_store.get(); }
    CredentialStore* credentials() const { return m_credentials.get(); }

private:
    // One slot of the registry and the object the host keeps in it.
    template <typename Service> class Owned {
    public:
        explicit Owned(Service* AppServices::*slot);
        ~Owned() { withdraw(); }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;

        Service* replace(std::unique_ptr<Service> service);
        void withdraw();
        Service* get() const { return m_service.get(); }

    private:
        Service* AppServices::*m_slot;
        std::unique_ptr<Service> m_service;
        Service* m_before = nullptr;
        bool m_published = false;
    };

    // Made and destroyed only where the services' own headers are seen.
    Owned<windowsfacts::WindowsFacts> m_deviceFacts;
    Owned<ReachabilityProbe> m_probe;
    Owned<ConnectivityMonitor> m_connectivity;
    Owned<KeyValueStore> m_store;
    Owned<CredentialStore> m_credentials;
};

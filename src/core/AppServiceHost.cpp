/*
 * Ties the lifetime of each service object to one pointer in the AppServices registry. The setters
 * pass their service to an Owned, which reaches its slot through a pointer to member, so one
 * template serves the different service types. The template bodies sit beside the includes of the
 * services' headers because deleting through unique_ptr needs the complete types.
 */
#include "AppServiceHost.h"

#include "core/DataSave/CredentialStore.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/ReachabilityProbe.h"
#include "core/platform/windows/WindowsFacts.h"

template <typename Service>
AppServiceHost::Owned<Service>::Owned(Service* AppServices::*slot)
    : m_slot(slot) {}

template <typename Service>
Service* AppServiceHost::Owned<Service>::replace(std::unique_ptr<Service> service) {
    auto& slot = AppServices::instance().*m_slot;
    // Only the first call since a withdrawal saves the slot. With null, then A, then B, m_before
    // stays null; saving again would keep A, which is about to be destroyed.
    if (!m_published) {
        m_before = slot;
        m_published = true;
    }
    // Published before the old one goes, so the slot never points at a destroyed object.
    slot = service.get();
    // The parameter now holds the old service and destroys it as the call ends.
    std::swap(m_service, service);
    return m_service.get();
}

template <typename Service> void AppServiceHost::Owned<Service>::withdraw() {
    auto& slot = AppServices::instance().*m_slot;
    // The slot is put back before the reset, and only if it still holds this object. A second call
    // finds m_published false and changes nothing.
    if (m_published && slot == m_service.get())
        slot = m_before;
    m_published = false;
    m_service.reset();
}

AppServiceHost::AppServiceHost()
    : m_deviceFacts(&AppServices::deviceFacts)
    , m_probe(&AppServices::probe)
    , m_connectivity(&AppServices::connectivity)
    , m_store(&AppServices::store)
    , m_credentials(&AppServices::credentials) {}

// Members go in reverse order of declaration: credentials first, device facts last.
AppServiceHost::~AppServiceHost() = default;

windowsfacts::WindowsFacts*
AppServiceHost::setDeviceFacts(std::unique_ptr<windowsfacts::WindowsFacts> service) {
    return m_deviceFacts.replace(std::move(service));
}

ReachabilityProbe* AppServiceHost::setProbe(std::unique_ptr<ReachabilityProbe> service) {
    return m_probe.replace(std::move(service));
}

ConnectivityMonitor* AppServiceHost::setConnectivity(std::unique_ptr<ConnectivityMonitor> service) {
    return m_connectivity.replace(std::move(service));
}

KeyValueStore* AppServiceHost::setStore(std::unique_ptr<KeyValueStore> service) {
    return m_store.replace(std::move(service));
}

CredentialStore* AppServiceHost::setCredentials(std::unique_ptr<CredentialStore> service) {
    return m_credentials.replace(std::move(service));
}

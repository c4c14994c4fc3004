#pragma once

#include "AppSettings.h"

#include <chrono>

class ReachabilityProbe;
class ConnectivityMonitor;
class KeyValueStore;
class CredentialStore;

// The outside things the app talks to, wired once by main and by each test. The classes
// that the screens make for each use (apiControllers, SharePrefence…) find them here.
// Owners keep the objects alive while they are registered.
struct AppServices {
    AppSettings settings;
    ReachabilityProbe* probe = nullptr;
    ConnectivityMonitor* connectivity = nullptr;
    KeyValueStore* store = nullptr;
    CredentialStore* credentials = nullptr;
    std::chrono::milliseconds requestTimeout{30000};

    static AppServices& instance();
};

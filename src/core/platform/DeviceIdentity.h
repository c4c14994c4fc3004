#pragma once

#include "core/Controllers/Result.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace windowsfacts {
class WindowsFacts;
}

// The description of this computer that every backend request carries. The member names
// are the JSON keys.
struct DeviceIdentity {
    QString computerName;
    QString deviceId;
    quint32 numberOfCores = 0;
    QString productName;
    quint32 productType = 0;
    QString registeredOwner;
    QString userName;
    quint32 buildNumber = 0;
    QString displayVersion;
    QString releaseId;
    QString buildLab;
    QString buildLabEx;

    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// The identity of this computer from the facts provider in AppServices: gathered on the
// first call of the run and then shared read-only. A failure, which names the Windows error
// code, keeps nothing, so the next call gathers again.
QCoro::Task<Result<DeviceIdentity>> getDeviceIdentity();

// One gathering from the given facts, bypassing the record of the run.
Result<DeviceIdentity> gatherDeviceIdentity(windowsfacts::WindowsFacts& facts);

// Forgets the record of the run, as a new run would start (for tests).
void resetDeviceIdentity();

// The facts provider of the system the app runs on: Win32 on Windows, elsewhere the
// system's own equivalents.
std::unique_ptr<windowsfacts::WindowsFacts> systemWindowsFacts();

/*
 * Collects the facts that describe this computer and keeps them for the rest of the run.
 * getDeviceIdentity() answers from the record when there is one; otherwise it takes the facts
 * provider from AppServices, passes it to gatherDeviceIdentity() and stores a successful result.
 * The gathering reads the registry first, then the processor count, the version and the names, and
 * stops at the first error it treats as fatal.
 */
#include "DeviceIdentity.h"

#include "core/AppServices.h"
#include "core/Diagnostics.h"
#include "core/platform/windows/WindowsFacts.h"

#ifdef _WIN32
#include "core/platform/windows/Win32WindowsFacts.h"
#else
#include "core/platform/PosixWindowsFacts.h"
#endif

#include <optional>

using namespace windowsfacts;

namespace {

const std::u16string currentVersionPath = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr quint32 firstWindows11Build = 22000;

// The record lives in a function-local static, so it is created on first use; empty means that
// nothing has been gathered yet.
std::optional<DeviceIdentity>& recordOfThisRun() {
    static std::optional<DeviceIdentity> record;
    return record;
}

QString toQString(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

Failure windowsFailure(const QString& what, ErrorCode code) {
    return Failure{QStringLiteral("device identity: %1 failed with Windows error %2").arg(what).arg(code)};
}

// A missing value, one that cannot be read and one of a non-string type all read as empty text.
QString readText(RegistryKey& key, const std::u16string& name) {
    const auto read = key.readValue(name);
    if (!read.ok())
        return {};
    const auto text = registryText(read.value);
    return text ? toQString(*text) : QString();
}

// Replaces every "10" in the name. With build 22631, "Windows 10 Pro" becomes "Windows 11 Pro";
// with build 19045 it stays as it is.
QString adjustedProductName(QString productName, quint32 buildNumber) {
    // Windows 11 still calls itself Windows 10 in the registry.
    if (buildNumber >= firstWindows11Build)
        productName.replace(QStringLiteral("10"), QStringLiteral("11"));
    return productName;
}

} // namespace

// Fails when the CurrentVersion key cannot be opened, or when the machine ID, computer name or
// user name gives an error. A single registry value that cannot be read only leaves its field
// empty.
Result<DeviceIdentity> gatherDeviceIdentity(WindowsFacts& facts) {
    DeviceIdentity identity;

    auto currentVersion = facts.openKey(currentVersionPath);
    if (!currentVersion.ok())
        return windowsFailure(QStringLiteral("opening the key %1").arg(toQString(currentVersionPath)),
                              currentVersion.error);
    identity.buildLab = readText(*currentVersion.value, u"BuildLab");
    identity.buildLabEx = readText(*currentVersion.value, u"BuildLabEx");
    identity.displayVersion = readText(*currentVersion.value, u"DisplayVersion");
    identity.productName = readText(*currentVersion.value, u"ProductName");
    identity.registeredOwner = readText(*currentVersion.value, u"RegisteredOwner");
    identity.releaseId = readText(*currentVersion.value, u"ReleaseId");

    // A missing key is not an error here: it comes back as ok with keyMissing set, and is logged
    // at the end.
    const auto machineId = readMachineId(facts);
    if (!machineId.ok())
        return windowsFailure(QStringLiteral("opening the key %1").arg(toQString(sqmClientKeyPath)),
                              machineId.error);
    identity.deviceId = toQString(machineId.value.text);

    identity.numberOfCores = facts.processorCount();
    const auto version = facts.rtlVersion();
    identity.buildNumber = version.buildNumber;
    identity.productType = version.productType;
    // Has to follow both the registry read and rtlVersion(), since it needs the name from one and
    // the build number from the other.
    identity.productName = adjustedProductName(identity.productName, identity.buildNumber);

    const auto computerName = facts.computerName();
    if (!computerName.ok())
        return windowsFailure(QStringLiteral("GetComputerNameExW"), computerName.error);
    identity.computerName = toQString(computerName.value);

    const auto userName = facts.userName();
    if (!userName.ok())
        return windowsFailure(QStringLiteral("GetUserNameW"), userName.error);
    identity.userName = toQString(userName.value);

    // Once per gathering that succeeds, which is once per run.
    if (machineId.value.keyMissing)
        diagnosticLine(
            QStringLiteral("Device identity: the registry key %1 is missing; the device ID is sent empty")
                .arg(toQString(sqmClientKeyPath)));
    return identity;
}

QCoro::Task<Result<DeviceIdentity>> getDeviceIdentity() {
    auto& record = recordOfThisRun();
    // A copy made here: QCoro 0.8 moves from a co_returned lvalue of another type than the
    // task's, which would empty the record of the run.
    if (record)
        co_return Result<DeviceIdentity>(*record);
    const auto facts = AppServices::requireDeviceFacts();
    // Without a provider there is nothing to gather; its cause is passed on with a prefix that
    // says what was being attempted.
    if (!facts)
        co_return Failure{QStringLiteral("device identity: ") + facts.cause()};
    auto gathered = gatherDeviceIdentity(*facts.value());
    // Only a success is stored, and as a copy, because gathered itself is still to be returned.
    if (gathered)
        record = *gathered;
    co_return gathered;
}

void resetDeviceIdentity() {
    recordOfThisRun().reset();
}

// Makes a new provider on each call, which the caller owns. The platform is chosen at compile
// time, matching the header included above.
std::unique_ptr<WindowsFacts> systemWindowsFacts() {
#ifdef _WIN32
    return std::make_unique<Win32WindowsFacts>();
#else
    return std::make_unique<PosixWindowsFacts>();
#endif
}

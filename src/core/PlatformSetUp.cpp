/*
 * Builds the list of start-up steps and runs them one after another, each answering an error text
 * or nothing. Building the list sets nothing up; the work happens when the runner calls each step.
 * The folder lookup passes its result to the store step through a shared string.
 */
#include "PlatformSetUp.h"

#include "AppServiceHost.h"
#include "Diagnostics.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/windows/WindowsFacts.h"

#include <QDir>
#include <QStandardPaths>

#include <memory>

void setUpPlatformServices(const QList<PlatformServiceSetUp>& services) {
    for (const auto& service : services) {
        if (const auto error = service.run()) {
            diagnosticLine(
                QStringLiteral("%1 could not be set up: %2. The application may not work as expected.")
                    .arg(service.name, *error));
        }
    }
}

QList<PlatformServiceSetUp> startUpPlatformServices(AppServiceHost& services) {
    // The store keeps its file in the folder that the lookup before it found.
    auto appDataFolder = std::make_shared<QString>();
    // These lambdas run after this function has returned, so the two folder steps share ownership
    // of the string. The services object is held by reference and must outlive the list.
    return {
        {QStringLiteral("Device information provider"),
         [&services]() -> std::optional<QString> {
             services.setDeviceFacts(systemWindowsFacts());
             return std::nullopt;
         }},
        {QStringLiteral("Application-data folder lookup"),
         [appDataFolder]() -> std::optional<QString> {
             *appDataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
             if (appDataFolder->isEmpty())
                 return QStringLiteral("no per-user application-data folder");
             return std::nullopt;
         }},
        {QStringLiteral("Key-value store"),
         [&services, appDataFolder]() -> std::optional<QString> {
             // A failed lookup does not stop the runner, so this step is still reached and has to
             // check the folder itself.
             if (appDataFolder->isEmpty())
                 return QStringLiteral("it has no folder to keep its file in");
             services.setStore(std::make_unique<KeyValueStore>(
                 QDir(*appDataFolder).filePath(QStringLiteral("store.json"))));
             return std::nullopt;
         }},
    };
}

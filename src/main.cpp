#include "AppServices.h"
#include "Components/Fonts.h"
#include "DataSave/CredentialStore.h"
#include "DataSave/KeyValueStore.h"
#include "Diagnostics.h"
#include "MainWindow.h"
#include "PlatformSetUp.h"
#include "Screens/Splash.h"
#include "platform/ConnectivityMonitor.h"
#include "platform/DeviceIdentity.h"
#include "platform/FirstFrameMarker.h"
#include "platform/ReachabilityProbe.h"
#include "platform/SingleInstance.h"
#include "platform/WebControl.h"
#include "platform/windows/WindowsFacts.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <memory>

int main(int argc, char* argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setApplicationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Before anything starts the browser engine, which reads its process settings once.
    configureWebEngineProcess();
    // The link to the UI engine comes before any platform service.
    QApplication app(engineSafeArguments(argc, argv), argv);
    loadAppFonts();

    auto& services = AppServices::instance();
    services.settings = AppSettings::fromBuild();

    std::unique_ptr<windowsfacts::WindowsFacts> deviceFacts;
    QString appDataFolder;
    std::unique_ptr<KeyValueStore> store;
    setUpPlatformServices({
        {QStringLiteral("Device information provider"),
         [&]() -> std::optional<QString> {
             deviceFacts = systemWindowsFacts();
             services.deviceFacts = deviceFacts.get();
             return std::nullopt;
         }},
        {QStringLiteral("Application-data folder lookup"),
         [&]() -> std::optional<QString> {
             appDataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
             if (appDataFolder.isEmpty())
                 return QStringLiteral("no per-user application-data folder");
             return std::nullopt;
         }},
        {QStringLiteral("Key-value store"),
         [&]() -> std::optional<QString> {
             if (appDataFolder.isEmpty())
                 return QStringLiteral("it has no folder to keep its file in");
             store =
                 std::make_unique<KeyValueStore>(QDir(appDataFolder).filePath(QStringLiteral("store.json")));
             return std::nullopt;
         }},
    });

    // One copy at a time: a later start brings the running copy's window forward and ends here.
    SingleInstance instance(appDataFolder);
    switch (instance.claim()) {
    case SingleInstance::Claim::HandedOver:
        return 0;
    case SingleInstance::Claim::NoAnswer:
        diagnosticLine(
            QStringLiteral("Merchant Desk is already running but did not answer; this start ends"));
        return 1;
    case SingleInstance::Claim::Primary:
    case SingleInstance::Claim::Unguarded:
        break;
    }

    ReachabilityProbe probe(services.settings.reachabilityProbeAddresses);
    ConnectivityMonitor connectivity;
    connectivity.followSystem();
    KeychainCredentialStore credentials;
    services.probe = &probe;
    services.connectivity = &connectivity;
    services.store = store.get();
    services.credentials = &credentials;

    // Start-up benchmarks only: the moment the first screens are first drawn.
    if (qEnvironmentVariableIsSet("MD_BENCH_FIRST_FRAME"))
        markFirstFrames({QStringLiteral("Splash"), QStringLiteral("merchantForm")});

    MainWindow::applyRootSettings();
    auto* window = MainWindow::start(new Splash);
    QObject::connect(&instance, &SingleInstance::activationRequested, window, &MainWindow::bringToFront);
    return app.exec();
}

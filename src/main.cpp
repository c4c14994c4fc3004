#include "AppServiceHost.h"
#include "Components/Fonts.h"
#include "DataSave/CredentialStore.h"
#include "Diagnostics.h"
#include "MainWindow.h"
#include "PlatformSetUp.h"
#include "Screens/Splash.h"
#include "platform/AfterFirstFrame.h"
#include "platform/ConnectivityMonitor.h"
#include "platform/EngineWarmUp.h"
#include "platform/FirstFrameMarker.h"
#include "platform/ReachabilityProbe.h"
#include "platform/SingleInstance.h"
#include "platform/WebControl.h"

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

    auto& settings = AppServices::instance().settings;
    settings = AppSettings::fromBuild();
    AppServiceHost services;
    setUpPlatformServices(startUpPlatformServices(services));

    // One copy at a time: a later start brings the running copy's window forward and ends here.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    SingleInstance instance(appData);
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
    services.setProbe(std::make_unique<ReachabilityProbe>(settings.reachabilityProbeAddresses));
    auto* connectivity = services.setConnectivity(std::make_unique<ConnectivityMonitor>());
    services.setCredentials(std::make_unique<KeychainCredentialStore>());

    // Start-up benchmarks only: the moment the first screens are first drawn.
    if (qEnvironmentVariableIsSet("MD_BENCH_FIRST_FRAME"))
        markFirstFrames(
            {QStringLiteral("Splash"), QStringLiteral("merchantForm"), QStringLiteral("UserProfiles")});

    EngineWarmUp::instance().setEnabled(!qEnvironmentVariableIsSet("MD_NO_ENGINE_WARMUP"));
    MainWindow::applyRootSettings();
    auto* window = MainWindow::start(new Splash, QDir(appData).filePath(QStringLiteral("window.json")));
    QObject::connect(&instance, &SingleInstance::activationRequested, window, &MainWindow::bringToFront);
    // Loading the system's connectivity backend (a plugin and a first question over D-Bus or
    // COM, 6 to 18 ms here) waits for the first frame: only the dashboard listens, and it
    // comes later.
    runAfterFirstFrame(window, [connectivity] { connectivity->followSystem(); });
    return app.exec();
}

#include "BuildInfo.h"
#include "core/AppServiceHost.h"
#include "core/ComputerSettings.h"
#include "core/CrashReports.h"
#include "core/DataSave/CredentialStore.h"
#include "core/DiagnosticLog.h"
#include "core/Diagnostics.h"
#include "core/PlatformSetUp.h"
#include "core/UpdateChecker.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/NetworkCredentials.h"
#include "core/platform/ProxySettings.h"
#include "core/platform/ReachabilityProbe.h"
#include "core/platform/SingleInstance.h"
#include "core/platform/StartWithComputer.h"
#include "ui/AppTray.h"
#include "ui/Components/AppLogo.h"
#include "ui/Components/CrashNotice.h"
#include "ui/Components/CredentialsDialog.h"
#include "ui/Components/Fonts.h"
#include "ui/Components/UpdatePrompt.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/Splash.h"
#include "ui/platform/AfterFirstFrame.h"
#include "ui/platform/BenchFirstCard.h"
#include "ui/platform/EngineProcess.h"
#include "ui/platform/EngineWarmUp.h"
#include "ui/platform/FirstFrameMarker.h"
#include "ui/platform/FirstScreen.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

#include <memory>

int main(int argc, char* argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setApplicationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Before anything starts the browser engine, which reads its process settings once, and
    // takes its proxy from Qt Network's.
    proxysettings::followSystem();
    configureWebEngineProcess();
    // The one argument of ours (the start with the computer), read before the engine's guard
    // drops every argument.
    const bool inBackground = startwithcomputer::startsHidden(argc, argv);
    // The link to the UI engine comes before any platform service.
    QApplication app(engineSafeArguments(argc, argv), argv);
    // The Splash's logo is decoded meanwhile, on the machine's other core. Not while the
    // application object is being made: started before it, the two hung.
    const AppLogoLoad logo;
    // What the last run left: a crash report no notice has shown yet, and the log's last
    // lines before this run adds its own.
    const QString crashes = crashreports::defaultFolder();
    const auto lastCrash = crashreports::unnoticed(crashes);
    const QStringList linesBeforeCrash =
        lastCrash ? diagnosticlog::lastLines(diagnosticlog::defaultFolder(), 200) : QStringList();
    // As soon as the application-data folder is known: the lines of the platform services'
    // start-up belong in it.
    diagnosticlog::start(diagnosticlog::defaultFolder());
    crashreports::install(crashes);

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
    if (lastCrash) {
        diagnosticLine(
            QStringLiteral("The last run ended in a crash: %1").arg(QFileInfo(*lastCrash).fileName()));
        crashreports::markNoticed(crashes);
    }
    crashreports::keepNewest(crashes);
    services.setProbe(std::make_unique<ReachabilityProbe>(settings.reachabilityProbeAddresses));
    auto* connectivity = services.setConnectivity(std::make_unique<ConnectivityMonitor>());
    services.setCredentials(std::make_unique<KeychainCredentialStore>());
    NetworkCredentials::instance().setPrompt(&CredentialsDialog::ask);

    // Start-up benchmarks only: the moment the first screens are first drawn.
    if (qEnvironmentVariableIsSet("MD_BENCH_FIRST_FRAME"))
        markFirstFrames(
            {QStringLiteral("Splash"), QStringLiteral("merchantForm"), QStringLiteral("UserProfiles")});
    // And a returning merchant's way to work: the first card clicked once shown, to its
    // dashboard loaded.
    if (qEnvironmentVariableIsSet("MD_BENCH_OPEN_FIRST_CARD"))
        openFirstCardOnceShown();

    // What the way to the merchant's first screen (login or profiles) does not wait for comes
    // once it has settled: the system's connectivity backend, which only the dashboard listens
    // to (it loads at the dashboard's subscription if that comes first), the window icon, and
    // the browser engine's warm-up, so that Submit or a card click only makes the view.
    connectivity->followSystemWhenSubscribed();
    auto& firstScreen = FirstScreen::instance();
    QObject::connect(&firstScreen, &FirstScreen::settled, connectivity, &ConnectivityMonitor::followSystem);
    QObject::connect(&firstScreen, &FirstScreen::settled, &MainWindow::loadAppIconInBackground);
    if (!qEnvironmentVariableIsSet("MD_NO_ENGINE_WARMUP"))
        QObject::connect(&firstScreen, &FirstScreen::settled, &EngineWarmUp::instance(),
                         &EngineWarmUp::start);
    // The update feed is asked once the merchant's first screen has settled, then daily.
    UpdateChecker updateChecker;
    QObject::connect(&firstScreen, &FirstScreen::settled, &updateChecker, [&updateChecker, &settings] {
        updateChecker.start(settings.updateFeedUrl, QString::fromLatin1(BuildInfo::version));
    });
    MainWindow::applyRootSettings(MainWindow::IconLoad::Later);
    // Started with the computer, the window stays in the tray until the merchant opens it,
    // unless the desktop has no tray to open it from.
    const bool hidden = inBackground && AppTray::systemTrayAvailable();
    auto* window = MainWindow::start(new Splash, QDir(appData).filePath(QStringLiteral("window.json")),
                                     hidden ? MainWindow::Visibility::Hidden : MainWindow::Visibility::Shown);
    ComputerSettings computerSettings(ComputerSettings::defaultFile());
    AppTray tray(window, &computerSettings);
    if (inBackground)
        tray.startHidden();
    UpdatePrompt::instance().follow(&updateChecker, settings.updatePublicKey, window, &computerSettings);
    tray.addEntryAboveQuit(UpdatePrompt::instance().makeEntry(tray.menu()));
    // The installer waits for this program's lock, which goes with the process: it ends as the
    // tray's Quit ends it, so that a window kept for the background does not hold it.
    QObject::connect(&UpdatePrompt::instance(), &UpdatePrompt::handedOver, &tray, &AppTray::quit,
                     Qt::QueuedConnection);
    // The Splash shows no text: the fonts load while its first frame is on its way.
    const AppFontLoad fonts;
    // Over the merchant's first screen, once it has settled: the Splash moves on by itself.
    if (lastCrash)
        QObject::connect(&firstScreen, &FirstScreen::settled, window,
                         [window, report = *lastCrash, linesBeforeCrash] {
                             showCrashNotice(window->pages()->topScreen(), report, linesBeforeCrash);
                         });
#ifdef MD_DEV_CRASH_HOOK
    // Development builds only: the crash-report tests crash the real program this way.
    if (qEnvironmentVariableIsSet("MD_DEV_CRASH_AFTER_START"))
        QObject::connect(&firstScreen, &FirstScreen::settled, [] {
            diagnosticLine(QStringLiteral("Crashing on purpose (MD_DEV_CRASH_AFTER_START)"));
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        });
#endif
    QObject::connect(&instance, &SingleInstance::activationRequested, &tray, &AppTray::open);
    return app.exec();
}

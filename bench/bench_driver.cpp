// Runs the application's real screens, with the real browser engine, in the state a
// benchmark asks for, and reports on stdout when that state is reached:
//
//   md-bench-driver signin        the login screen, filled in; "go" on stdin submits it and
//                                 "signed-in <ns>" follows once the dashboard page has loaded
//   md-bench-driver card          the profiles screen, its three profiles shown; "go" clicks
//                                 the first card and "opened <ns>" follows once its dashboard
//                                 page has loaded
//   md-bench-driver dashboard     the dashboard on the sign-in link; "ready" once loaded
//   md-bench-driver profiles      the profiles screen with three saved profiles; "ready"
//   md-bench-driver noconnection  the no-connection screen, its animation running; "ready"
//   md-bench-driver toast         the login screen with an error toast up; "ready"
//   md-bench-driver grid          the profiles screen, its list loaded; "ready"; "go" loads the
//                                 list again and says "painted <ns>" once the grid has painted
//                                 it; "scroll" scrolls it to the end as bench::scrollToEnd says
//   md-bench-driver counter       a day at the counter (bench::runCounter): the profiles screen
//                                 with twenty profiles; each dashboard opened by a click on its
//                                 card, and left with the dashboard's Home (back to the profiles
//                                 screen)
//   md-bench-driver composition   says "composition software" or "composition hardware": how
//                                 the app would have the browser engine compose here
//
// The services are the application's own except the credential store, which keeps the
// secrets in memory: the benchmarks run without a keyring. In signin and card, as in the app,
// the first screen warms the browser engine up (EngineWarmUp) unless MD_NO_ENGINE_WARMUP is set; "ready"
// comes only once that is over, as a merchant takes longer than that to type or pick.
#include "BenchSupport.h"
#include "core/AppServiceHost.h"
#include "core/Controllers/TextControllers.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/DataSave/MemoryCredentialStore.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/ReachabilityProbe.h"
#include "core/platform/windows/WindowsFacts.h"
#include "ui/Components/Fonts.h"
#include "ui/Components/ProfileGrid.h"
#include "ui/Components/Toast.h"
#include "ui/MainWindow.h"
#include "ui/Screens/Form.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/NoConnection.h"
#include "ui/Screens/UsersProfiles.h"
#include "ui/platform/BenchFirstCard.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineProcess.h"
#include "ui/platform/EngineWarmUp.h"
#include "ui/platform/FirstScreen.h"
#include "webcontrol/WebControl.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Says "ready" after settle, and not before the engine's warm-up is over and whatever else
// the app makes ready meanwhile (readyToo) is.
void readyAfterWarmUp(
    std::chrono::milliseconds settle, std::function<bool()> readyToo = [] { return true; }) {
    const auto sayOnceReady = [readyToo] {
        auto* poll = new QTimer(qApp);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, readyToo] {
            // Nothing is made ready without the engine's start.
            if (EngineWarmUp::instance().state() == EngineWarmUp::State::Prepared && !readyToo())
                return;
            poll->deleteLater();
            bench::say(QStringLiteral("ready"));
        });
        poll->start();
    };
    QTimer::singleShot(settle, [sayOnceReady] {
        auto& warmUp = EngineWarmUp::instance();
        if (warmUp.state() != EngineWarmUp::State::Running) {
            sayOnceReady();
            return;
        }
        QObject::connect(&warmUp, &EngineWarmUp::finished, &warmUp, sayOnceReady, Qt::SingleShotConnection);
    });
}

// Opens profile i's dashboard as the merchant does: back to the profiles screen with the
// dashboard's Home if one is open, then, once the screen shows its cards, a click on card i
// (scrolled into view first), and loaded with the dashboard's web view once its page has loaded.
void openProfileDashboard(MainWindow* window, int i, std::function<void(QWidget* view)> loaded) {
    if (auto* page = window->findChild<homePage*>())
        page->state()->home();
    auto* poll = new QTimer(window);
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, window, [poll, window, i, loaded] {
        // The dashboard being left may still be found until it is deleted.
        if (window->findChild<homePage*>())
            return;
        auto* grid = window->findChild<ProfileGrid*>();
        if (!grid || grid->count() < i || !grid->isVisible())
            return;
        poll->deleteLater();
        grid->scrollTo(grid->model()->index(i - 1, 0));
        whenDashboardLoaded(window, [window, loaded] {
            auto* page = window->findChild<homePage*>();
            auto* view = page ? bench::webViewIn(page) : nullptr;
            if (!view) {
                std::fprintf(stderr, "md-bench-driver: the dashboard has no web view\n");
                QApplication::exit(1);
                return;
            }
            loaded(view);
        });
        clickCard(grid, i - 1);
    });
    poll->start();
}

// The profiles screen for the long-list figures: the list as the backend has it when the
// screen opens, then again on "go".
void runProfileGridBench(MainWindow* window, UserProfiles* screen) {
    QObject::connect(
        screen->state(), &UserProfilesState::profilesChanged, window,
        [] { bench::say(QStringLiteral("ready")); }, Qt::SingleShotConnection);
    bench::listen([window, screen](const QString& command) {
        auto* grid = window->findChild<ProfileGrid*>();
        if (!grid) {
            std::fprintf(stderr, "md-bench-driver: the profiles screen has no ProfileGrid\n");
            QApplication::exit(1);
            return;
        }
        if (command == u"go") {
            const auto start = bench::nowNs();
            bench::afterPaint(
                grid->viewport(), [grid] { return grid->count() > 0; },
                [start] { bench::say(QStringLiteral("painted %1").arg(bench::nowNs() - start)); });
            screen->state()->usersProfiles();
        } else if (command == u"scroll") {
            bench::scrollToEnd(grid);
        }
    });
}

} // namespace

int main(int argc, char* argv[]) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QCoreApplication::setOrganizationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setApplicationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    configureWebEngineProcess();
    // The choice the bare views of the benchmark are given too.
    if (mode == u"composition") {
        bench::say(QStringLiteral("composition %1").arg(composesInSoftware() ? u"software" : u"hardware"));
        return 0;
    }
    QApplication app(argc, argv);
    loadAppFonts();

    auto& settings = AppServices::instance().settings;
    settings = AppSettings::fromBuild();
    QTemporaryDir data;
    AppServiceHost services;
    services.setDeviceFacts(systemWindowsFacts());
    services.setStore(
        std::make_unique<KeyValueStore>(QDir(data.path()).filePath(QStringLiteral("store.json"))));
    services.setCredentials(std::make_unique<MemoryCredentialStore>());
    services.setProbe(std::make_unique<ReachabilityProbe>(settings.reachabilityProbeAddresses));
    services.setConnectivity(std::make_unique<ConnectivityMonitor>())->followSystem();
    // Only where a dashboard follows: elsewhere the started engine would count in the memory.
    if ((mode == u"signin" || mode == u"card" || mode == u"counter") &&
        !qEnvironmentVariableIsSet("MD_NO_ENGINE_WARMUP"))
        QObject::connect(&FirstScreen::instance(), &FirstScreen::settled, &EngineWarmUp::instance(),
                         &EngineWarmUp::start);
    MainWindow::applyRootSettings();

    const auto link = settings.dashboardBaseUrl + QStringLiteral("/desktoplogin?lc-bench");
    const auto settle = std::chrono::milliseconds(1000);
    QPointer<MainWindow> window;

    if (mode == u"signin") {
        auto* form = new merchantForm;
        window = MainWindow::start(form);
        TextControllers::merchantID().setText(QStringLiteral("bench-dashboard"));
        TextControllers::merchantKey().setText(QStringLiteral("bench-key"));
        TextControllers::contentKey().setText(QStringLiteral("bench-content"));
        TextControllers::mobile().setText(QStringLiteral("5550100"));
        bench::listen([window, form](const QString& command) {
            if (command != u"go" || !window)
                return;
            const auto start = bench::nowNs();
            whenDashboardLoaded(
                window, [start] { bench::say(QStringLiteral("signed-in %1").arg(bench::nowNs() - start)); });
            form->state()->end();
        });
        // A merchant takes longer to type than the app takes to make the dashboard's page ready.
        readyAfterWarmUp(settle, [] { return BrowserEngine::hasPreparedSignInControl(); });
    } else if (mode == u"dashboard") {
        window = MainWindow::start(new homePage(link));
        bench::listen();
        whenDashboardLoaded(window, [] { bench::say(QStringLiteral("ready")); });
    } else if (mode == u"card") {
        auto* screen = new UserProfiles;
        window = MainWindow::start(screen);
        // A merchant takes longer to pick a card than the app takes to make the first one's
        // dashboard ready.
        QObject::connect(
            screen->state(), &UserProfilesState::profilesChanged, window,
            [settle, link = settings.dashboardBaseUrl + QStringLiteral("/desktoplogin?lc-bench-1")] {
                readyAfterWarmUp(settle, [link] { return BrowserEngine::hasPreparedFor(link); });
            },
            Qt::SingleShotConnection);
        bench::listen([window](const QString& command) {
            auto* grid = window ? window->findChild<ProfileGrid*>() : nullptr;
            if (command != u"go" || !grid)
                return;
            const auto start = bench::nowNs();
            whenDashboardLoaded(
                window, [start] { bench::say(QStringLiteral("opened %1").arg(bench::nowNs() - start)); });
            clickCard(grid, 0);
        });
    } else if (mode == u"profiles" || mode == u"noconnection") {
        window = MainWindow::start(mode == u"profiles" ? static_cast<QWidget*>(new UserProfiles)
                                                       : static_cast<QWidget*>(new NoConnection));
        bench::listen();
        QTimer::singleShot(settle, [] { bench::say(QStringLiteral("ready")); });
    } else if (mode == u"toast") {
        auto* form = new merchantForm;
        window = MainWindow::start(form);
        bench::listen();
        Toast::setLifeTime(std::chrono::hours(1));
        QTimer::singleShot(settle, [form] {
            Toast::ToastError(QStringLiteral("Enter Merchant ID"), form);
            bench::say(QStringLiteral("ready"));
        });
    } else if (mode == u"counter") {
        window = MainWindow::start(new UserProfiles);
        bench::runCounter(20, 5, [window](int i, std::function<void(QWidget*)> loaded) {
            if (window)
                openProfileDashboard(window, i, std::move(loaded));
        });
    } else if (mode == u"grid") {
        auto* screen = new UserProfiles;
        window = MainWindow::start(screen);
        runProfileGridBench(window, screen);
    } else {
        std::fprintf(
            stderr,
            "usage: md-bench-driver signin|card|dashboard|profiles|noconnection|toast|grid|counter\n");
        return 2;
    }
    return app.exec();
}

// Runs the application's real screens, with the real browser engine, in the state a
// benchmark asks for, and reports on stdout when that state is reached:
//
//   md-bench-driver signin        the login screen, filled in; "go" on stdin submits it and
//                                 "signed-in <ns>" follows once the dashboard page has loaded
//   md-bench-driver dashboard     the dashboard on the sign-in link; "ready" once loaded
//   md-bench-driver profiles      the profiles screen with three saved profiles; "ready"
//   md-bench-driver noconnection  the no-connection screen, its animation running; "ready"
//   md-bench-driver toast         the login screen with an error toast up; "ready"
//
// The services are the application's own except the credential store, which keeps the
// secrets in memory: the benchmarks run without a keyring.
#include "AppServiceHost.h"
#include "BenchSupport.h"
#include "Components/Fonts.h"
#include "Components/Toast.h"
#include "Controllers/TextControllers.h"
#include "DataSave/KeyValueStore.h"
#include "DataSave/MemoryCredentialStore.h"
#include "MainWindow.h"
#include "Screens/Form.h"
#include "Screens/HomePage.h"
#include "Screens/NoConnection.h"
#include "Screens/UsersProfiles.h"
#include "platform/ConnectivityMonitor.h"
#include "platform/DeviceIdentity.h"
#include "platform/ReachabilityProbe.h"
#include "platform/WebControl.h"
#include "platform/windows/WindowsFacts.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Reports once the dashboard in window has finished its first navigation.
void whenDashboardLoaded(QWidget* window, std::function<void()> done) {
    auto* poll = new QTimer(window);
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, window, [poll, window, done] {
        auto* page = window->findChild<homePage*>();
        if (!page || !page->state()->webController)
            return;
        poll->deleteLater();
        auto* control = page->state()->webController.get();
        if (page->state()->loadingState() == WebControl::LoadingState::NavigationCompleted) {
            done();
            return;
        }
        auto fired = std::make_shared<bool>(false);
        QObject::connect(control, &WebControl::loadingStateChanged, window,
                         [done, fired](WebControl::LoadingState state) {
                             if (state == WebControl::LoadingState::NavigationCompleted && !*fired) {
                                 *fired = true;
                                 done();
                             }
                         });
    });
    poll->start();
}

} // namespace

int main(int argc, char* argv[]) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QCoreApplication::setOrganizationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setApplicationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    configureWebEngineProcess();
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
        QTimer::singleShot(settle, [] { bench::say(QStringLiteral("ready")); });
    } else if (mode == u"dashboard") {
        window = MainWindow::start(new homePage(link));
        bench::listen();
        whenDashboardLoaded(window, [] { bench::say(QStringLiteral("ready")); });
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
    } else {
        std::fprintf(stderr, "usage: md-bench-driver signin|dashboard|profiles|noconnection|toast\n");
        return 2;
    }
    return app.exec();
}

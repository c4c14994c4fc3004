// Renders the dashboard into the folder given (docs/dashboard when none is): on the demo
// backend's sign-in page, while a slow page loads, and while the browser is being set up.
// Runs only against a backend on this computer.

#include "browser/WebEngineControl.h"
#include "core/AppServices.h"
#include "ui/Components/Fonts.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/HomePage.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <functional>

namespace {

// Lets events run until done() or the time is up; answers done().
bool settleUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

bool save(QWidget* window, const QDir& folder, const QString& name) {
    const auto path = folder.filePath(name + QStringLiteral(".png"));
    const bool ok = window->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << Qt::endl;
    return ok;
}

bool onThisComputer(const QString& address) {
    const auto host = QUrl(address).host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", MD_ENGINE_FLAGS);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    configureWebEngineProcess();
    QApplication app(argc, argv);
    loadAppFonts();
    MainWindow::applyRootSettings();
    auto& settings = AppServices::instance().settings;
    settings = AppSettings::fromBuild();
    const QString site = settings.dashboardBaseUrl;
    if (!onThisComputer(site)) {
        QTextStream(stderr) << "render-dashboard: " << site
                            << " is not on this computer; build the demo preset" << Qt::endl;
        return 2;
    }

    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/dashboard"));
    if (!QDir().mkpath(folder.path()))
        return 1;
    // Web data of its own, gone afterwards.
    QTemporaryDir webData;
    BrowserEngine::setFactory([&webData]() -> std::unique_ptr<WebControl> {
        return std::make_unique<WebEngineControl>(webData.path());
    });

    MainWindow window;
    window.show();
    bool ok = true;

    // As soon as it is made, before its browser is ready.
    auto* settingUp = new homePage(site + QStringLiteral("/desktoplogin?demo"));
    window.pages()->push(settingUp);
    settleUntil([&] { return settingUp->progressIndicator()->isVisible(); }, 5000);
    ok = save(&window, folder, QStringLiteral("dashboard-setup")) && ok;

    const auto loaded = [](homePage* screen) {
        return screen->state()->loadingState() == WebControl::LoadingState::NavigationCompleted;
    };
    if (!settleUntil([&] { return loaded(settingUp); }, 20000)) {
        QTextStream(stderr) << "render-dashboard: " << site << " did not load; is the demo backend running?"
                            << Qt::endl;
        return 1;
    }
    settleUntil([] { return false; }, 1000);
    ok = save(&window, folder, QStringLiteral("dashboard")) && ok;

    auto* slow = new homePage(site + QStringLiteral("/slow"));
    window.pages()->push(slow);
    settleUntil([&] { return slow->loadingBar() && slow->loadingBar()->isVisible(); }, 20000);
    settleUntil([] { return false; }, 300);
    ok = save(&window, folder, QStringLiteral("dashboard-loading")) && ok;
    return ok ? 0 : 1;
}

// The browser engine's warm-up on the first screen, with the engine's library in reach (the
// program links it) and, built with MD_ENGINE_UNLOADABLE, out of reach (the program links
// only the screens and nothing named md_browser lies beside it).
#include "TestSupport.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/Form.h"
#include "ui/Screens/HomePage.h"
#include "ui/platform/EngineProcess.h"
#include "ui/platform/EngineWarmUp.h"
#include "ui/platform/FirstScreen.h"
#include "webcontrol/WebControl.h"

#ifndef MD_ENGINE_UNLOADABLE
#include "LoopbackSite.h"
#include "browser/WebEngineControl.h"
#endif

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace testsupport;

namespace {

// Records the warm-up's state when the watched widget paints for the first time.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    std::optional<EngineWarmUp::State> stateAtFirstPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !stateAtFirstPaint)
            stateAtFirstPaint = EngineWarmUp::instance().state();
        return false;
    }
};

Route* topDialog(const PageStack* stack) {
    auto* top = stack->top();
    return top && top->kind() == Route::Kind::Dialog ? top : nullptr;
}

} // namespace

class TestEngineWarmUp : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<MainWindow> m_window;
    QPointer<merchantForm> m_form;

    // The login screen with the warm-up over, as startsAfterTheFirstFrame leaves it: made here
    // when that test has not run first (a test run on its own).
    bool loginScreenWarmedUp() {
        if (m_window)
            return true;
        auto& warmUp = EngineWarmUp::instance();
        connect(&FirstScreen::instance(), &FirstScreen::settled, &warmUp, &EngineWarmUp::start,
                Qt::UniqueConnection);
        QSignalSpy finished(&warmUp, &EngineWarmUp::finished);
        m_window = std::make_unique<MainWindow>();
        m_form = new merchantForm;
        m_window->pages()->push(m_form);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get()) && (finished.wait(30000) || !finished.isEmpty());
    }

private slots:
    void initTestCase() {
        m_services = std::make_unique<TestServices>();
        QCOMPARE(EngineWarmUp::instance().state(), EngineWarmUp::State::Off);
    }

    void cleanupTestCase() {
        m_window.reset();
        m_services.reset();
    }

    // The login screen's first frame goes out before any of the engine is touched; the
    // warm-up follows without a page or anything the merchant sees.
    void startsAfterTheFirstFrame() {
        auto& warmUp = EngineWarmUp::instance();
        // As the program has it: the warm-up listens for the first screen to settle.
        connect(&FirstScreen::instance(), &FirstScreen::settled, &warmUp, &EngineWarmUp::start);
        QSignalSpy finished(&warmUp, &EngineWarmUp::finished);
        DiagnosticCapture diagnostics;
        m_window = std::make_unique<MainWindow>();
        m_form = new merchantForm;
        FirstPaintWatch watch(m_form);
        m_window->pages()->push(m_form);
        // Made but not yet drawn: the screen is not on a shown window.
        QTest::qWait(100);
        QCOMPARE(warmUp.state(), EngineWarmUp::State::Off);

        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(watch.stateAtFirstPaint.has_value());
        QVERIFY(*watch.stateAtFirstPaint != EngineWarmUp::State::Prepared &&
                *watch.stateAtFirstPaint != EngineWarmUp::State::Failed);
        // While the merchant types, the engine's start, which holds the UI thread, waits: it may
        // come only once no key has come for the quiet span. A busy machine can stall this loop
        // that long; from then on the start is rightful and the typing ends.
        QElapsedTimer typing;
        QElapsedTimer sinceKey;
        typing.start();
        while (typing.elapsed() < 2 * EngineWarmUp::quietSpan.count()) {
            QTest::keyClick(m_form, Qt::Key_A);
            sinceKey.start();
            QTest::qWait(EngineWarmUp::quietSpan.count() / 4);
            if (sinceKey.elapsed() >= EngineWarmUp::quietSpan.count())
                break;
            QVERIFY(finished.isEmpty());
        }
        QVERIFY(finished.wait(30000) || !finished.isEmpty());
#ifdef MD_ENGINE_UNLOADABLE
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(warmUp.state(), EngineWarmUp::State::Failed);
#else
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(warmUp.state(), EngineWarmUp::State::Prepared);
#endif
        // Nothing shows for it, not even a diagnostic line: the login screen is still on top,
        // alone.
        QVERIFY2(diagnostics.lines().isEmpty(), qPrintable(diagnostics.lines().join(u'\n')));
        QCOMPARE(m_window->pages()->top()->content(), m_form.data());
        QVERIFY(!topDialog(m_window->pages()));

        // Once per run: a later screen starts nothing more.
        MainWindow other;
        other.pages()->push(new merchantForm);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
    }

#ifdef MD_ENGINE_UNLOADABLE
    // As without the warm-up: the dashboard says why it has no browser.
    void dashboardAfterAFailedWarmUpShowsTheError() {
        QVERIFY(loginScreenWarmedUp());
        DiagnosticCapture diagnostics;
        m_window->pages()->push(new homePage(m_services->settings().dashboardBaseUrl + "/desktoplogin?lc-1"));
        QTRY_VERIFY(topDialog(m_window->pages()));
        auto* dialog = topDialog(m_window->pages());
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Error"));
        auto* code = dialog->findChild<QLabel*>(QStringLiteral("errorCode"));
        QVERIFY(code);
        QCOMPARE(code->text(), QStringLiteral("Code: WebEngineUnavailable"));
        QVERIFY(diagnostics.contains(QStringLiteral("The browser engine could not be loaded")));
    }
#else
    // The prepared engine serves the first dashboard: its page loads.
    void dashboardAfterTheWarmUpLoads() {
        QVERIFY(loginScreenWarmedUp());
        LoopbackSite site([](const QString&, int) { return QStringLiteral("<p>Dashboard</p>"); });
        m_services->settings().dashboardBaseUrl = site.url({});
        QPointer<homePage> screen = new homePage(site.url("/desktoplogin?lc-1"));
        m_window->pages()->push(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen && screen->state()->loadingState() ==
                                               WebControl::LoadingState::NavigationCompleted,
                                 15000);
        QCOMPARE(site.hits("/desktoplogin"), 1);
        QVERIFY(qobject_cast<WebEngineControl*>(screen->state()->webControl()));
        QVERIFY(!topDialog(m_window->pages()));
        m_window.reset();
        // Let the dashboard's page go before its profile.
        QTest::qWait(100);
    }
#endif
};

#ifdef MD_ENGINE_UNLOADABLE
int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    configureWebEngineProcess();
    QApplication app(argc, argv);
    MainWindow::applyRootSettings();
    TestEngineWarmUp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#else
#include "BrowserTestMain.h"
MD_BROWSER_TEST_MAIN(TestEngineWarmUp)
#endif

#include "tst_enginewarmup.moc"

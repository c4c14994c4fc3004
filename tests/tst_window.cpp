#include "Controllers/PageStack.h"
#include "MainWindow.h"
#include "PlatformSetUp.h"
#include "Screens/Splash.h"
#include "TestSupport.h"
#include "platform/WindowManager.h"

#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace testsupport;

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void windowStaysWithinItsLimits() {
        TestServices services({refusingTarget()});
        auto* window = MainWindow::start(new Splash);
        std::unique_ptr<MainWindow> owner(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        const qreal ratio = window->devicePixelRatioF();
        const qreal expected =
            qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
        QCOMPARE(ratio, expected);
        QCOMPARE(window->minimumSize(), QSize(1150, 600));
        QCOMPARE(window->maximumSize(), QSize(1900, 1000));
        // What the native window gets, in physical pixels (1725 × 900 at 150 %).
        QCOMPARE(window->minimumSize() * ratio, QSize(1150, 600) * expected);
        QCOMPARE(window->windowHandle()->minimumSize() * ratio, QSize(1150, 600) * expected);

        window->resize(200, 100);
        QCOMPARE(window->size(), QSize(1150, 600));
        window->resize(4000, 3000);
        QCOMPARE(window->size(), QSize(1900, 1000));
        QCOMPARE(window->windowTitle(), QString());
    }

    // Offscreen displays here are 800 × 600, below the minimum, or 2560 × 1440, above the
    // maximum (tst_window_large_display).
    void fullScreenCoversTheDisplayWhateverTheLimits() {
        TestServices services({refusingTarget()});
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRect display = window->screen()->geometry();
        QVERIFY(display.width() < 1150 || display.width() > 1900);
        auto* manager = window->windowManager();

        manager->setFullScreen(true);
        QTRY_VERIFY(window->isFullScreen());
        QTRY_COMPARE(window->geometry(), display);
        // The offscreen platform ignores the limits in full screen; Windows enforces them.
        QVERIFY(window->minimumWidth() <= display.width() && window->minimumHeight() <= display.height());
        QVERIFY(window->maximumWidth() >= display.width() && window->maximumHeight() >= display.height());
        // A limit asked for meanwhile waits for the end of full screen.
        manager->setMaximumSize(QSize(1700, 900), window->devicePixelRatioF());
        QCOMPARE(window->geometry(), display);

        manager->setFullScreen(false);
        QTRY_VERIFY(!window->isFullScreen());
        QCOMPARE(window->minimumSize(), QSize(1150, 600));
        QCOMPARE(window->maximumSize(), QSize(1700, 900));
        window->resize(4000, 3000);
        QCOMPARE(window->size(), QSize(1700, 900));
    }

    void failedPlatformSetUpPrintsItsLineAndStartUpGoesOn() {
        TestServices services({refusingTarget()});
        DiagnosticCapture diagnostics;
        QStringList ran;
        setUpPlatformServices({
            {"Device information provider",
             [&]() -> std::optional<QString> {
                 ran << "device";
                 return "no such facts";
             }},
            {"Application-data folder lookup",
             [&]() -> std::optional<QString> {
                 ran << "folder";
                 return std::nullopt;
             }},
            {"Key-value store",
             [&]() -> std::optional<QString> {
                 ran << "store";
                 return std::nullopt;
             }},
        });
        QCOMPARE(ran, (QStringList{"device", "folder", "store"}));
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY(diagnostics.lines().first().startsWith("Device information provider"));
        QVERIFY(diagnostics.lines().first().contains("no such facts"));
        QVERIFY(diagnostics.lines().first().contains("may not work as expected"));

        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash));
        QVERIFY(qobject_cast<Splash*>(window->pages()->topScreen()));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"

#include "MainWindow.h"
#include "PlatformSetUp.h"
#include "Controllers/PageStack.h"
#include "Screens/Splash.h"
#include "TestSupport.h"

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
        const qreal expected = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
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

    void failedPlatformSetUpPrintsItsLineAndStartUpGoesOn() {
        TestServices services({refusingTarget()});
        DiagnosticCapture diagnostics;
        QStringList ran;
        setUpPlatformServices({
            {"Device information provider", [&]() -> std::optional<QString> { ran << "device"; return "no such facts"; }},
            {"Application-data folder lookup", [&]() -> std::optional<QString> { ran << "folder"; return std::nullopt; }},
            {"Key-value store", [&]() -> std::optional<QString> { ran << "store"; return std::nullopt; }},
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

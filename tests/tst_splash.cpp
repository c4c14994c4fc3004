#include "ButtonFinder.h"
#include "TestSupport.h"
#include "core/platform/ReachabilityProbe.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/Form.h"
#include "ui/Screens/Splash.h"
#include "ui/platform/FirstScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

Route* openDialog(PageStack* stack) {
    auto* top = stack->top();
    return top && top->kind() == Route::Kind::Dialog ? top : nullptr;
}
} // namespace

class TestSplash : public QObject {
    Q_OBJECT
private slots:
    // First of all: the start-up settles once per run. Without a connection at start, the
    // dialog is the first screen the merchant uses, and what waits for one (the window icon,
    // the engine's warm-up) goes once it is drawn.
    void withoutInternetTheDialogSettlesTheStartUp() {
        TestServices services({refusingTarget()});
        QSignalSpy settled(&FirstScreen::instance(), &FirstScreen::settled);
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(openDialog(window->pages()));
        // Waited for in an event loop: the signal comes when the loop is about to wait.
        QVERIFY(!settled.isEmpty() || settled.wait());
        QCOMPARE(settled.size(), 1);
    }

    void routesByTheSavedMerchantId_data() {
        QTest::addColumn<QByteArray>("storeFile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing saved") << QByteArray() << "merchantForm";
        QTest::newRow("saved id") << QByteArray("{\"MerchantID\": \"M-1\", \"Mobile\": \"5\"}")
                                  << "UserProfiles";
        QTest::newRow("saved id, no other entries")
            << QByteArray("{\"MerchantID\": \"M-1\"}") << "UserProfiles";
        QTest::newRow("id containing null") << QByteArray("{\"MerchantID\": \"annulled\"}") << "merchantForm";
        QTest::newRow("empty id") << QByteArray("{\"MerchantID\": \"\"}") << "UserProfiles";
        QTest::newRow("damaged store") << QByteArray("{oops") << "merchantForm";
    }
    void routesByTheSavedMerchantId() {
        QFETCH(QByteArray, storeFile);
        QFETCH(QString, expected);
        AcceptingTarget internet;
        TestServices services({internet.target()});
        if (!storeFile.isEmpty()) {
            QFile file(services.storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(storeFile);
        }
        DiagnosticCapture quiet;
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash));
        QTRY_VERIFY(!qobject_cast<Splash*>(window->pages()->topScreen()));
        QCOMPARE(window->pages()->routes().size(), 1);
        QCOMPARE(window->pages()->topScreen()->metaObject()->className(), expected);
    }

    void unreadableStoreOpensTheLoginScreen() {
        AcceptingTarget internet;
        TestServices services({internet.target()});
        QVERIFY(QDir().mkpath(services.storePath()));
        DiagnosticCapture diagnostics;
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash));
        QTRY_VERIFY(qobject_cast<merchantForm*>(window->pages()->topScreen()));
        QVERIFY(diagnostics.contains("saved state could not be read"));
    }

    void withoutInternetTheLogoStaysAloneThenTheDialog() {
        BlackholeTarget unanswered;
        TestServices services({unanswered.target(), refusingTarget()});
        const auto connectTimeout = 1500ms;
        services.probe()->setConnectTimeout(connectTimeout);
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* stack = window->pages();

        QTest::qWait(300);
        QVERIFY(stack->topScreen()->findChild<QLabel*>("logo")->isVisible());
        // Nothing else before the probe gives up; a wait that overran its time-out on a busy
        // machine can tell nothing.
        const auto alone = stack->routes().size() == 1;
        QVERIFY2(alone || std::chrono::nanoseconds(clock.nsecsElapsed()) >= connectTimeout,
                 "the dialog came before the probe's time-out");

        QTRY_VERIFY(openDialog(stack));
        auto* dialog = openDialog(stack);
        QCOMPARE(dialog->content()->accessibleName(), QStringLiteral("Message"));
        QCOMPARE(dialog->content()->findChild<QLabel*>("alertContent")->text(),
                 QStringLiteral("No Internet Connection"));
        QVERIFY(shownButtonIn(dialog->content(), "Retry"));

        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(openDialog(stack), dialog);
    }

    void retryClosesAtOnceAndChecksAgain() {
        const auto closed = refusingTarget();
        TestServices services({closed});
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash));
        auto* stack = window->pages();
        QTRY_VERIFY(openDialog(stack));

        // Still offline: the dialog goes at once and a new one follows the new answer. The
        // first is marked, as a new dialog may well take the address of the deleted one.
        auto* first = openDialog(stack);
        first->content()->setProperty("firstDialog", true);
        QSignalSpy firstClosed(first, &Route::closed);
        QTest::mouseClick(shownButtonIn(first->content(), "Retry"), Qt::LeftButton);
        QCOMPARE(firstClosed.size(), 1);
        QVERIFY(!openDialog(stack));
        QTRY_VERIFY(openDialog(stack));
        QVERIFY(!openDialog(stack)->content()->property("firstDialog").isValid());
        QCOMPARE(openDialog(stack)->content()->findChild<QLabel*>("alertContent")->text(),
                 QStringLiteral("No Internet Connection"));
        QCOMPARE(stack->routes().size(), 2);

        // Back online: Retry leads on to the next screen.
        AcceptingTarget internet;
        services.setProbeTargets({internet.target()});
        QTest::mouseClick(shownButtonIn(openDialog(stack)->content(), "Retry"), Qt::LeftButton);
        QVERIFY(!openDialog(stack));
        QTRY_VERIFY(qobject_cast<merchantForm*>(stack->topScreen()));
        QCOMPARE(stack->routes().size(), 1);
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"

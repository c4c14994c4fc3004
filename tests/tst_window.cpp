/*
 * Checks the main window as the platform shows it: its size limits, full screen, where it opens,
 * and when its place is written to a file. Most tests start a real window with a splash screen,
 * wait until it is exposed and compare its geometry in logical pixels. Places are worked out from
 * the primary screen's available area, so the same tests run on displays of different sizes. Two
 * more tests cover work put off until the first frame and a start-up step that fails.
 */
#include "TestSupport.h"
#include "core/PlatformSetUp.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/Splash.h"
#include "ui/platform/AfterFirstFrame.h"
#include "ui/platform/WindowGeometry.h"
#include "ui/platform/WindowManager.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <optional>

using namespace testsupport;
using Placement = WindowGeometry::Placement;

// Gives a failed comparison readable values, such as "20,30 1250x650 maximised".
char* toString(const Placement& placement) {
    const auto& r = placement.normal;
    return QTest::toString(QStringLiteral("%1,%2 %3x%4%5")
                               .arg(r.x())
                               .arg(r.y())
                               .arg(r.width())
                               .arg(r.height())
                               .arg(placement.maximized ? QStringLiteral(" maximised") : QString()));
}

namespace {

// A missing or unreadable file gives a default placement, so a test can poll with this until the
// expected one has been written.
Placement savedPlacement(const QString& file) {
    return WindowGeometry::read(file).value_or(Placement{});
}

QRect primaryArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    // What waits for the first frame (the connectivity backend) runs after it, once, and not
    // for a context that has gone.
    void workAfterTheFirstFrameWaitsForIt() {
        // Notes that it was painted, so the test can tell whether a frame came before the
        // callback.
        class Painted : public QWidget {
        public:
            bool painted = false;
            void paintEvent(QPaintEvent*) override { painted = true; }
        };
        QWidget window;
        window.resize(300, 100);
        auto* inside = new Painted;
        inside->setParent(&window);
        inside->resize(100, 100);
        // Never shown, so it draws no frame and its callback must never run.
        QWidget other;
        auto* gone = new QWidget;
        int runs = 0, otherRuns = 0, goneRuns = 0;
        runAfterFirstFrame(&window, [&] { ++runs; });
        runAfterFirstFrame(&other, [&] { ++otherRuns; });
        runAfterFirstFrame(gone, [&] { ++goneRuns; });
        // Deleted while its callback is still waiting; running it later would mean working for a
        // context that no longer exists.
        delete gone;
        // Lets events run for a while without a window on screen: the callback must wait for a
        // frame, not just for the event loop.
        QTest::qWait(50);
        QCOMPARE(runs, 0);

        // A frame of a widget inside counts; one of another window does not.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(runs, 1);
        QVERIFY(inside->painted);
        QCOMPARE(otherRuns, 0);
        // Asks for a second frame, which must not run the callback again.
        window.update();
        QTest::qWait(50);
        QCOMPARE(runs, 1);
        QCOMPARE(goneRuns, 0);

        // A widget already on screen, with nothing more to draw: its next frame, which the
        // helper asks for, and not before it.
        inside->painted = false;
        // Empty until the callback runs, then holds whether the paint had come first; a plain bool
        // could not tell "not yet run" from "run too early".
        std::optional<bool> paintedBefore;
        runAfterFirstFrame(&window, [&] { paintedBefore = inside->painted; });
        // The callback must not run inside the call, even though the window is already visible.
        QVERIFY(!paintedBefore);
        QTRY_COMPARE(paintedBefore, std::optional<bool>(true));
    }

    void windowStaysWithinItsLimits() {
        TestServices services({refusingTarget()});
        auto* window = MainWindow::start(new Splash);
        // start() hands back a bare pointer; from here the test owns the window.
        std::unique_ptr<MainWindow> owner(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        const qreal ratio = window->devicePixelRatioF();
        // The test can run under a scale factor set from outside; without one the ratio must be
        // exactly 1.
        const qreal expected =
            qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
        QCOMPARE(ratio, expected);
        QCOMPARE(window->minimumSize(), QSize(1150, 600));
        QCOMPARE(window->maximumSize(), QSize(1900, 1000));
        // Qt holds a resize to the limits, so asking for 200 × 100 gives the minimum, and 4000 ×
        // 3000 further down gives the maximum.
        window->resize(200, 100);
        QCOMPARE(window->size(), QSize(1150, 600));
        // What the native window gets, in physical pixels (1725 × 900 at 150 %): the size of the
        // buffer the platform draws the window into.
        QTRY_COMPARE(QSize(window->backingStore()->paintDevice()->width(),
                           window->backingStore()->paintDevice()->height()),
                     QSize(1150, 600) * expected);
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
        // A precondition: on a display whose width lies within the limits, full screen would fit
        // anyway and the test would prove nothing.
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
        // The minimum comes back as it was, while the maximum is the one asked for during full
        // screen, not the earlier 1900 × 1000.
        QCOMPARE(window->minimumSize(), QSize(1150, 600));
        QCOMPARE(window->maximumSize(), QSize(1700, 900));
        // Shows that the new maximum is really enforced and not merely reported.
        window->resize(4000, 3000);
        QCOMPARE(window->size(), QSize(1700, 900));
    }

    // Saved places relative to the primary screen's available area, whatever its size here.
    void windowOpensWhereItWasWithinLimitsAndOnAScreen_data() {
        // "expected" is the normal place, the one a maximised window returns to, and not the area
        // it covers while maximised.
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("expected");
        const QRect area = primaryArea();
        const QPoint near = area.topLeft() + QPoint(30, 40);
        QTest::newRow("as it was") << QRect(near, QSize(1200, 700)) << false << QRect(near, QSize(1200, 700));
        QTest::newRow("maximised") << QRect(near, QSize(1300, 720)) << true << QRect(near, QSize(1300, 720));
        // The size grows to the minimum and the top-left corner stays put.
        QTest::newRow("below the minimum")
            << QRect(near, QSize(400, 300)) << false << QRect(near, QSize(1150, 600));
        QTest::newRow("above the maximum")
            << QRect(area.topLeft(), QSize(4000, 3000)) << false << QRect(area.topLeft(), QSize(1900, 1000));
        // 40 below the area's top less 60 puts the window 20 pixels above it; it is moved down to
        // the edge and keeps its horizontal place.
        QTest::newRow("title bar above the screen") << QRect(near - QPoint(0, 60), QSize(1200, 700)) << false
                                                    << QRect(QPoint(near.x(), area.top()), QSize(1200, 700));
        // As near its old place as the primary screen allows: its bottom-right corner, or its
        // top-left one where the window is larger than the screen.
        const QSize size(1200, 700);
        // QRect's right() and bottom() are one less than left plus width and top plus height,
        // hence the + 1. In an area of 2560 × 1440 from 0,0 the corner is at 1360,740; in one of
        // 800 × 600 the differences are negative, so it is 0,0.
        const QPoint moved(std::max(area.left(), area.right() + 1 - size.width()),
                           std::max(area.top(), area.bottom() + 1 - size.height()));
        QTest::newRow("screen gone") << QRect(area.bottomRight() + QPoint(5000, 3000), size) << false
                                     << QRect(moved, size);
        QTest::newRow("screen gone, maximised")
            << QRect(area.bottomRight() + QPoint(5000, 3000), size) << true << QRect(moved, size);
        // With a second display (tst_window_two_displays).
        const auto screens = QGuiApplication::screens();
        // The row exists only where there is a second display, so a run with one display has one
        // case less.
        if (screens.size() > 1) {
            const QPoint onSide = screens[1]->availableGeometry().topLeft() + QPoint(30, 40);
            QTest::newRow("on the second display")
                << QRect(onSide, QSize(1200, 700)) << false << QRect(onSide, QSize(1200, 700));
        }
    }
    void windowOpensWhereItWasWithinLimitsAndOnAScreen() {
        QFETCH(QRect, saved);
        QFETCH(bool, maximized);
        QFETCH(QRect, expected);
        TestServices services({refusingTarget()});
        QTemporaryDir folder;
        const auto file = folder.filePath("window.json");
        // The file is written before the window starts, since start() is given it to open the
        // window from.
        QVERIFY(WindowGeometry::write(file, {saved, maximized}));

        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash, file));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->isMaximized(), maximized);
        if (maximized)
            QTRY_COMPARE(window->frameGeometry(), window->screen()->availableGeometry());
        // The screen is the one that holds the expected corner, which for the second display's row
        // is not the primary one.
        QCOMPARE(window->screen(), QGuiApplication::screenAt(expected.topLeft()));
        if (!maximized) {
            // The offscreen platform, like a desktop's window manager, keeps a frame that would
            // stick out above or left of the screen on it; the window's area sits inside it.
            const QRect area = window->screen()->availableGeometry();
            // With a title bar of 30 pixels, say, a window expected at the very top of the area
            // lies 30 lower, because geometry() leaves the frame out.
            const auto frame = window->windowHandle()->frameMargins();
            expected.moveTo(std::max(expected.left(), area.left() + frame.left()),
                            std::max(expected.top(), area.top() + frame.top()));
            QCOMPARE(window->geometry(), expected);
        }
        // For a maximised window this checks the place it will return to; otherwise it equals the
        // geometry just compared.
        QCOMPARE(window->normalGeometry(), expected);
    }

    void placeIsSavedWhenItChangesAndWhenTheWindowCloses() {
        TestServices services({refusingTarget()});
        QTemporaryDir folder;
        // The folder "app-data" does not exist yet, so saving has to create it.
        const auto file = folder.filePath("app-data/window.json");
        const QRect first(primaryArea().topLeft() + QPoint(20, 30), QSize(1250, 650));
        {
            auto* window = MainWindow::start(new Splash, file);
            // The unique_ptr owns the window, so closing it must not delete it as well.
            window->setAttribute(Qt::WA_DeleteOnClose, false);
            std::unique_ptr<MainWindow> owner(window);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            // Opening alone writes nothing; the first change of place does.
            QVERIFY(!QFile::exists(file));
            window->setGeometry(first);
            // Polled, because the save need not happen within the call that moves the window.
            QTRY_COMPARE(savedPlacement(file), (Placement{first, false}));
            window->showMaximized();
            // Maximising changes the flag and keeps the normal place, so the window can return to
            // it.
            QTRY_COMPARE(savedPlacement(file), (Placement{first, true}));

            // Closed in full screen, it is saved as it was before.
            window->windowManager()->setFullScreen(true);
            QTRY_VERIFY(window->isFullScreen());
            window->close();
            // Not polled: when close() returns, the file must hold this place, and neither the
            // full-screen area nor a full-screen state may have replaced it.
            QCOMPARE(savedPlacement(file), (Placement{first, true}));
        }
        // A second window over the same file stands for the next start: maximised as saved, not in
        // full screen, with the same normal place behind it.
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash, file));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!window->isFullScreen());
        QVERIFY(window->isMaximized());
        QCOMPARE(window->normalGeometry(), first);
    }

    void unreadablePlaceLeavesTheWindowAtItsUsualPlace() {
        TestServices services({refusingTarget()});
        QTemporaryDir folder;
        const auto file = folder.filePath("window.json");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The object is never closed and its width is text instead of a number, so no place can be
        // read from it.
        out.write("{\"x\": 10, \"width\": \"wide\"");
        // Closing flushes the text to disk before the window reads the file.
        out.close();
        DiagnosticCapture diagnostics;
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash, file));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(diagnostics.contains("The window's saved place could not be read"));
        // The usual size is fitted to the window's limits; with 1150 × 600 and 1900 × 1000 it
        // stays 1280 × 760.
        QCOMPARE(window->size(),
                 QSize(1280, 760).expandedTo(window->minimumSize()).boundedTo(window->maximumSize()));
    }

    void failedPlatformSetUpPrintsItsLineAndStartUpGoesOn() {
        TestServices services({refusingTarget()});
        DiagnosticCapture diagnostics;
        // Records which steps ran and in what order, whatever each of them returned.
        QStringList ran;
        // A step returns the reason for its failure, or nothing when it went well. The first one
        // fails here, so the two after it show that the rest still run.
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
        // One line for the one failure: steps that went well print nothing.
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY(diagnostics.lines().first().startsWith("Device information provider"));
        QVERIFY(diagnostics.lines().first().contains("no such facts"));
        QVERIFY(diagnostics.lines().first().contains("may not work as expected"));

        // Start-up goes on after the failed step, and the splash screen is on top as usual.
        std::unique_ptr<MainWindow> window(MainWindow::start(new Splash));
        QVERIFY(qobject_cast<Splash*>(window->pages()->topScreen()));
    }
};

// These tests show widgets, so they need a full QApplication.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"

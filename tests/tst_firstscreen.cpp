// When the first screen the merchant uses has settled, which the start-up's deferred work
// (the window icon, the connectivity backend, the engine's warm-up) waits for. A program of
// its own: it happens once per run.
#include "TestSupport.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/Form.h"
#include "ui/platform/AfterFirstFrame.h"
#include "ui/platform/FirstScreen.h"

#include <QSignalSpy>
#include <QTest>
#include <QTestEventLoop>

#include <optional>

using namespace testsupport;

namespace {

// Records whether the first screen had settled when the watched widget first painted.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    std::optional<bool> settledAtFirstPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !settledAtFirstPaint)
            settledAtFirstPaint = FirstScreen::instance().hasSettled();
        return false;
    }
};

} // namespace

class TestFirstScreen : public QObject {
    Q_OBJECT
private slots:
    void settlesOnceAfterTheFirstScreensFirstFrame() {
        TestServices services;
        auto& firstScreen = FirstScreen::instance();
        QSignalSpy settled(&firstScreen, &FirstScreen::settled);
        MainWindow window;
        auto* form = new merchantForm;
        FirstPaintWatch watch(form);
        window.pages()->push(form);
        // Told, but not drawn: the window is not shown.
        QCoreApplication::processEvents();
        QVERIFY(settled.isEmpty());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waited for in an event loop: the signal comes when the loop is about to wait.
        QVERIFY(!settled.isEmpty() || settled.wait());
        QCOMPARE(settled.size(), 1);
        QVERIFY(firstScreen.hasSettled());
        QCOMPARE(watch.settledAtFirstPaint, std::optional<bool>(false));

        // A later screen says the same and changes nothing: by the time it has drawn its first
        // frame and the loop is idle again, no second signal has come.
        auto* later = new merchantForm;
        // Idle means an event loop about to wait, which QTest::qWait never is.
        QTestEventLoop loop;
        runAfterFirstFrame(later, [&] { runWhenIdle(&window, [&] { loop.exitLoop(); }); });
        window.pages()->pushReplacingAll(later);
        loop.enterLoop(10);
        QVERIFY(!loop.timeout());
        QCOMPARE(settled.size(), 1);
    }
};

QTEST_MAIN(TestFirstScreen)
#include "tst_firstscreen.moc"

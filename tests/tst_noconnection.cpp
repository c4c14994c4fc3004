/*
 * Checks the screen shown while there is no connection: its layout, its Retry button, the check it
 * starts by itself, and its animation. Each test gets a fresh window with a page stack, pushes the
 * screen through open() and then presses Retry, reports a network change or covers the screen.
 * Loopback sockets that accept, refuse or never answer play the internet, so a test decides how a
 * check ends and how long it runs. The outcome is read from the names on the stack and from the
 * value handed back to the page that pushed the screen. A successful check closes the screen and
 * hands back 1; a failed one leaves it open with nothing handed back.
 */
#include "TestSupport.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/ReachabilityProbe.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/LottieView.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/Screens/NoConnection.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {
const auto internetAnimation = QStringLiteral(":/assets/images/internet.json");
// Loopback answers come in milliseconds; the margin is for a machine busy with other work.
constexpr int answerTimeout = 15000;

// The object name is all that tells pages apart here, since names() reports nothing else.
QWidget* page(const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    return w;
}

// Listed from the bottom of the stack to its top.
QStringList names(const PageStack& stack) {
    QStringList list;
    for (auto* route : stack.routes())
        list.append(route->content()->objectName());
    return list;
}

QPushButton* retryOf(NoConnection* screen) {
    return screen->findChild<QPushButton*>("retry");
}

// What the awaiting pusher has received.
struct HandedBack {
    int count = 0;
    QVariant value;
};
} // namespace

class TestNoConnection : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> m_window;
    // Belongs to the window, so it is valid only between init() and cleanup().
    PageStack* m_stack = nullptr;
    QWidget* m_base = nullptr;

    // Pushes screen over the top page the way the dashboard does, and waits for its animation
    // to settle.
    QPointer<NoConnection> open(NoConnection* screen, HandedBack& handedBack) {
        auto* caller = m_stack->top()->content();
        screen->setObjectName("noConnection");
        // The window is the receiver's context: once it is destroyed, no late result can be
        // written into a test's local variable.
        QCoro::connect(NavigationContol::pushForResult(caller, screen), m_window.get(),
                       [&handedBack](const QVariant& value) {
                           ++handedBack.count;
                           handedBack.value = value;
                       });
        // Failed counts as settled too, so screens with a broken animation pass through here.
        // Running out of time only warns; the test's own checks then decide.
        if (!QTest::qWaitFor([&] { return screen->animation()->status() != LottieView::Status::Loading; },
                             answerTimeout))
            qWarning("the animation did not settle");
        return screen;
    }

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1150, 600);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_stack = new PageStack;
        layout->addWidget(m_stack);
        m_base = page("dashboard");
        m_stack->push(m_base);
        m_window->show();
        // Visibility and playing are tested below, and both need a window that is really on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void showsAnimationTextAndRetryInOneCentredColumn() {
        // The only target refuses, so a check can't succeed and close the screen during the test.
        TestServices services({refusingTarget()});
        HandedBack handedBack;
        auto screen = open(new NoConnection, handedBack);
        auto* animation = screen->animation();
        QCOMPARE(animation->status(), LottieView::Status::Ready);
        QVERIFY(animation->isPlaying());
        // 90 frames at 30 a second make a loop of three seconds.
        QCOMPARE(animation->frameRate(), 30.0);
        QCOMPARE(animation->frameCount(), 90);

        auto* text = screen->findChild<QLabel*>("message");
        auto* retry = retryOf(screen);
        QCOMPARE(text->text(), QStringLiteral("No Connection"));
        QCOMPARE(retry->text(), QStringLiteral("Retry"));
        QCOMPARE(retry->accessibleName(), QStringLiteral("Retry"));
        QVERIFY(retry->isFlat());
        QVERIFY(retry->isEnabled());

        QTRY_COMPARE(animation->size(), QSize(200, 200));
        QVERIFY(animation->geometry().bottom() < text->geometry().top());
        QVERIFY(text->geometry().bottom() < retry->geometry().top());
        QVERIFY(animation->y() < 30);
        // One pixel of slack, because an item of odd width can't sit exactly in the middle of an
        // even one when positions are whole numbers.
        for (QWidget* item :
             {static_cast<QWidget*>(animation), static_cast<QWidget*>(text), static_cast<QWidget*>(retry)})
            QVERIFY(qAbs(item->geometry().center().x() - screen->rect().center().x()) <= 1);
    }

    void retryWhileOfflineChangesNothingAndTheAnimationPlaysOn() {
        // A target that never answers holds the check open until the connect timeout of 400 ms.
        // With the refusing one alone it could be over before the busy state is looked at.
        BlackholeTarget unanswered;
        TestServices services({unanswered.target(), refusingTarget()});
        services.probe()->setConnectTimeout(400ms);
        HandedBack handedBack;
        auto screen = open(new NoConnection, handedBack);
        QSignalSpy frames(screen->animation(), &LottieView::frameRendered);

        QTest::mouseClick(retryOf(screen), Qt::LeftButton);
        // The press's check runs: Retry looks busy until it has answered.
        QVERIFY(screen->state()->checking().isRunning());
        QVERIFY(!retryOf(screen)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->state()->checking().isRunning(), answerTimeout);

        QVERIFY(screen);
        QVERIFY(screen->animation()->isPlaying());
        // Taken after the check has ended, so the wait below needs a frame drawn since then.
        const auto before = frames.size();
        QTRY_VERIFY(frames.size() > before);
        QCOMPARE(names(*m_stack), (QStringList{"dashboard", "noConnection"}));
        QVERIFY(screen->isVisible());
        QVERIFY(retryOf(screen)->isEnabled());
        QCOMPARE(handedBack.count, 0);
    }

    void retryOnceBackClosesAndHandsBackOne() {
        const auto closed = refusingTarget();
        TestServices services({closed});
        services.probe()->setConnectTimeout(1s);
        HandedBack handedBack;
        auto screen = open(new NoConnection, handedBack);
        // A first check that fails, to show that the later success does not depend on a fresh
        // screen.
        QCoro::waitFor(screen->state()->check_internet());
        QCOMPARE(names(*m_stack).size(), 2);

        AcceptingTarget internet;
        // Exchanged under the open screen: the next check has to use the new targets.
        services.setProbeTargets({internet.target()});
        QTest::mouseClick(retryOf(screen), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(handedBack.count, 1, answerTimeout);
        // toInt() would also turn true or "1" into 1, so the stored type is checked first.
        QCOMPARE(handedBack.value.typeId(), QMetaType::Int);
        QCOMPARE(handedBack.value.toInt(), 1);
        QCOMPARE(names(*m_stack), QStringList{"dashboard"});
        QVERIFY(m_base->isVisible());
        // The screen leaves the stack before it is deleted, so its end is waited for.
        QTRY_VERIFY(!screen);
    }

    // The monitor's report of a connection runs Retry's check by itself: once for a burst of
    // reports, none for a burst that ends offline.
    void reportedConnectionRetriesOnceByItself_data() {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("checks");
        QTest::newRow("one report, still offline") << QStringList{"wifi"} << false << 1;
        QTest::newRow("a burst, still offline")
            << QStringList{"ethernet", "vpn", "ethernet", "other"} << false << 1;
        QTest::newRow("a burst that ends offline") << QStringList{"wifi", "none"} << false << 0;
        QTest::newRow("online again") << QStringList{"wifi", "wifi"} << true << 1;
    }
    void reportedConnectionRetriesOnceByItself() {
        QFETCH(QStringList, reports);
        QFETCH(bool, online);
        QFETCH(int, checks);
        AcceptingTarget internet;
        TestServices services({online ? internet.target() : refusingTarget()});
        HandedBack handedBack;
        auto screen = open(new NoConnection, handedBack);
        int started = 0;
        // Only the change to running is counted, so one whole check adds one.
        connect(&screen->state()->checking(), &RunGate::runningChanged, this,
                [&](bool running) { started += running ? 1 : 0; });
        // Closer together than the settling time, further apart than a refused check takes.
        for (const auto& kind : reports) {
            // With these gaps a check for each report would have time to finish and be counted by
            // itself: the burst of four would give 4 instead of 1.
            services.connectivity()->report(kind);
            QTest::qWait(100);
        }
        if (online) {
            QTRY_COMPARE_WITH_TIMEOUT(handedBack.count, 1, answerTimeout);
            QCOMPARE(handedBack.value.toInt(), 1);
            QCOMPARE(internet.accepted, 1);
        } else {
            // In the row that expects no check this holds at once; the quiet wait after it is what
            // would reveal a late one.
            QTRY_COMPARE_WITH_TIMEOUT(started, checks, answerTimeout);
            // Nothing more comes once the reports are quiet.
            QTest::qWait(3 * NoConnectionState::reconnectSettling.count());
            QVERIFY(screen);
            QCOMPARE(handedBack.count, 0);
        }
        QCOMPARE(started, checks);
        // Retry still works afterwards.
        if (screen) {
            // The press has to start its check at once, hence the comparison without a wait. In
            // the online row the screen may already be deleted.
            QTest::mouseClick(retryOf(screen), Qt::LeftButton);
            QCOMPARE(started, checks + 1);
        }
    }

    void racingRetriesCheckOnceCloseOnceAndPopNothingElse_data() {
        QTest::addColumn<QString>("beneath");
        QTest::newRow("the dashboard alone") << "";
        QTest::newRow("a second page") << "page";
        QTest::newRow("a dialog") << "dialog";
    }
    void racingRetriesCheckOnceCloseOnceAndPopNothingElse() {
        QFETCH(QString, beneath);
        BlackholeTarget unanswered;
        AcceptingTarget internet;
        TestServices services({unanswered.target(), internet.target()});
        services.probe()->setConnectTimeout(300ms);
        if (beneath == "page")
            NavigationContol::NavigationPush(m_base, page("second"));
        else if (beneath == "dialog")
            showMessageDialog(m_base, "Warning", "Please Logout, Then Add Users", "Dismiss", false);
        // Names and the top route are both kept, for a page popped and replaced by one of the same
        // name would pass a comparison of names.
        const auto before = names(*m_stack);
        auto* topBefore = m_stack->top();

        HandedBack handedBack;
        auto screen = open(new NoConnection, handedBack);
        // The three calls follow each other without a turn of the event loop, so the first is
        // still waiting for the network when the others are made.
        auto first = screen->state()->check_internet();
        // Pressed while the first check runs: ignored, no check of their own.
        auto second = screen->state()->check_internet();
        auto third = screen->state()->check_internet();
        // Ready at once means that the call returned without waiting for anything.
        QVERIFY(second.isReady());
        QVERIFY(third.isReady());
        QCOMPARE(m_stack->top()->content(), screen.data());

        QCoro::waitFor(std::move(first));
        QTRY_VERIFY(!screen);
        // One connection accepted for three calls: the two ignored ones did not probe either.
        QCOMPARE(internet.accepted, 1);
        QCOMPARE(handedBack.count, 1);
        QCOMPARE(handedBack.value.toInt(), 1);
        QCOMPARE(names(*m_stack), before);
        QCOMPARE(m_stack->top(), topBefore);
        QVERIFY(topBefore->isVisible());
    }

    void brokenAnimationLeavesTextAndRetryWorking_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing resource") << ":/assets/images/missing.json";
        QTest::newRow("invalid JSON") << ":/testdata/animations/broken.json";
        QTest::newRow("JSON that is no animation") << ":/testdata/animations/not-an-animation.json";
    }
    void brokenAnimationLeavesTextAndRetryWorking() {
        QFETCH(QString, path);
        AcceptingTarget internet;
        TestServices services({internet.target()});
        HandedBack handedBack;
        auto screen = open(new NoConnection(path), handedBack);
        auto* animation = screen->animation();
        QCOMPARE(animation->status(), LottieView::Status::Failed);
        QVERIFY(!animation->isPlaying());
        // An animation that failed takes no room. The text then moves up to the top of the column,
        // which the limit on its position below checks; under a 200 pixel animation it would sit
        // far lower.
        QVERIFY(animation->size().isEmpty());

        auto* text = screen->findChild<QLabel*>("message");
        QVERIFY(text->isVisible());
        QVERIFY(text->y() < 40);
        QTest::mouseClick(retryOf(screen), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(handedBack.count, 1, answerTimeout);
        QCOMPARE(handedBack.value.toInt(), 1);
        QCOMPARE(names(*m_stack), QStringList{"dashboard"});
    }

    void framesFollowTheFileRateAndLoopFromTheFirst_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("length");
        QTest::newRow("internet.json") << internetAnimation << 30.0 << 90;
        QTest::newRow("six frames at 20 fps") << ":/testdata/animations/short-loop.json" << 20.0 << 6;
    }
    void framesFollowTheFileRateAndLoopFromTheFirst() {
        QFETCH(QString, path);
        QFETCH(double, rate);
        QFETCH(int, length);
        TestServices services({refusingTarget()});
        // Built here and not in the call to open(), so that the recorder is connected before the
        // first frame is drawn.
        auto* screen = new NoConnection(path);
        // Each frame drawn, with the moment it was reported on the monotonic clock, which the
        // view's own clock also reads.
        QElapsedTimer clock;
        clock.start();
        QList<std::pair<int, qint64>> drawn;
        connect(screen->animation(), &LottieView::frameRendered, this, [&](int frame) {
            drawn.append({frame, clock.nsecsElapsed()});
        });
        HandedBack handedBack;
        open(screen, handedBack);
        QCOMPARE(screen->animation()->frameRate(), rate);
        QCOMPARE(screen->animation()->frameCount(), length);

        // A second of frames, and at least two rounds of a short loop.
        const auto span = std::max(rate, 2.0 * length + 1) / rate * 1e9;
        // For 90 frames at 30 a second the span is 181 / 30, about 6 s, or two full rounds. For
        // six frames at 20 a second it is one second, which holds more than three rounds of 0.3 s.
        QTRY_VERIFY_WITH_TIMEOUT(drawn.size() > 2 && drawn.last().second - drawn.first().second > span,
                                 answerTimeout);
        QCOMPARE(drawn.first().first, 0);

        // The view's clock starts after it has drawn the first frame and before the first tick
        // draws the next; a frame is chosen after the one before it was reported and before it
        // is reported itself. So each frame lies between these bounds, however late the ticks
        // come on a busy machine.
        const auto framesBetween = [rate](qint64 from, qint64 to) {
            // Counts whole frame steps only: 125 ms at 20 frames a second are 2.5 steps and give
            // 2.
            return static_cast<qint64>(std::floor(static_cast<double>(to - from) * rate / 1e9));
        };
        const auto clockFrom = drawn[0].second;
        const auto clockTo = drawn[1].second;
        int laps = 0;
        for (qsizetype i = 1; i < drawn.size(); ++i) {
            const auto [frame, at] = drawn[i];
            // The least progress assumes the latest possible start and ends at the previous
            // report; the most assumes the earliest start and ends at this one. For the second
            // frame the least is negative, which the search below treats as zero rounds.
            const auto earliest = framesBetween(clockTo, drawn[i - 1].second);
            const auto latest = framesBetween(clockFrom, at);
            // The frame reached, counted from the first, that shows this frame of the loop.
            auto reached = frame + std::max<qint64>(0, (earliest - frame + length - 1) / length) * length;
            // The shown number is raised by whole rounds until it is no less than the earliest
            // bound. With six frames, frame 2 and a bound of 9, one round gives 8 and two give 14,
            // so 14 is tested against the latest bound.
            QVERIFY2(reached <= latest,
                     qPrintable(QStringLiteral("frame %1 drawn at %2 ms, where the clock allows %3 to %4")
                                    .arg(frame)
                                    .arg(at / 1000000)
                                    .arg(earliest)
                                    .arg(latest)));
            // Always forwards, and round again from the start of the loop.
            QVERIFY(frame != drawn[i - 1].first);
            // A number below the previous one means that the loop has started over.
            if (frame < drawn[i - 1].first)
                ++laps;
        }
        // Only the short loop is sure to go round this often within its span.
        if (length < rate)
            QVERIFY(laps >= 2);
    }

    void oneFrameAnimationIsShownStill() {
        TestServices services({refusingTarget()});
        auto* screen = new NoConnection(":/testdata/animations/one-frame.json");
        // Attached before open(), so the one frame drawn while the screen settles is counted.
        QSignalSpy frames(screen->animation(), &LottieView::frameRendered);
        HandedBack handedBack;
        open(screen, handedBack);
        QCOMPARE(screen->animation()->status(), LottieView::Status::Ready);
        QTRY_COMPARE(screen->animation()->size(), QSize(40, 40));
        QVERIFY(!screen->animation()->isPlaying());

        // Covered and shown again: still no timer and no second frame.
        NavigationContol::NavigationPush(screen, page("over"));
        QVERIFY(NavigationContol::pop(m_stack->top()->content()));
        QTest::qWait(150);
        QVERIFY(!screen->animation()->isPlaying());
        // Coming back into view must not report the frame again, so the total stays at one over
        // the whole test.
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().first().toInt(), 0);
    }

    void nothingRendersWhileCovered() {
        TestServices services({refusingTarget()});
        HandedBack handedBack;
        auto screen = open(new NoConnection, handedBack);
        auto* animation = screen->animation();
        QVERIFY(animation->isPlaying());
        QSignalSpy frames(animation, &LottieView::frameRendered);

        NavigationContol::NavigationPush(screen, page("over"));
        // Checked right after the push: playing has to stop with the covering itself and not at
        // some later tick.
        QVERIFY(!animation->isVisible());
        QVERIFY(!animation->isPlaying());
        // Long enough for about seven frames at 30 a second, had the animation kept running.
        QTest::qWait(250);
        QCOMPARE(frames.size(), 0);

        QVERIFY(NavigationContol::pop(m_stack->top()->content()));
        QVERIFY(animation->isPlaying());
        QTRY_VERIFY(!frames.isEmpty());
    }
};

// Widgets are shown here, so this needs a full application with a GUI platform.
QTEST_MAIN(TestNoConnection)
#include "tst_noconnection.moc"

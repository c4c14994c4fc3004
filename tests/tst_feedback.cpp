/*
 * Exercises the feedback drawn over a page stack: the busy overlay, error toasts, icons from the
 * embedded font, and the contact dialog. Before each test a fresh window gets one screen pushed,
 * so the route count starts at one and an open dialog makes it two. The overlay and the toast life
 * time are reached without an object and can outlast a window, which is why cleanup resets both.
 * Taps and keys go in through the window, and their effect is read from click counters, event
 * filters, route counts and the stack's direct children.
 */
#include "ButtonFinder.h"
#include "StackWindow.h"
#include "TestSupport.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/ContactDialog.h"
#include "ui/Components/Fonts.h"
#include "ui/Components/Loader.h"
#include "ui/Components/Toast.h"
#include "ui/Controllers/PageStack.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {
// A screen with a button filling most of it and one more in the strip along its bottom.
struct ScreenWithButtons {
    // Created without a parent: the test pushes it onto a stack. The two buttons are its children
    // and are destroyed with it.
    QWidget* screen = new QWidget;
    QPushButton* main = new QPushButton(QStringLiteral("Main"), screen);
    QPushButton* inStrip = new QPushButton(QStringLiteral("In strip"), screen);
    int mainClicks = 0;
    int stripClicks = 0;

    // The click handlers capture this, so the struct must stay at one address and outlive every
    // click. On a 760 high screen the main button spans y 0 to 640 and the strip button 700 to
    // 740, which puts the latter inside the bottom 80 pixels that the overlay leaves free.
    explicit ScreenWithButtons(QSize size) {
        main->setGeometry(0, 0, size.width(), size.height() - 120);
        inStrip->setGeometry(20, size.height() - 60, 200, 40);
        QObject::connect(main, &QPushButton::clicked, [this] { ++mainClicks; });
        QObject::connect(inStrip, &QPushButton::clicked, [this] { ++stripClicks; });
    }
};

// Hidden children are found too, so an empty list means the overlay is really gone from the stack
// and not merely out of sight.
QList<BusyOverlay*> overlaysIn(const QWidget* stack) {
    return stack->findChildren<BusyOverlay*>(Qt::FindDirectChildrenOnly);
}

// Toasts come in child order, so with two up, index 0 is the one raised first and index 1 the
// newer.
QList<ErrorToast*> toastsIn(const QWidget* stack) {
    return stack->findChildren<ErrorToast*>(Qt::FindDirectChildrenOnly);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event carry on to the widget, so watching does not change what
        // is drawn.
        return false;
    }
};

// When each watched widget was first hidden, on a clock the test started.
class HideTimes : public QObject {
public:
    // Only a reference to the clock is kept, so the clock must be declared before this object and
    // outlive it.
    explicit HideTimes(const QElapsedTimer& clock)
        : m_clock(clock) {}
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    // Run as the widget hides, before anything else can happen.
    std::function<void(QObject*)> onHide;
    // Empty until the widget has hidden once, which lets a test poll it as a condition before
    // reading the time.
    std::optional<qint64> hiddenAt(QObject* widget) const {
        return m_times.contains(widget) ? std::optional(m_times.value(widget)) : std::nullopt;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Later hides of the same widget are ignored, so the first time stands.
        if (event->type() == QEvent::Hide && !m_times.contains(watched)) {
            m_times.insert(watched, m_clock.nsecsElapsed());
            if (onHide)
                onHide(watched);
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    // The key is just an address and is not dereferenced, so a time can still be looked up after
    // its toast has been deleted.
    QHash<QObject*, qint64> m_times;
};

// Brings a life time to the unit of nsecsElapsed, so 3000 ms becomes 3,000,000,000 and the
// comparison loses nothing to rounding.
qint64 nanoseconds(std::chrono::milliseconds duration) {
    return std::chrono::nanoseconds(duration).count();
}

} // namespace

// Qt Test runs init and cleanup around each test and each row of its _data table. The same object
// serves them all, so whatever a test needs fresh has to be set again in init.
class TestFeedback : public QObject {
    Q_OBJECT
    std::unique_ptr<StackWindow> m_window;
    // The bottom screen of the current window's stack, set anew in init and not to be used once
    // cleanup has dropped the window.
    QWidget* m_screen = nullptr;

    PageStack* stack() const { return m_window->stack(); }

private slots:
    void init() {
        m_window = std::make_unique<StackWindow>();
        m_screen = new QWidget;
        stack()->push(m_screen);
        QVERIFY(m_window->show());
    }
    void cleanup() {
        // Unloading comes before the window is destroyed, so the overlay is taken down while its
        // stack still exists.
        Load::unload();
        QVERIFY(!Load::overlay());
        m_window.reset();
        // Tests set anything from 1200 ms to an hour; without this the value would carry over into
        // the next one.
        Toast::setLifeTime(3000ms);
    }

    // Busy overlay

    void loadTwiceThenUnloadOnceLeavesNothing_data() {
        QTest::addColumn<bool>("secondLoadAfterShown");
        QTest::newRow("second load while waiting") << false;
        QTest::newRow("second load while shown") << true;
    }
    void loadTwiceThenUnloadOnceLeavesNothing() {
        QFETCH(bool, secondLoadAfterShown);
        Load::load(m_screen);
        // In the first row both loads fall in one turn of the event loop, before the overlay has
        // been shown; in the second the repeat meets a visible overlay.
        if (secondLoadAfterShown)
            QTRY_VERIFY(Load::isShown());
        Load::load(m_screen);
        QTRY_VERIFY(Load::isShown());
        // Gives a second overlay, had one been queued, the time to turn up before the count.
        QTest::qWait(20);
        QCOMPARE(overlaysIn(stack()).size(), 1);

        Load::unload();
        // The overlay is forgotten at once, but the widget itself may need a turn of the loop to
        // go, hence the polling on the next line.
        QVERIFY(!Load::overlay());
        QTRY_VERIFY(overlaysIn(stack()).isEmpty());
        // A show still queued from either load would bring an overlay back during this wait.
        QTest::qWait(20);
        QVERIFY(overlaysIn(stack()).isEmpty());
        QVERIFY(stack()->overlays().isEmpty());
    }

    void unloadWithNoOverlayDoesNothing() {
        Load::unload();
        Load::unload();
        QVERIFY(!Load::overlay());
        QVERIFY(!Load::isPending());
        QVERIFY(!Load::isShown());
        // And the slot still works afterwards.
        Load::load(m_screen);
        QTRY_VERIFY(Load::isShown());
    }

    void loadAndUnloadInOneTurnIsNeverDrawn() {
        Load::load(m_screen);
        QVERIFY(Load::isPending());
        // The QPointer turns null when the widget is destroyed, which the last check of this half
        // relies on.
        QPointer<QWidget> waiting = Load::overlay();
        PaintCounter counter;
        waiting->installEventFilter(&counter);
        Load::unload();
        QVERIFY(!Load::overlay());
        QTest::qWait(100);
        QVERIFY(overlaysIn(stack()).isEmpty());
        QCOMPARE(counter.paints, 0);
        QVERIFY(!waiting);

        // The same steps with a turn of the loop between them do draw it.
        Load::load(m_screen);
        PaintCounter shownCounter;
        Load::overlay()->installEventFilter(&shownCounter);
        QTRY_VERIFY(shownCounter.paints > 0);
        QVERIFY(Load::isShown());
    }

    void loadWorksAgainAfterAFailedRemoval_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("window gone while shown") << "window shown";
        QTest::newRow("window gone while waiting") << "window waiting";
        QTest::newRow("overlay deleted behind its back") << "overlay";
    }
    void loadWorksAgainAfterAFailedRemoval() {
        QFETCH(QString, failure);
        if (failure == "overlay") {
            Load::load(m_screen);
            QTRY_VERIFY(Load::isShown());
            // Deletes the widget directly, so the later unload finds its overlay already gone.
            delete Load::overlay();
        } else {
            StackWindow other({600, 400});
            auto* otherScreen = new QWidget;
            other.stack()->push(otherScreen);
            QVERIFY(other.show());
            Load::load(otherScreen);
            if (failure == "window shown") {
                QTRY_VERIFY(Load::isShown());
                QCOMPARE(Load::overlay()->parentWidget(), other.stack());
            }
            // In the waiting row no event loop has run since the load, so the window goes while
            // the overlay is still pending. The wait that follows lets anything queued for it run
            // against the destroyed window.
            other.destroy();
            QTest::qWait(20);
        }
        Load::unload();
        QVERIFY(!Load::overlay());

        Load::load(m_screen);
        QTRY_VERIFY(Load::isShown());
        // The new overlay must belong to this window's stack and not hang on to the one that was
        // destroyed.
        QCOMPARE(Load::overlay()->parentWidget(), stack());
        QVERIFY(Load::overlay()->isVisible());
        Load::unload();
        QTRY_VERIFY(overlaysIn(stack()).isEmpty());
    }

    void overlayKeepsPointerAndKeysFromScreenAndDialogButNotTheBottomStrip() {
        ScreenWithButtons page(stack()->size());
        stack()->push(page.screen);
        int dialogPresses = 0;
        auto* route = showMessageDialog(page.screen, "Warning", "Please Logout, Then Add Users", "Dismiss",
                                        true, [&] { ++dialogPresses; });
        auto* dismiss = buttonIn(route->content(), "Dismiss");
        // With focus on the button, a Space that got past the overlay would press it and show up
        // in dialogPresses.
        dismiss->setFocus();

        Load::load(page.screen);
        QTRY_VERIFY(Load::isShown());
        // The bottom 80 pixels stay uncovered: a stack 760 high gets an overlay 680 high.
        QCOMPARE(Load::overlay()->geometry(), QRect(0, 0, stack()->width(), stack()->height() - 80));
        QVERIFY(!dismiss->hasFocus());

        m_window->clickOn(dismiss);
        QTest::keyClick(m_window->window()->windowHandle(), Qt::Key_Space);
        QTest::keyClick(m_window->window()->windowHandle(), Qt::Key_Tab);
        QTest::keyClick(m_window->window()->windowHandle(), Qt::Key_Space);
        // The barrier of a dialog that closes on an outside tap.
        m_window->clickAt(QPoint(5, 5));
        QCOMPARE(dialogPresses, 0);
        // Three routes are the first screen, the page and the dialog, so neither the button nor
        // the barrier has closed anything.
        QCOMPARE(stack()->routes().size(), 3);

        Load::unload();
        // Clicked with no wait after unload, so the overlay must stop taking input immediately and
        // not only once it is deleted.
        m_window->clickOn(dismiss);
        QCOMPARE(dialogPresses, 1);
        QCOMPARE(stack()->routes().size(), 2);

        Load::load(page.screen);
        QTRY_VERIFY(Load::isShown());
        m_window->clickOn(page.main);
        QCOMPARE(page.mainClicks, 0);
        // The button's centre lies 40 pixels above the bottom edge, below the overlay, so this
        // click gets through.
        m_window->clickOn(page.inStrip);
        QCOMPARE(page.stripClicks, 1);

        // The covered part follows the window.
        m_window->window()->resize(1400, 900);
        QTRY_COMPARE(Load::overlay()->geometry(), QRect(0, 0, stack()->width(), stack()->height() - 80));

        Load::unload();
        m_window->clickOn(page.main);
        // Exactly one: the earlier click under the overlay was swallowed and not delivered late.
        QCOMPARE(page.mainClicks, 1);
    }

    // Error toast

    void toastRestsAtTheBottomCentreAfterRisingFromBelow() {
        // Up for as long as the test looks at it, however slowly a busy machine draws it.
        Toast::setLifeTime(std::chrono::hours(1));
        StackWindow hidden;
        auto* screen = new QWidget;
        hidden.stack()->push(screen);
        Toast::ToastError("Enter Merchant ID", screen);
        auto toasts = toastsIn(hidden.stack());
        QCOMPARE(toasts.size(), 1);
        QPointer<ErrorToast> toast = toasts.first();
        QCOMPARE(toast->text(), QStringLiteral("Enter Merchant ID"));
        QCOMPARE(toast->size(), QSize(350, 80));
        // Nothing has been drawn yet, so its life has not begun.
        QTest::qWait(50);
        QVERIFY(!toast->hasStarted());

        QVERIFY(hidden.show());
        // Centred along the bottom edge: x is (1280 - 350) / 2 = 465 and y is 760 - 80 = 680.
        const QRect rest((1280 - 350) / 2, 760 - 80, 350, 80);
        QCOMPARE(toast->restingGeometry(), rest);
        QTRY_VERIFY(toast->hasStarted());
        QVERIFY(toast->isPulsing());
        QTRY_VERIFY(toast->y() < rest.y() + 24);
        QTRY_COMPARE(toast->geometry(), rest);
        // The icon pulses between its two sizes, and never beyond them.
        QSet<int> sizes;
        bool withinSizes = true;
        // Each poll of the QTRY below takes one sample. A single size out of range leaves
        // withinSizes false for good, and needing more than two distinct rounded sizes proves that
        // in-between steps are drawn, not just the two ends.
        const auto sample = [&] {
            withinSizes &=
                toast->iconSize() >= ErrorToast::iconFrom && toast->iconSize() <= ErrorToast::iconTo;
            sizes.insert(qRound(toast->iconSize()));
            return sizes.size();
        };
        QTRY_VERIFY(sample() > 2);
        QVERIFY(withinSizes);
    }

    // Toasts leave on the clock: a toast is never gone before its life has run from the
    // moment it was raised. No upper bound: a busy machine may run the timers late.
    void twoToastsEachLeaveOnTheirOwnTimer() {
        // Long beside the 400 ms between the two, so that a busy machine's stall cannot let the
        // first go before the second comes.
        const auto life = 3000ms;
        Toast::setLifeTime(life);
        QElapsedTimer clock;
        clock.start();
        HideTimes hidden(clock);
        Toast::ToastError("Enter Merchant ID", m_screen);
        const auto firstRaisedAt = clock.nsecsElapsed();
        auto* first = toastsIn(stack()).value(0);
        hidden.watch(first);
        QTest::qWait(400);
        // Checks the premise of the test: had a stall let the first toast go already, index 1
        // below would not be the second toast.
        QVERIFY2(first->isVisible() && clock.nsecsElapsed() - firstRaisedAt < nanoseconds(life),
                 "the machine stalled past the first toast's life");
        Toast::ToastError("Enter Merchant Key", m_screen);
        const auto secondRaisedAt = clock.nsecsElapsed();
        auto* second = toastsIn(stack()).value(1);
        QVERIFY(second && second != first);
        QCOMPARE(second->text(), QStringLiteral("Enter Merchant Key"));
        hidden.watch(second);
        // Stays empty if the callback never runs, so a missing hide cannot be mistaken for a
        // hidden second toast.
        std::optional<bool> secondShownAsFirstLeft;
        hidden.onHide = [&](QObject* toast) {
            if (toast == first)
                secondShownAsFirstLeft = second->isVisible();
        };

        // Two lives of 3000 ms begun 400 ms apart end at about 3400 ms at the earliest; the longer
        // limit replaces the default of five seconds to leave room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(hidden.hiddenAt(first) && hidden.hiddenAt(second), 10000);
        QVERIFY(*hidden.hiddenAt(first) - firstRaisedAt >= nanoseconds(life));
        QVERIFY(*hidden.hiddenAt(second) - secondRaisedAt >= nanoseconds(life));
        // The first went on its own timer, with the second still up.
        QCOMPARE(secondShownAsFirstLeft, std::optional(true));
        QTRY_VERIFY(toastsIn(stack()).isEmpty());
        QVERIFY(stack()->overlays().isEmpty());
    }

    void tapRemovesAToastAtOnceAndItsTimerThenDoesNothing() {
        const auto life = 1200ms;
        Toast::setLifeTime(life);
        Toast::ToastError("Enter Content Key", m_screen);
        QPointer<ErrorToast> tapped = toastsIn(stack()).value(0);
        QTRY_VERIFY(tapped->hasStarted());
        m_window->clickAt(tapped->restingGeometry().center() - QPoint(0, 10));
        // Right after the tap the toast may be deleted or only hidden; either counts as gone at
        // once.
        QVERIFY(!tapped || !tapped->isVisible());
        QTRY_VERIFY(!tapped);

        // Half of the 1200 ms life passes here, so the tapped toast's timer would run out roughly
        // 600 ms into the later toast's life. If it removed the later one, the hide would come
        // well short of the 1200 ms checked below.
        QTest::qWait(600);
        QElapsedTimer clock;
        clock.start();
        HideTimes hidden(clock);
        Toast::ToastError("Enter Mobile Number", m_screen);
        auto* later = toastsIn(stack()).value(0);
        QPointer<ErrorToast> laterAlive(later);
        hidden.watch(later);
        // The tapped toast's timer runs out meanwhile; the later one lives its own life.
        QTRY_VERIFY_WITH_TIMEOUT(hidden.hiddenAt(later), 10000);
        QVERIFY(*hidden.hiddenAt(later) >= nanoseconds(life));
        QTRY_VERIFY(!laterAlive);
    }

    void toastIsDrawnAboveAnOpenDialogAndTheBusyOverlay() {
        Toast::setLifeTime(std::chrono::hours(1));
        auto* route = showMessageDialog(m_screen, "Message", "text", "Dismiss", true);
        Load::load(m_screen);
        QTRY_VERIFY(Load::isShown());
        // Raised from a widget inside the dialog, which must lead to the same stack as the screen
        // does.
        Toast::ToastError("Enter Merchant ID", route->content());
        QPointer<ErrorToast> toast = toastsIn(stack()).value(0);
        QVERIFY(toast);
        QTRY_VERIFY(toast->hasStarted());
        // Waits for the rise to end, so that the centre taken next is still on the toast when it
        // is tapped.
        QTRY_COMPARE(toast->geometry(), toast->restingGeometry());
        const auto centre = toast->geometry().center();
        auto* hit = stack()->childAt(centre);
        // childAt returns the deepest child, which may be the toast's icon or text and not the
        // toast itself.
        QVERIFY(hit == toast || toast->isAncestorOf(hit));
        QCOMPARE(stack()->overlays().last(), toast.data());

        // The tap lands on the toast, not on the dialog's barrier beneath it.
        m_window->clickAt(centre);
        QTRY_VERIFY(!toast);
        // Still two routes: a tap reaching the barrier would have closed this dialog and left one.
        QCOMPARE(stack()->routes().size(), 2);
    }

    void toastWithoutAStackShowsNothing() {
        QWidget loose;
        loose.show();
        Toast::ToastError("Enter Merchant ID", &loose);
        Toast::ToastError("Enter Merchant ID", nullptr);
        // allWidgets includes hidden widgets, so a toast that was created but never shown would be
        // caught as well.
        for (auto* widget : QApplication::allWidgets())
            QVERIFY(!qobject_cast<ErrorToast*>(widget));
    }

    // Icons

    void everyIconTheAppDrawsIsInTheEmbeddedFont_data() {
        QTest::addColumn<QString>("name");
        for (const auto* name :
             {"error", "close", "computer", "cancel_rounded", "home_filled", "contact_page_rounded", "logout",
              "alternate_email", "support_agent_outlined"})
            QTest::newRow(name) << QString(name);
    }
    void everyIconTheAppDrawsIsInTheEmbeddedFont() {
        QFETCH(QString, name);
        // QFontInfo reports the font actually matched, so a silent fallback to a system font shows
        // up as another family.
        QCOMPARE(QFontInfo(materialIconFont(24)).family(), QStringLiteral("Material Icons"));
        const auto glyph = materialGlyph(name);
        // A single UTF-16 unit, so at(0) below is the whole code point.
        QCOMPARE(glyph.size(), 1);
        QVERIFY(QFontMetrics(materialIconFont(24)).inFontUcs4(glyph.at(0).unicode()));
        const auto image = materialPixmap(name, 24, Qt::black).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Counts pixels more than half opaque. A blank image gives 0, so the threshold of 20
            // tells a drawn icon from an empty one.
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        }
        QVERIFY(inked > 20);
        QVERIFY(!materialIcon(name, Qt::black).pixmap(32).isNull());
    }

    // Contact dialog

    void contactDialogShowsSupportAndClosesOnOutsideTapOnlyWhenAsked_data() {
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("dashboard") << true;
        QTest::newRow("profiles") << false;
    }
    void contactDialogShowsSupportAndClosesOnOutsideTapOnlyWhenAsked() {
        QFETCH(bool, dismissible);
        TestServices services;
        // Set before the dialog opens, since its labels are expected to show these values.
        services.settings().supportEmail = "help@merchant.invalid";
        services.settings().supportPhoneText = "+1 555 0100\nMonday to Friday";

        auto* route = showContactDialog(m_screen, dismissible);
        QVERIFY(route);
        auto* card = route->content();
        QCOMPARE(card->accessibleName(), QStringLiteral("Contact"));
        QCOMPARE(card->findChild<QLabel*>("supportEmail")->text(), QStringLiteral("help@merchant.invalid"));
        auto* phone = card->findChild<QLabel*>("supportPhone");
        QCOMPARE(phone->text(), QStringLiteral("+1 555 0100\nMonday to Friday"));
        // The line break must be honoured: two lines need about twice the font height and one line
        // about once, so 1.8 separates them with some slack.
        QVERIFY(phone->sizeHint().height() > 1.8 * phone->fontMetrics().height());
        QVERIFY(buttonIn(card, "Dismiss"));

        m_window->clickAt(QPoint(5, 5));
        // The tap at the corner falls on the barrier, taking two routes to one only when the
        // dialog is dismissible. After that the card may be gone, so it is used again only in the
        // other case.
        QCOMPARE(stack()->routes().size(), dismissible ? 1 : 2);
        if (!dismissible) {
            m_window->clickOn(buttonIn(card, "Dismiss"));
            QCOMPARE(stack()->routes().size(), 1);
        }
        QVERIFY(!showContactDialog(nullptr, true));
    }
};

// Supplies main with the QApplication that widgets need. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFeedback)
#include "tst_feedback.moc"

#include "Components/AlertDialog.h"
#include "Components/ContactDialog.h"
#include "Components/Fonts.h"
#include "Components/Loader.h"
#include "Components/Toast.h"
#include "Controllers/PageStack.h"
#include "StackWindow.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {
// A screen with a button filling most of it and one more in the strip along its bottom.
struct ScreenWithButtons {
    QWidget* screen = new QWidget;
    QPushButton* main = new QPushButton(QStringLiteral("Main"), screen);
    QPushButton* inStrip = new QPushButton(QStringLiteral("In strip"), screen);
    int mainClicks = 0;
    int stripClicks = 0;

    explicit ScreenWithButtons(QSize size) {
        main->setGeometry(0, 0, size.width(), size.height() - 120);
        inStrip->setGeometry(20, size.height() - 60, 200, 40);
        QObject::connect(main, &QPushButton::clicked, [this] { ++mainClicks; });
        QObject::connect(inStrip, &QPushButton::clicked, [this] { ++stripClicks; });
    }
};

QList<BusyOverlay*> overlaysIn(const QWidget* stack) {
    return stack->findChildren<BusyOverlay*>(Qt::FindDirectChildrenOnly);
}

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
        return false;
    }
};

QPushButton* buttonIn(const QWidget* widget, const QString& text) {
    for (auto* button : widget->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}
} // namespace

class TestFeedback : public QObject {
    Q_OBJECT
    std::unique_ptr<StackWindow> m_window;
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
        Load::unload();
        QVERIFY(!Load::overlay());
        m_window.reset();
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
        if (secondLoadAfterShown)
            QTRY_VERIFY(Load::isShown());
        Load::load(m_screen);
        QTRY_VERIFY(Load::isShown());
        QTest::qWait(20);
        QCOMPARE(overlaysIn(stack()).size(), 1);

        Load::unload();
        QVERIFY(!Load::overlay());
        QTRY_VERIFY(overlaysIn(stack()).isEmpty());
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
            other.destroy();
            QTest::qWait(20);
        }
        Load::unload();
        QVERIFY(!Load::overlay());

        Load::load(m_screen);
        QTRY_VERIFY(Load::isShown());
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
        dismiss->setFocus();

        Load::load(page.screen);
        QTRY_VERIFY(Load::isShown());
        QCOMPARE(Load::overlay()->geometry(), QRect(0, 0, stack()->width(), stack()->height() - 80));
        QVERIFY(!dismiss->hasFocus());

        m_window->clickOn(dismiss);
        QTest::keyClick(m_window->window()->windowHandle(), Qt::Key_Space);
        QTest::keyClick(m_window->window()->windowHandle(), Qt::Key_Tab);
        QTest::keyClick(m_window->window()->windowHandle(), Qt::Key_Space);
        // The barrier of a dialog that closes on an outside tap.
        m_window->clickAt(QPoint(5, 5));
        QCOMPARE(dialogPresses, 0);
        QCOMPARE(stack()->routes().size(), 3);

        Load::unload();
        m_window->clickOn(dismiss);
        QCOMPARE(dialogPresses, 1);
        QCOMPARE(stack()->routes().size(), 2);

        Load::load(page.screen);
        QTRY_VERIFY(Load::isShown());
        m_window->clickOn(page.main);
        QCOMPARE(page.mainClicks, 0);
        m_window->clickOn(page.inStrip);
        QCOMPARE(page.stripClicks, 1);

        // The covered part follows the window.
        m_window->window()->resize(1400, 900);
        QTRY_COMPARE(Load::overlay()->geometry(), QRect(0, 0, stack()->width(), stack()->height() - 80));

        Load::unload();
        m_window->clickOn(page.main);
        QCOMPARE(page.mainClicks, 1);
    }

    // Error toast

    void toastRestsAtTheBottomCentreAfterRisingFromBelow() {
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
        const QRect rest((1280 - 350) / 2, 760 - 80, 350, 80);
        QCOMPARE(toast->restingGeometry(), rest);
        QTRY_VERIFY(toast->hasStarted());
        QVERIFY(toast->isPulsing());
        QTRY_VERIFY(toast->y() < rest.y() + 24);
        QTRY_COMPARE_WITH_TIMEOUT(toast->geometry(), rest, 3000);
        // The icon pulses between its two sizes.
        QSet<int> sizes;
        for (int i = 0; i < 20 && toast; ++i) {
            QTest::qWait(25);
            if (toast) {
                QVERIFY(toast->iconSize() >= 28 && toast->iconSize() <= 34);
                sizes.insert(qRound(toast->iconSize()));
            }
        }
        QVERIFY(sizes.size() > 1);
    }

    void twoToastsEachLeaveOnTheirOwnTimer() {
        Toast::setLifeTime(900ms);
        QElapsedTimer clock;
        clock.start();
        Toast::ToastError("Enter Merchant ID", m_screen);
        QPointer<ErrorToast> first = toastsIn(stack()).value(0);
        QTest::qWait(400);
        Toast::ToastError("Enter Merchant Key", m_screen);
        const auto secondRaisedAt = clock.elapsed();
        QCOMPARE(toastsIn(stack()).size(), 2);
        QPointer<ErrorToast> second = toastsIn(stack()).value(1);
        QCOMPARE(second->text(), QStringLiteral("Enter Merchant Key"));
        QTRY_VERIFY(first->isVisible() && second->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(!first || !first->isVisible(), 5000);
        QVERIFY(clock.elapsed() >= 900);
        QVERIFY(second && second->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!second || !second->isVisible(), 5000);
        QVERIFY(clock.elapsed() - secondRaisedAt >= 900);
        QTRY_VERIFY(toastsIn(stack()).isEmpty());
        QVERIFY(stack()->overlays().isEmpty());
    }

    void tapRemovesAToastAtOnceAndItsTimerThenDoesNothing() {
        Toast::setLifeTime(1200ms);
        Toast::ToastError("Enter Content Key", m_screen);
        QPointer<ErrorToast> tapped = toastsIn(stack()).value(0);
        QTRY_VERIFY(tapped->hasStarted());
        m_window->clickAt(tapped->restingGeometry().center() - QPoint(0, 10));
        QVERIFY(!tapped || !tapped->isVisible());
        QTRY_VERIFY(!tapped);

        QTest::qWait(600);
        Toast::ToastError("Enter Mobile Number", m_screen);
        QPointer<ErrorToast> later = toastsIn(stack()).value(0);
        QTRY_VERIFY(later && later->hasStarted());
        // Past the moment the tapped toast's timer would have run out.
        QTest::qWait(850);
        QVERIFY(later && later->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!later, 5000);
    }

    void toastIsDrawnAboveAnOpenDialogAndTheBusyOverlay() {
        auto* route = showMessageDialog(m_screen, "Message", "text", "Dismiss", true);
        Load::load(m_screen);
        QTRY_VERIFY(Load::isShown());
        Toast::ToastError("Enter Merchant ID", route->content());
        QPointer<ErrorToast> toast = toastsIn(stack()).value(0);
        QVERIFY(toast);
        QTRY_VERIFY(toast->hasStarted());
        QTRY_COMPARE_WITH_TIMEOUT(toast->geometry(), toast->restingGeometry(), 3000);
        const auto centre = toast->geometry().center();
        auto* hit = stack()->childAt(centre);
        QVERIFY(hit == toast || toast->isAncestorOf(hit));
        QCOMPARE(stack()->overlays().last(), toast.data());

        // The tap lands on the toast, not on the dialog's barrier beneath it.
        m_window->clickAt(centre);
        QTRY_VERIFY(!toast);
        QCOMPARE(stack()->routes().size(), 2);
    }

    void toastWithoutAStackShowsNothing() {
        QWidget loose;
        loose.show();
        Toast::ToastError("Enter Merchant ID", &loose);
        Toast::ToastError("Enter Merchant ID", nullptr);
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
        QCOMPARE(QFontInfo(materialIconFont(24)).family(), QStringLiteral("Material Icons"));
        const auto glyph = materialGlyph(name);
        QCOMPARE(glyph.size(), 1);
        QVERIFY(QFontMetrics(materialIconFont(24)).inFontUcs4(glyph.at(0).unicode()));
        const auto image = materialPixmap(name, 24, Qt::black).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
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
        services.settings().supportEmail = "help@merchant.invalid";
        services.settings().supportPhoneText = "+1 555 0100\nMonday to Friday";

        auto* route = showContactDialog(m_screen, dismissible);
        QVERIFY(route);
        auto* card = route->content();
        QCOMPARE(card->accessibleName(), QStringLiteral("Contact"));
        QCOMPARE(card->findChild<QLabel*>("supportEmail")->text(), QStringLiteral("help@merchant.invalid"));
        auto* phone = card->findChild<QLabel*>("supportPhone");
        QCOMPARE(phone->text(), QStringLiteral("+1 555 0100\nMonday to Friday"));
        QVERIFY(phone->sizeHint().height() > 1.8 * phone->fontMetrics().height());
        QVERIFY(buttonIn(card, "Dismiss"));

        m_window->clickAt(QPoint(5, 5));
        QCOMPARE(stack()->routes().size(), dismissible ? 1 : 2);
        if (!dismissible) {
            m_window->clickOn(buttonIn(card, "Dismiss"));
            QCOMPARE(stack()->routes().size(), 1);
        }
        QVERIFY(!showContactDialog(nullptr, true));
    }
};

QTEST_MAIN(TestFeedback)
#include "tst_feedback.moc"

/*
 * Drives the add-user dialog with real clicks and keys in a shown window. init() pushes an empty
 * page for the dialog to open over, and open() puts the dialog on the stack with a handler that
 * counts submits unless a test brings its own. The tests then check what the dialog shows, what
 * closes it, and what lies above it. Its fields write through to the shared TextControllers
 * holders, which outlive both dialog and window, so many tests compare the two and cleanup()
 * clears the holders.
 */
#include "ButtonFinder.h"
#include "StackWindow.h"
#include "core/Controllers/TextControllers.h"
#include "ui/Components/AddUserDialog.h"
#include "ui/Components/FormComponents.h"
#include "ui/Components/Loader.h"
#include "ui/Components/Toast.h"
#include "ui/Controllers/PageStack.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {
// The order follows the widget tree, and tests rely on it: the first entry is the Merchant ID
// field.
QList<CredentialLineEdit*> entriesOf(const QWidget* dialog) {
    return dialog->findChildren<CredentialLineEdit*>();
}

// Gives all four holders some text, so that a dialog which failed to clear them on opening would
// show it.
void fillHolders() {
    TextControllers::merchantID().setText(QStringLiteral("M-1"));
    TextControllers::merchantKey().setText(QStringLiteral("key"));
    TextControllers::contentKey().setText(QStringLiteral("content"));
    TextControllers::mobile().setText(QStringLiteral("0123456789"));
}

// The widget a merchant's click at the centre of widget would land on belongs to target.
bool hitsFirst(const PageStack* stack, const QWidget* widget, const QWidget* target) {
    // childAt() returns the innermost widget at the point, which may be a label inside target, so
    // descendants of target count as well. It returns null where no child lies.
    const auto* hit = stack->childAt(widget->mapTo(stack, widget->rect().center()));
    return hit && (hit == target || target->isAncestorOf(hit));
}
} // namespace

// The add-user dialog as both screens open it: empty fields, a close button, the form
// block in a scroll area, and feedback drawn above it.
class TestAddUser : public QObject {
    Q_OBJECT
    std::unique_ptr<StackWindow> m_window;
    // The page beneath the dialog. The window deletes it, so it is valid only between init() and
    // cleanup().
    QWidget* m_screen = nullptr;
    int m_submits = 0;

    PageStack* stack() const { return m_window->stack(); }
    // An empty handler is replaced by one that counts into m_submits; with a handler of the test's
    // own, m_submits stays 0.
    Route* open(std::function<void()> onSubmit = {}) {
        if (!onSubmit)
            onSubmit = [this] { ++m_submits; };
        return openAddUserDialog(m_screen, std::move(onSubmit));
    }

private slots:
    void init() {
        m_window = std::make_unique<StackWindow>();
        m_screen = new QWidget;
        stack()->push(m_screen);
        QVERIFY(m_window->show());
        m_submits = 0;
    }
    void cleanup() {
        Load::unload();
        m_window.reset();
        TextControllers::clearAll();
        // One test raises the life time to 10 s. It is set for the class and not for a single
        // toast, so it would carry over into the next test.
        Toast::setLifeTime(3000ms);
    }

    void opensEmptyAfterALoginFilledTheHolders() {
        fillHolders();
        auto* route = open();
        QVERIFY(route);
        QCOMPARE(stack()->top(), route);
        QCOMPARE(route->kind(), Route::Kind::Dialog);
        QCOMPARE(route->accessibleName(), QStringLiteral("Add User"));

        const auto entries = entriesOf(route->content());
        QCOMPARE(entries.size(), 4);
        for (auto* entry : entries)
            QVERIFY2(entry->text().isEmpty(), qPrintable(entry->accessibleName()));
        // The holders are checked besides the fields, since a field could look empty while old
        // text stayed behind it.
        QVERIFY(TextControllers::merchantID().text().isEmpty());
        QVERIFY(TextControllers::mobile().text().isEmpty());
    }

    void holdsCloseTitleAndBlockTopToBottomWithNoActionButtons() {
        auto* card = qobject_cast<AddUserDialog*>(open()->content());
        QVERIFY(card);
        auto* close = card->closeButton();
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        QVERIFY(!close->icon().isNull());
        QLabel* title = nullptr;
        for (auto* label : card->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Add User"))
                title = label;
        }
        QVERIFY(title);
        auto* blockTitle = card->findChild<QLabel*>("credentialTitle");
        QCOMPARE(blockTitle->font().pixelSize(), 15);
        QVERIFY(card->scrollArea()->isAncestorOf(blockTitle));

        // Maps each widget's top edge into the card, so that widgets at different depths can be
        // compared: one at y 20 in a container at y 50 gives 70.
        const auto top = [card](const QWidget* w) { return w->mapTo(card, QPoint()).y(); };
        QVERIFY(top(close) < top(title));
        QVERIFY(top(title) < top(card->scrollArea()));

        QStringList buttons;
        for (auto* button : card->findChildren<QPushButton*>())
            buttons << button->accessibleName();
        // findChildren() follows the widget tree, so sorting keeps the comparison independent of
        // layout order. The whole list is compared, so an extra button fails the test.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Close"), QStringLiteral("Submit")}));
    }

    void submitRunsTheOpenersHandlerOnEveryPress() {
        auto* route = open();
        auto* submit = buttonIn(route->content(), QStringLiteral("Submit"));
        m_window->clickOn(submit);
        m_window->clickOn(submit);
        // Compared without waiting: the handler must have run by the time each click returns.
        // Submitting does not close the dialog, which is why the second click still finds the
        // button.
        QCOMPARE(m_submits, 2);
        QCOMPARE(stack()->top(), route);
    }

    void enterInAnyFieldSubmits_data() {
        QTest::addColumn<int>("field");
        QTest::newRow("Merchant ID") << 0;
        QTest::newRow("Merchant Key") << 1;
        QTest::newRow("Content Key") << 2;
        QTest::newRow("Mobile Number") << 3;
    }
    void enterInAnyFieldSubmits() {
        QFETCH(int, field);
        auto* route = open();
        auto* entry = entriesOf(route->content()).at(field);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        // Key_Return is the main key and Key_Enter the one on the keypad. Both must submit, hence
        // a count of 2.
        QTest::keyClick(entry, Qt::Key_Enter);
        QCOMPARE(m_submits, 2);
        QCOMPARE(stack()->top(), route);
    }

    void escClosesLikeTheCloseButton() {
        fillHolders();
        // The pointer turns null when the route is deleted, so the test can wait for that; a plain
        // pointer would dangle.
        QPointer<Route> route = open();
        auto* merchantId = entriesOf(route->content()).first();
        merchantId->setFocus();
        QTest::keyClicks(merchantId, QStringLiteral("typed"));
        // Sent to the focused field and not to the dialog, so Esc must work while the merchant is
        // typing.
        QTest::keyClick(merchantId, Qt::Key_Escape);
        QTRY_VERIFY(!route);
        QCOMPARE(stack()->routes().size(), 1);
        // Exactly "typed" and not "M-1typed": opening cleared the holder, and closing with Esc
        // left the new text in it.
        QCOMPARE(TextControllers::merchantID().text(), QStringLiteral("typed"));
        QCOMPARE(m_submits, 0);
    }

    void closeKeepsTheTypedTextUntilTheNextOpeningClearsIt() {
        QPointer<Route> route = open();
        auto* merchantId = entriesOf(route->content()).first();
        merchantId->setFocus();
        QTest::keyClicks(merchantId, QStringLiteral("typed"));
        // Checked while the dialog is still open: the text reaches the holder as it is typed and
        // not only on closing.
        QCOMPARE(TextControllers::merchantID().text(), QStringLiteral("typed"));

        m_window->clickOn(qobject_cast<AddUserDialog*>(route->content())->closeButton());
        QTRY_VERIFY(!route);
        QCOMPARE(stack()->routes().size(), 1);
        QCOMPARE(TextControllers::merchantID().text(), QStringLiteral("typed"));
        QCOMPARE(m_submits, 0);

        // Clearing belongs to the opening. The holder still had "typed" just before this call and
        // is empty after it.
        auto* again = open();
        QVERIFY(entriesOf(again->content()).first()->text().isEmpty());
        QVERIFY(TextControllers::merchantID().text().isEmpty());
    }

    void anOutsideClickDoesNothing() {
        auto* route = open();
        // Two points outside the card: near the top left corner, and halfway down the right edge,
        // which is (1275, 380) in a stack of 1280 by 760.
        m_window->clickAt(QPoint(5, 5));
        m_window->clickAt(QPoint(stack()->width() - 5, stack()->height() / 2));
        // Closing takes effect only after a while, so a dialog closed by mistake gets time to go
        // before the check.
        QTest::qWait(20);
        QCOMPARE(stack()->top(), route);
        QCOMPARE(stack()->routes().size(), 2);
    }

    void toastAndOverlayAreDrawnAboveIt() {
        // Long enough that the toast cannot expire during the waits below.
        Toast::setLifeTime(10s);
        QWidget* screen = m_screen;
        auto* route = open([screen] {
            Toast::ToastError(QStringLiteral("Enter Merchant ID"), screen);
            Load::load(screen);
        });
        m_window->clickOn(buttonIn(route->content(), QStringLiteral("Submit")));

        // Looked up without waiting, so the toast must exist as soon as the click has run the
        // handler; only its start may come later.
        auto* toast = stack()->findChild<ErrorToast*>();
        QVERIFY(toast);
        QTRY_VERIFY(toast->hasStarted());
        QVERIFY(hitsFirst(stack(), toast, toast));

        QTRY_VERIFY(Load::isShown());
        // A click at the centre of the dialog lands on the overlay, so the dialog cannot be used
        // while the app is busy.
        QVERIFY(hitsFirst(stack(), route->content(), Load::overlay()));
    }

    void theBlockScrollsOnlyWhenTheWindowIsTooLow_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("tall window") << 900 << false;
        QTest::newRow("low window") << 420 << true;
    }
    void theBlockScrollsOnlyWhenTheWindowIsTooLow() {
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        m_window->window()->resize(1280, height);
        auto* card = qobject_cast<AddUserDialog*>(open()->content());
        // The new size reaches the stack through the layout, which may need the event loop, so the
        // scroll range is read only after this wait.
        QTRY_COMPARE(stack()->height(), height);
        auto* area = card->scrollArea();
        auto* bar = area->verticalScrollBar();
        // The bar's maximum is the height of the block that does not fit: a block of 500 in a
        // viewport of 300 gives 200, and one that fits gives 0.
        QCOMPARE(bar->maximum() > 0, scrolls);
        QVERIFY(card->geometry().bottom() < height);

        // Whatever the height, Submit can be brought into view.
        auto* submit = buttonIn(card, QStringLiteral("Submit"));
        area->ensureWidgetVisible(submit);
        // The button's rectangle in viewport coordinates; lying inside the viewport's own
        // rectangle means that it is visible in full, not just in part.
        const auto inViewport = QRect(submit->mapTo(area->viewport(), QPoint()), submit->size());
        QVERIFY(area->viewport()->rect().contains(inViewport));
        // The fields keep their full width: nothing scrolls sideways.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    }
};

QTEST_MAIN(TestAddUser)
#include "tst_adduser.moc"

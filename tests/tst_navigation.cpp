/*
 * Exercises a stack of screens and dialogs inside a real, shown window, checking order,
 * visibility, returned values and deletion. Each test starts with the fresh, empty stack that init
 * builds and pushes its own screens, either on the stack directly or through the navigation
 * helpers, which find the stack from a widget already on it. Screens are told apart by object
 * name, so most checks compare the stack's names, bottom first, with an expected list. Removal
 * from the stack shows at once, while deletion of a popped route may come later, so checks for it
 * let the event loop run.
 */
#include "ButtonFinder.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace testsupport;

namespace {
// The line edit gives the screen some state of its own, so a test can tell a page that was kept
// from one that was rebuilt. The widget has no parent until it is pushed.
QWidget* screen(const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    new QLineEdit(w);
    return w;
}

// A real click through the window at a point of the stack, hit-tested like a merchant's.
void clickStackAt(PageStack* stack, QPoint point) {
    // Sending the click to the window handle makes Qt choose the receiving widget by position. The
    // overload taking a widget would deliver straight to it and bypass a dialog's barrier. The
    // handle exists only once the window has been shown, which init sees to.
    QTest::mouseClick(stack->window()->windowHandle(), Qt::LeftButton, {},
                      stack->mapTo(stack->window(), point));
}

QStringList names(const PageStack& stack) {
    QStringList list;
    for (auto* route : stack.routes())
        list.append(route->content()->objectName());
    return list;
}

} // namespace

class TestNavigation : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window, whose layout reparents it, so it dangles from cleanup until the next
    // init.
    PageStack* m_stack = nullptr;

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 700);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(30, 30, 30, 30);
        m_stack = new PageStack;
        layout->addWidget(m_stack);
        m_window->show();
        // Clicks go through the native window, so it has to be exposed before a test body runs.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void pushKeepsTheCallerBelowWithItsState() {
        auto* first = screen("first");
        m_stack->push(first);
        first->findChild<QLineEdit*>()->setText("typed");
        NavigationContol::NavigationPush(first, screen("second"));
        QCOMPARE(names(*m_stack), (QStringList{"first", "second"}));
        QVERIFY(!first->isVisible());
        QVERIFY(m_stack->topScreen()->isVisible());

        QVERIFY(NavigationContol::pop(m_stack->topScreen()));
        QCOMPARE(names(*m_stack), QStringList{"first"});
        QVERIFY(first->isVisible());
        QCOMPARE(first->findChild<QLineEdit*>()->text(), QStringLiteral("typed"));
    }

    void pushAndRemoveLeavesOnlyTheNewScreen() {
        auto* first = screen("first");
        m_stack->push(first);
        auto* second = screen("second");
        NavigationContol::NavigationPush(first, second);
        // The dialog makes the stack first, second, dialog, so the call below, made from second,
        // has to clear routes both above and beneath its context.
        showMessageDialog(second, "Message", "text", "Dismiss", false);
        QPointer<QWidget> gone(first);

        NavigationContol::NavigationPushandRemove(second, screen("third"));
        QCOMPARE(names(*m_stack), QStringList{"third"});
        QTRY_VERIFY(!gone);
    }

    void pushForResultHandsBackThePoppedValueOnce_data() {
        QTest::addColumn<bool>("routeDeletedFirst");
        QTest::newRow("in order") << false;
        // A pop from a socket's or timer's handler leaves the resumption queued while a wait's
        // flush of deferred deletions takes the route first.
        QTest::newRow("route deleted first") << true;
    }
    void pushForResultHandsBackThePoppedValueOnce() {
        QFETCH(bool, routeDeletedFirst);
        auto* base = screen("base");
        m_stack->push(base);
        auto* child = screen("child");
        std::optional<QVariant> result;
        // The callback writes to a local by reference, so the task has to finish before this
        // function returns; the wait for a result below ensures that when the test passes.
        QCoro::connect(NavigationContol::pushForResult(base, child), this,
                       [&](const QVariant& v) { result = v; });
        QVERIFY(!result);
        QVERIFY(NavigationContol::pop(child, 1));
        // A second pop from the same, already closed page pops nothing else.
        QVERIFY(!NavigationContol::pop(child, 2));
        if (routeDeletedFirst)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(result.has_value());
        // The value is 1, not 2: the refused second pop must not replace the result already handed
        // over.
        QCOMPARE(result->toInt(), 1);
        QCOMPARE(names(*m_stack), QStringList{"base"});
    }

    // In each row, a page hides what lies beneath it and a dialog does not. With first, second,
    // dialog, popping second puts the dialog directly over first, so first has to become visible
    // again.
    void popOfARouteBelowTheTopLeavesTheOthersInOrder_data() {
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<QString>("popped");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("shown");
        // A name starting with "dialog" is pushed as a dialog over the page before it.
        QTest::newRow("middle page") << QStringList{"first", "second", "third"} << "second"
                                     << QStringList{"first", "third"} << QStringList{"third"};
        QTest::newRow("bottom page") << QStringList{"first", "second"} << "first" << QStringList{"second"}
                                     << QStringList{"second"};
        QTest::newRow("page under a dialog")
            << QStringList{"first", "second", "dialog"} << "second" << QStringList{"first", "dialog"}
            << QStringList{"first", "dialog"};
        QTest::newRow("dialog under a page") << QStringList{"first", "dialog", "second"} << "dialog"
                                             << QStringList{"first", "second"} << QStringList{"second"};
    }
    void popOfARouteBelowTheTopLeavesTheOthersInOrder() {
        QFETCH(QStringList, pushed);
        QFETCH(QString, popped);
        QFETCH(QStringList, left);
        QFETCH(QStringList, shown);
        // Keyed by name, so the names within one row must be unique.
        QHash<QString, Route*> routes;
        for (const auto& name : pushed) {
            if (name.startsWith("dialog")) {
                auto* card = new QWidget;
                card->setObjectName(name);
                routes[name] = m_stack->pushDialog(card, false);
            } else {
                routes[name] = m_stack->push(screen(name));
            }
        }
        auto* top = m_stack->top();
        // The guarded pointer turns null when the route is destroyed, which the wait near the end
        // relies on.
        QPointer<Route> gone(routes[popped]);
        QSignalSpy closed(gone.data(), &Route::closed);

        QVERIFY(m_stack->pop(gone, 7));
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().toInt(), 7);
        QCOMPARE(names(*m_stack), left);
        QCOMPARE(m_stack->top(), top);
        for (auto* route : m_stack->routes())
            QCOMPARE(route->isVisible(), shown.contains(route->content()->objectName()));
        // Gone once: a second pop of the same route pops nothing else.
        QVERIFY(!m_stack->pop(gone, 8));
        QCOMPARE(names(*m_stack), left);
        QTRY_VERIFY(!gone);
        // Checked again after the deletion, since destroying the route must not emit closed a
        // second time.
        QCOMPARE(closed.size(), 1);
    }

    void dialogOutsideTapClosesOnlyWhenAllowed_data() {
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("closes") << true;
        QTest::newRow("stays") << false;
    }
    void dialogOutsideTapClosesOnlyWhenAllowed() {
        QFETCH(bool, dismissible);
        auto* base = screen("base");
        m_stack->push(base);
        auto* route = showMessageDialog(base, "Message", "No Internet Connection", "Dismiss", dismissible);
        QVERIFY(route);
        QCOMPARE(m_stack->routes().size(), 2);
        // The page beneath stays visible under the barrier.
        QVERIFY(base->isVisible());
        // A point near the stack's corner, to land on the barrier and not on the dialog's card.
        clickStackAt(m_stack, QPoint(5, 5));
        QCOMPARE(m_stack->routes().size(), dismissible ? 1 : 2);
    }

    void dialogButtonRunsItsActionThenCloses() {
        auto* base = screen("base");
        m_stack->push(base);
        int ran = 0;
        int routesWhenRun = 0;
        auto* route = showMessageDialog(base, "Message", "No Internet Connection", "Retry", false, [&] {
            ++ran;
            // Counts the routes while the action runs: 2 means the dialog is still open over base,
            // and the 1 checked after the click means it closed afterwards.
            routesWhenRun = static_cast<int>(m_stack->routes().size());
        });
        auto* card = route->content();
        QCOMPARE(card->findChild<QLabel*>("alertTitle")->text(), QStringLiteral("Message"));
        QCOMPARE(card->findChild<QLabel*>("alertContent")->text(), QStringLiteral("No Internet Connection"));
        QTest::mouseClick(buttonIn(card, "Retry"), Qt::LeftButton);
        QCOMPARE(ran, 1);
        QCOMPARE(routesWhenRun, 2);
        QCOMPARE(m_stack->routes().size(), 1);
    }

    void barrierSwallowsPressesMeantForThePageBeneath() {
        auto* base = new QPushButton("Beneath");
        base->setObjectName("base");
        // The 1200 by 700 window less its 30 pixel margins leaves the stack 1140 by 640, so a page
        // this large lies under the point clicked below.
        base->setMinimumSize(1000, 600);
        int pressed = 0;
        connect(base, &QPushButton::clicked, this, [&] { ++pressed; });
        m_stack->push(base);
        showMessageDialog(base, "Message", "text", "Dismiss", false);
        clickStackAt(m_stack, QPoint(10, 10));
        QCOMPARE(pressed, 0);
        NavigationContol::pop(m_stack->top()->content());
        // The same point now reaches the button, which proves that the barrier, and not a missed
        // target, kept the count at 0 before.
        clickStackAt(m_stack, QPoint(10, 10));
        QCOMPARE(pressed, 1);
    }

    void contextOffTheStackNavigatesNowhere() {
        QWidget loose;
        QPointer<QWidget> orphan(screen("orphan"));
        NavigationContol::NavigationPush(&loose, orphan);
        // With no stack to take it, the new screen is deleted before the push returns, so it does
        // not leak; hence a plain check without waiting.
        QVERIFY(!orphan);
        QVERIFY(!NavigationContol::pop(&loose));
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"

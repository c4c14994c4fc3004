/*
 * Exercises the profile grid widget through real mouse, keyboard, tool tip, accessibility and
 * resize events, and compares what it reports and paints with the list it was given. A test builds
 * a GridWindow from made-up entries, shows it so that the layout gives the cards their geometry,
 * and only then asks for rectangles or sends events. Signals are caught by spies, colours are read
 * from grabs of the viewport, and wrapped text comes from cardText. Tests share no state of their
 * own, but the tool tip is one for the whole application.
 */
#include "ui/Components/ProfileGrid.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace {

// The link code is derived from the name, "lc-User 00006" for "User 00006", so a test can tell
// that a signal carried the whole entry and not just its name.
ProfileEntry entry(const QString& name, const QString& windows = QStringLiteral("Windows 11 Pro"),
                   const QString& datetime = QStringLiteral("2024-05-01 09:30")) {
    return {name, windows, datetime, QJsonValue(QStringLiteral("lc-") + name)};
}

// Names count from 1 while rows count from 0, so row 5 holds "User 00006" and row 9999 holds "User
// 10000". The number is padded to five digits, which keeps the names equally long up to that size.
QList<ProfileEntry> numbered(int count) {
    QList<ProfileEntry> list;
    list.reserve(count);
    for (int i = 1; i <= count; ++i)
        list << entry(QStringLiteral("User %1").arg(i, 5, 10, QLatin1Char('0')));
    return list;
}

// The grid where the profiles screen puts it: five sixths of a window of the default size.
struct GridWindow {
    QWidget window;
    // Created without a parent; adding it to the window's layout makes the window its parent, and
    // the window deletes it. It must not be deleted by hand.
    ProfileGrid* grid = new ProfileGrid;

    explicit GridWindow(const QList<ProfileEntry>& profiles = {}, QSize size = {1067, 760}) {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        window.resize(size);
        grid->setProfiles(profiles);
    }
    // Must be called, and its result checked, before geometry is read or events are sent: until
    // the window is exposed the layout may not have given the grid its final size.
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QWidget* viewport() const { return grid->viewport(); }
    // Like the card rectangles, this is in viewport coordinates, so it goes straight into mouse
    // events sent to the viewport.
    QPoint removeCentre(int row) const { return grid->removeButtonRect(row).center(); }
    QImage shot() const { return viewport()->grab().toImage(); }
};

// Takes the arguments of one emission, not the whole spy. The first argument must hold a
// ProfileEntry; with another type the conversion yields a default entry and the comparison in the
// test fails.
QStringList names(const QList<QVariant>& signal) {
    QStringList found;
    found << signal.at(0).value<ProfileEntry>().LoginName;
    return found;
}

// The bytes this process holds in memory.
qint64 residentBytes() {
    // The second field of statm is the resident set in pages, counted here as 4096 bytes each, so
    // 25000 pages give 102400000 bytes. Where the file can't be opened the result is -1, and the
    // memory check that uses it is skipped.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const auto fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

// Counts what the grid's own delegate paints.
class CountingDelegate : public QStyledItemDelegate {
public:
    // The inner delegate is only borrowed and has to outlive this one. Painting is the one thing
    // passed on to it; everything else is answered by QStyledItemDelegate.
    CountingDelegate(QAbstractItemDelegate* inner, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_inner(inner) {}
    int painted = 0;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // paint is const in the base class, so the count can only be raised by casting that away.
        ++const_cast<CountingDelegate*>(this)->painted;
        m_inner->paint(painter, option, index);
    }

private:
    QAbstractItemDelegate* m_inner;
};

// Compares channel by channel and ignores alpha. The default of 6 is tight enough to part the
// card's resting blue from its hover blue: red differs by only 4, but green by 17 and blue by 18.
bool near(QColor a, QColor b, int tolerance = 6) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in _data fills the table for the test
// of the same name, which then runs once for each row.
class TestProfileGrid : public QObject {
    Q_OBJECT
private slots:
    void nineProfilesLieInRowsOfFourFourAndOne() {
        GridWindow w(numbered(9));
        QVERIFY(w.show());
        auto* grid = w.grid;
        QList<QRect> cards;
        for (int row = 0; row < 9; ++row)
            cards << grid->cardRect(row);
        for (int row = 0; row < 9; ++row) {
            // row / 4 * 4 is the first card of the same line and row % 4 the top card of the same
            // column. For row 6 these are 4 and 2, so card 6 must share its top with card 4 and
            // its left edge with card 2.
            QCOMPARE(cards[row].top(), cards[row / 4 * 4].top());
            QCOMPARE(cards[row].left(), cards[row % 4].left());
            // One pixel of difference is allowed, since the width need not divide evenly by four.
            QVERIFY(qAbs(cards[row].width() - cards[0].width()) <= 1);
            QCOMPARE(cards[row].height(), cards[0].height());
            if (row % 4)
                QVERIFY(cards[row].left() > cards[row - 1].right());
            if (row >= 4)
                QVERIFY(cards[row].top() > cards[row - 4].bottom());
        }
        QVERIFY(cards[8].top() > cards[4].bottom());
        // A row past the end answers with a null rectangle instead of failing.
        QVERIFY(grid->cardRect(9).isNull());
        // The four columns share the width, with the same margin on either side.
        QCOMPARE(cards[0].left(), w.viewport()->width() - 1 - cards[3].right());
        QVERIFY(cards[0].left() < 40);

        // Vertical scrolling only, and only when the cards do not fit.
        QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(grid->verticalScrollBar()->maximum(), 0);
        // Too low for three lines of cards. The new size reaches the grid through events, so the
        // scroll bar's range is waited for rather than read at once.
        w.window.resize(1067, 300);
        QTRY_VERIFY(grid->verticalScrollBar()->maximum() > 0);
        QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
        // Card rectangles move with scrolling, so once the last card is scrolled to, its rectangle
        // must lie wholly inside the viewport.
        grid->scrollTo(grid->model()->index(8, 0));
        QVERIFY(w.viewport()->rect().contains(grid->cardRect(8)));

        // An empty list has to clear everything the old one left: the rows, the scroll range and
        // the cards that could be hit.
        grid->setProfiles({});
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(grid->verticalScrollBar()->maximum(), 0);
        QVERIFY(grid->indexAt(w.viewport()->rect().center()) == QModelIndex());
    }

    // press and release name places that the test turns into points. An empty opened or removed
    // means that signal must not be sent at all.
    void aClickOpensOrRemoves_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("removed");
        QTest::newRow("card's middle") << "card"
                                       << "card"
                                       << "User 00006"
                                       << "";
        QTest::newRow("last-login line") << "lastLogin"
                                         << "lastLogin"
                                         << "User 00006"
                                         << "";
        QTest::newRow("card's edge") << "edge"
                                     << "edge"
                                     << "User 00006"
                                     << "";
        QTest::newRow("remove button") << "remove"
                                       << "remove"
                                       << ""
                                       << "User 00006";
        QTest::newRow("between cards") << "gap"
                                       << "gap"
                                       << ""
                                       << "";
        // From here on press and release fall on different targets. A click counts only when both
        // hit the same part of the same card, so neither signal may come.
        QTest::newRow("card, let go on its remove button") << "card"
                                                           << "remove"
                                                           << ""
                                                           << "";
        QTest::newRow("remove button, let go on the card") << "remove"
                                                           << "card"
                                                           << ""
                                                           << "";
        QTest::newRow("card, let go on another") << "card"
                                                 << "other"
                                                 << ""
                                                 << "";
    }
    void aClickOpensOrRemoves() {
        QFETCH(QString, press);
        QFETCH(QString, release);
        QFETCH(QString, opened);
        QFETCH(QString, removed);
        GridWindow w(numbered(9));
        QVERIFY(w.show());
        QSignalSpy opens(w.grid, &ProfileGrid::openRequested);
        QSignalSpy removes(w.grid, &ProfileGrid::removeRequested);
        // Row 5 is the second card of the second line, so it has a neighbour on either side; row
        // 6, used as the other card, is the one to its right.
        const auto card = w.grid->cardRect(5);
        const auto where = [&](const QString& place) {
            if (place == u"card")
                return card.center();
            if (place == u"lastLogin")
                return QPoint(card.left() + 30, card.bottom() - 22);
            if (place == u"edge")
                return QPoint(card.left() + 6, card.top() + 8);
            if (place == u"remove")
                return w.removeCentre(5);
            if (place == u"other")
                return w.grid->cardRect(6).center();
            // Any other name, in practice "gap", lands four pixels past the card's right edge, in
            // the space before card 6.
            return QPoint(card.right() + 4, card.center().y());
        };
        // Sent as three events instead of one click, so that the button can go down in one place
        // and come up in another.
        QTest::mousePress(w.viewport(), Qt::LeftButton, {}, where(press));
        QTest::mouseMove(w.viewport(), where(release));
        QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, where(release));

        QCOMPARE(opens.size(), opened.isEmpty() ? 0 : 1);
        QCOMPARE(removes.size(), removed.isEmpty() ? 0 : 1);
        if (!opened.isEmpty()) {
            QCOMPARE(names(opens.first()), QStringList{opened});
            // The link code shows that the entry arrives complete, not merely with the right name.
            QCOMPARE(opens.first().at(0).value<ProfileEntry>().linkCode.value(), QJsonValue("lc-User 00006"));
        }
        if (!removed.isEmpty())
            QCOMPARE(names(removes.first()), QStringList{removed});
    }

    void theCardShowsHoverPressAndFocus() {
        GridWindow w(numbered(2));
        QVERIFY(w.show());
        auto* grid = w.grid;
        const auto card = grid->cardRect(0);
        const auto remove = grid->removeButtonRect(0);
        // Below the remove button: nothing but the card's surface.
        const QPoint plain(remove.center().x(), remove.bottom() + 12);
        // Near the button's left edge rather than at its centre, and kept apart from the plain
        // point, so the button's own highlight can be told from the card's.
        const QPoint onRemove(remove.left() + 4, remove.center().y());
        // The plain point tells the card's state by its colour: 1565c0 at rest, 1976d2 when
        // hovered and 0d47a1 when pressed. Each pair differs by more than the tolerance in at
        // least two channels.
        QVERIFY(near(w.shot().pixelColor(plain), QColor(0x15, 0x65, 0xc0)));

        QTest::mouseMove(w.viewport(), card.center());
        // The waiting macro evaluates its whole expression on every try, so each try grabs a new
        // picture. A picture stored beforehand would never change.
        QTRY_VERIFY(near(w.shot().pixelColor(plain), QColor(0x19, 0x76, 0xd2)));
        QCOMPARE(w.viewport()->cursor().shape(), Qt::PointingHandCursor);
        // The button stays down until the release further on; the move in between is a drag.
        QTest::mousePress(w.viewport(), Qt::LeftButton, {}, card.center());
        QTRY_VERIFY(near(w.shot().pixelColor(plain), QColor(0x0d, 0x47, 0xa1)));
        // Dragged off, the press no longer shows and letting go does nothing.
        QSignalSpy opens(grid, &ProfileGrid::openRequested);
        QTest::mouseMove(w.viewport(), grid->cardRect(1).center());
        QTRY_VERIFY(near(w.shot().pixelColor(plain), QColor(0x15, 0x65, 0xc0)));
        QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, grid->cardRect(1).center());
        QCOMPARE(opens.size(), 0);

        // The remove button lights up under the pointer; the card stays hovered around it.
        const auto before = w.shot().pixelColor(onRemove);
        QTest::mouseMove(w.viewport(), remove.center());
        QTRY_VERIFY(w.shot().pixelColor(onRemove).lightness() > before.lightness() + 10);
        QVERIFY(near(w.shot().pixelColor(plain), QColor(0x19, 0x76, 0xd2)));
        // Five pixels past the right edge is between the two cards, so the hover colour and the
        // hand cursor must both go.
        QTest::mouseMove(w.viewport(), QPoint(card.right() + 5, card.center().y()));
        QTRY_VERIFY(near(w.shot().pixelColor(plain), QColor(0x15, 0x65, 0xc0)));
        QCOMPARE(w.viewport()->cursor().shape(), Qt::ArrowCursor);

        // The keyboard's card wears an amber ring while the grid has focus.
        const QPoint ring(card.left() + 4 + 1, card.center().y());
        grid->setFocus(Qt::TabFocusReason);
        // A tolerance of 60 is wide but still can't take blue for amber: red is ff in the ring and
        // 15 in the resting card, 234 apart.
        QTRY_VERIFY(near(w.shot().pixelColor(ring), QColor(0xff, 0xc1, 0x07), 60));
        // Taking the first card's corner from the ring point gives its offset, which is then
        // applied to the second card. Only the current card may wear the ring.
        QVERIFY(!near(w.shot().pixelColor(grid->cardRect(1).topLeft() + (ring - card.topLeft())),
                      QColor(0xff, 0xc1, 0x07), 60));
        grid->clearFocus();
        QTRY_VERIFY(!near(w.shot().pixelColor(ring), QColor(0xff, 0xc1, 0x07), 60));
    }

    void arrowsMoveBetweenCards() {
        GridWindow w(numbered(9));
        QVERIFY(w.show());
        auto* grid = w.grid;
        grid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        // Focus alone makes the first card current, without any key being pressed.
        QCOMPARE(grid->currentIndex().row(), 0);
        // Each pair is a key and the row it must lead to from the one before. With lines of four,
        // four and one, Down from 5 would be 9, past the end, and so lands on 8. Left from 4
        // crosses to 3 on the line above. At either end of the list a key changes nothing.
        const QList<std::pair<Qt::Key, int>> moves{
            {Qt::Key_Right, 1}, {Qt::Key_Down, 5},  {Qt::Key_Down, 8}, {Qt::Key_Down, 8}, {Qt::Key_Up, 4},
            {Qt::Key_Left, 3},  {Qt::Key_Right, 4}, {Qt::Key_Up, 0},   {Qt::Key_Up, 0},   {Qt::Key_Left, 0},
            {Qt::Key_End, 8},   {Qt::Key_Right, 8}, {Qt::Key_Home, 0},
        };
        for (const auto& [key, row] : moves) {
            QTest::keyClick(grid, key);
            QCOMPARE(grid->currentIndex().row(), row);
        }

        // Far down a long list, the card the keys reach is scrolled into view.
        grid->setProfiles(numbered(400));
        // The keys above ended on Home, so the current row is 0 and stays so when the longer list
        // comes in.
        QCOMPARE(grid->currentIndex().row(), 0);
        QTest::keyClick(grid, Qt::Key_End);
        QCOMPARE(grid->currentIndex().row(), 399);
        QVERIFY(w.viewport()->rect().contains(grid->cardRect(399)));
        QTest::keyClick(grid, Qt::Key_PageUp);
        const int up = grid->currentIndex().row();
        // A page up keeps the column, 399 % 4 being 3, and goes back by more than one line, to
        // somewhere before row 395. How far depends on the viewport's height, so no exact row is
        // expected.
        QVERIFY(up < 399 - 4 && up % 4 == 399 % 4);
        QVERIFY(w.viewport()->rect().contains(grid->cardRect(up)));

        // A new list keeps the keyboard's place, within its length.
        grid->setProfiles(numbered(3));
        // The current row was far beyond three cards, so it is brought back to the last one, row
        // 2.
        QCOMPARE(grid->currentIndex().row(), 2);
    }

    void keysOpenAndRemove_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("removes");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << false;
        // Qt reports the keypad's Enter as a key of its own with the keypad modifier set, so it
        // must open a card in spite of having a modifier. Ctrl+Return below must not.
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true << false;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << false << true;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                     << false << false;
    }
    void keysOpenAndRemove() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, opens);
        QFETCH(bool, removes);
        GridWindow w(numbered(6));
        QVERIFY(w.show());
        QSignalSpy opened(w.grid, &ProfileGrid::openRequested);
        QSignalSpy removed(w.grid, &ProfileGrid::removeRequested);
        w.grid->setFocus(Qt::TabFocusReason);
        // Moves to the second card first, so that the expected "User 00002" proves the key acts on
        // the current card and not simply on the first.
        QTest::keyClick(w.grid, Qt::Key_Right);
        QTest::keyClick(w.grid, Qt::Key(key), modifiers);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        QCOMPARE(removed.size(), removes ? 1 : 0);
        // When neither signal is expected this refers to the empty spy, which is why first() is
        // called only under the condition below.
        const auto& spy = opens ? opened : removed;
        if (opens || removes)
            QCOMPARE(names(spy.first()), QStringList{"User 00002"});
    }

    void screenReadersFindAndPressEachCard() {
        GridWindow w(numbered(3));
        w.grid->setAccessibleName(QStringLiteral("Profiles"));
        QVERIFY(w.show());
        QSignalSpy opens(w.grid, &ProfileGrid::openRequested);
        QSignalSpy removes(w.grid, &ProfileGrid::removeRequested);
        // The accessible tree has three levels: the list, a button for each card, and inside each
        // card a button that removes it.
        auto* list = QAccessible::queryAccessibleInterface(w.grid);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Profiles"));
        QCOMPARE(list->childCount(), 3);

        auto* card = list->child(1);
        QVERIFY(card && card->isValid());
        QCOMPARE(card->role(), QAccessible::Button);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Open User 00002"));
        QVERIFY(
            card->text(QAccessible::Description).contains(QStringLiteral("Last Login: 2024-05-01 09:30")));
        QCOMPARE(card->parent(), list);
        QCOMPARE(list->indexOfChild(card), 1);
        // Asking again must give the very same object, because assistive tools compare and hold on
        // to interfaces.
        QCOMPARE(list->child(1), card);
        // Accessible rectangles are in screen coordinates while cardRect is in the viewport's, so
        // the corner is mapped and the size kept.
        const QRect onScreen(w.viewport()->mapToGlobal(w.grid->cardRect(1).topLeft()),
                             w.grid->cardRect(1).size());
        QCOMPARE(card->rect(), onScreen);
        QVERIFY(!card->state().offscreen && !card->state().invisible);

        QCOMPARE(card->childCount(), 1);
        auto* remove = card->child(0);
        QCOMPARE(remove->role(), QAccessible::Button);
        QCOMPARE(remove->text(QAccessible::Name), QStringLiteral("Remove User 00002"));
        QCOMPARE(remove->parent(), card);
        QCOMPARE(card->indexOfChild(remove), 0);
        QVERIFY(card->rect().contains(remove->rect()));
        // childAt goes down one level at a time: over the remove button the list answers with the
        // card, and the card with the button. At the card's centre there is no button, so the card
        // answers null.
        QCOMPARE(list->childAt(remove->rect().center().x(), remove->rect().center().y()), card);
        QCOMPARE(card->childAt(remove->rect().center().x(), remove->rect().center().y()), remove);
        QCOMPARE(card->childAt(card->rect().center().x(), card->rect().center().y()), nullptr);

        QVERIFY(card->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The press action must send the signal before it returns, as the spies are read at once
        // without waiting.
        card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(opens.size(), 1);
        QCOMPARE(names(opens.first()), QStringList{"User 00002"});
        QCOMPARE(removes.size(), 0);
        remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(removes.size(), 1);
        QCOMPARE(names(removes.first()), QStringList{"User 00002"});
        QCOMPARE(opens.size(), 1);

        // Keyboard focus is reported on the card that has it.
        w.grid->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.grid, Qt::Key_Right);
        QTRY_VERIFY(card->state().focused);
        QCOMPARE(list->focusChild(), card);

        // A new list: what a screen reader held of the old one stops answering, and goes once
        // the new cards are asked for.
        const auto oldCard = QAccessible::uniqueId(card);
        // Ids are noted while both interfaces still exist. After the new cards are asked for, the
        // old pointers may no longer be used, and only a lookup by id can show that they are gone.
        const auto oldRemove = QAccessible::uniqueId(remove);
        w.grid->setProfiles({entry("Zed"), entry("Amy")});
        // The old interfaces are still there at this point and must say that they are invalid.
        // Asking for child(1) below is what drops them, so these checks have to come first.
        QVERIFY(!card->isValid());
        QVERIFY(!remove->isValid());
        QCOMPARE(list->indexOfChild(card), -1);
        QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("Open Amy"));
        QCOMPARE(list->child(1)->child(0)->text(QAccessible::Name), QStringLiteral("Remove Amy"));
        QCOMPARE(QAccessible::accessibleInterface(oldCard), nullptr);
        QCOMPARE(QAccessible::accessibleInterface(oldRemove), nullptr);
        QCOMPARE(list->childCount(), 2);
        // One past the last card gives null, just as the count of two implies.
        QCOMPARE(list->child(2), nullptr);
    }

    void cardsOutOfViewAreOffscreenForScreenReaders() {
        GridWindow w(numbered(200));
        QVERIFY(w.show());
        auto* list = QAccessible::queryAccessibleInterface(w.grid);
        QVERIFY(!list->child(0)->state().offscreen);
        QVERIFY(list->child(199)->state().offscreen);
        // The remove button follows its card, so it must be reported as out of view too.
        QVERIFY(list->child(199)->child(0)->state().offscreen);
        w.grid->scrollToBottom();
        // The state is asked for anew after scrolling, so it has to follow the current scroll
        // position.
        QVERIFY(list->child(0)->state().offscreen);
        QVERIFY(!list->child(199)->state().offscreen);
    }

    void namesAndWindowsWrapToTwoLinesThenElide_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("nameLines");
        QTest::addColumn<bool>("elided");
        // Lines 0: one or two, as the font has it.
        QTest::newRow("short") << "Ann" << 1 << false;
        QTest::newRow("numbered") << "User 00001" << 0 << false;
        QTest::newRow("hyphenated") << "demo-dashboard" << 2 << false;
        QTest::newRow("two words") << "Northwind Traders" << 2 << false;
        QTest::newRow("many words") << "The merchant with a rather long login name that goes on and on" << 2
                                    << true;
        // Without a space to break at, the word itself has to be split over two lines before it is
        // elided.
        QTest::newRow("no spaces") << "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789" << 2
                                   << true;
        // Line breaks in the text count as spaces and don't force lines of their own, so three
        // parts still make two lines, the last one elided.
        QTest::newRow("line breaks") << "First\nSecond\nThird line here and more" << 2 << true;
    }
    void namesAndWindowsWrapToTwoLinesThenElide() {
        QFETCH(QString, text);
        QFETCH(int, nameLines);
        QFETCH(bool, elided);
        // The same text serves as name and as Windows version, so both fields are held to the same
        // rules in one run.
        GridWindow w({entry(text, text), entry("Other")});
        QVERIFY(w.show());
        const auto shown = w.grid->cardText(0);
        // Wrapping drops the space or line break where it cuts, so blanks are taken out on both
        // sides before comparing. "First\nSecond" becomes "FirstSecond" whichever way it was
        // wrapped.
        const auto whole = QString(text).replace(u'\n', u' ').remove(u' ');
        if (nameLines)
            QCOMPARE(shown.name.size(), nameLines);
        for (const auto& lines : {shown.name, shown.windows}) {
            QVERIFY(!lines.isEmpty() && lines.size() <= 2);
            QCOMPARE(lines.last().endsWith(QChar(0x2026)), elided);
            // What is shown is the text from its start, nothing skipped; all of it unless elided.
            auto joined = lines.join(QString()).remove(u' ');
            // The last character is the ellipsis and is taken off first. What remains must be a
            // true beginning of the text and shorter than it, or nothing was left out and the
            // ellipsis would mislead.
            if (elided) {
                joined.chop(1);
                QVERIFY2(whole.startsWith(joined) && joined.size() < whole.size(),
                         qPrintable(lines.join(u'|')));
            } else {
                QCOMPARE(joined, whole);
            }
        }
        QCOMPARE(shown.lastLogin, QStringLiteral("Last Login: 2024-05-01 09:30"));
        // The whole name always reaches screen readers.
        auto* card = QAccessible::queryAccessibleInterface(w.grid)->child(0);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Open ") + text);
    }

    void aLongWordIsBrokenRatherThanLeftAlone() {
        GridWindow w({entry("A merchant with a rather long login name")});
        QVERIFY(w.show());
        const auto name = w.grid->cardText(0).name;
        QCOMPARE(name.size(), 2);
        // "merchant" doesn't fit whole after "A", so its first letters must fill up the first
        // line. Breaking only at spaces would leave "A" there by itself.
        QVERIFY2(name.first().startsWith(QStringLiteral("A me")), qPrintable(name.join(u'|')));
    }

    void theLinesFollowTheWidthAndTheList() {
        GridWindow w({entry("Northwind Traders")});
        QVERIFY(w.show());
        QCOMPARE(w.grid->cardText(0).name, (QStringList{"Northwind", "Traders"}));
        // The window at its widest: room for the name on one line.
        w.window.resize(1583, 760);
        // The lines must be worked out again for the new width, which arrives through events,
        // hence the wait.
        QTRY_COMPARE(w.grid->cardText(0).name, QStringList{"Northwind Traders"});
        w.grid->setProfiles({entry("Contoso")});
        // Row 0 was already asked for with the old list, so lines remembered by row must be
        // dropped when a new list is set.
        QCOMPARE(w.grid->cardText(0).name, QStringList{"Contoso"});
    }

    void cardsOfNumberedUsersTellApart() {
        // Even in the narrowest grid, that of the window at its least width.
        GridWindow w(numbered(12), {958, 600});
        QVERIFY(w.show());
        for (int row = 0; row < 12; ++row) {
            // Joined with a space, "User" and "00001" on two lines read the same as one line, so
            // either wrapping passes. An elided name would not match.
            const auto name = w.grid->cardText(row).name.join(u' ');
            QCOMPARE(name, w.grid->profiles().at(row).LoginName);
        }
    }

    void theToolTipShowsTheWholeCardAsPlainText_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("long") << "The merchant with a rather long login name that goes on and on";
        QTest::newRow("looks like markup") << "<b>Bold</b> & <i>Sons</i>";
        QTest::newRow("an entity") << "Smith &amp; Co";
    }
    void theToolTipShowsTheWholeCardAsPlainText() {
        QFETCH(QString, name);
        GridWindow w({entry(name, QStringLiteral("<u>Windows</u> 11"))});
        QVERIFY(w.show());
        const auto card = w.grid->cardRect(0);
        // The event is sent straight to the viewport with both the local and the global position,
        // which spares the test the delay of a real hover.
        QHelpEvent help(QEvent::ToolTip, card.center(), w.viewport()->mapToGlobal(card.center()));
        QApplication::sendEvent(w.viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QTextDocument shown;
        // The tip is read the way a rich-text label would read it and turned back into plain text.
        // A name such as "<b>Bold</b>" survives that only if it was escaped; otherwise its tags
        // would vanish.
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(),
                 name + QStringLiteral("\n<u>Windows</u> 11\nLast Login: 2024-05-01 09:30"));

        QHelpEvent onRemove(QEvent::ToolTip, w.removeCentre(0), w.viewport()->mapToGlobal(w.removeCentre(0)));
        QApplication::sendEvent(w.viewport(), &onRemove);
        // None of the names in the table contains "Remove", so finding it shows that the tip
        // changed from the card's to the button's.
        QTRY_VERIFY(QToolTip::text().contains(QStringLiteral("Remove")));
        // Hidden so that the next row of the table can't take this tip for its own.
        QToolTip::hideText();
    }

    void tenThousandProfilesShowAtOnceAndCostLittle() {
        const auto list = numbered(10000);
        GridWindow w;
        QVERIFY(w.show());
        // The grid's own delegate is fetched before it is replaced. Views don't own or delete
        // their delegates, so it stays usable inside the counter, which the grid owns as its
        // parent.
        auto* counting = new CountingDelegate(w.grid->itemDelegate(), w.grid);
        w.grid->setItemDelegate(counting);
        const auto before = residentBytes();

        QElapsedTimer clock;
        clock.start();
        w.grid->setProfiles(list);
        // repaint paints before it returns, so both the clock and the count cover the first full
        // drawing.
        w.viewport()->repaint();
        const auto shown = clock.elapsed();
        // The time is only logged; the test passes or fails by the number of cards painted.
        qInfo("10000 profiles painted after %lld ms", shown);
        // Built card by card, this took twenty seconds; drawn from the model, only a screenful
        // of cards is painted, whatever the machine's pace.
        const int screenful = ProfileGrid::columns * (w.viewport()->height() / 100 + 2);
        // The limit reckons with lines at least 100 pixels high and two more for those cut off at
        // the edges. A viewport 760 high gives 7 + 2 = 9 lines, or 36 cards at four to a line. At
        // least one must be painted, or the count would prove nothing.
        QVERIFY2(counting->painted > 0 && counting->painted <= screenful,
                 qPrintable(QString::number(counting->painted)));

        // Scrolling to the end paints the last cards only.
        counting->painted = 0;
        w.grid->scrollToBottom();
        w.viewport()->repaint();
        QVERIFY(counting->painted <= screenful);
        QVERIFY(w.viewport()->rect().contains(w.grid->cardRect(9999)));
        QCOMPARE(w.grid->cardText(9999).name.join(u' '), QStringLiteral("User 10000"));
        // Goes from row to rectangle and back to the row, which holds only if both directions use
        // the same scroll position.
        QCOMPARE(w.grid->indexAt(w.grid->cardRect(9999).center()).row(), 9999);

        // Screen readers are told of ten thousand cards without each being made.
        auto* list10k = QAccessible::queryAccessibleInterface(w.grid);
        QCOMPARE(list10k->childCount(), 10000);
        QCOMPARE(list10k->child(9999)->text(QAccessible::Name), QStringLiteral("Open User 10000"));

        // Skipped where the process's memory couldn't be read, as the first reading is then -1.
        if (before > 0) {
            const auto grown = residentBytes() - before;
            qInfo("memory grew by %lld KiB", grown / 1024);
            // The list itself is about 3 MiB; card widgets took close to a gigabyte.
            QVERIFY2(grown < 64 * 1024 * 1024, qPrintable(QString::number(grown)));
        }
    }
};

// Provides main, which sets up the application and runs the slots above. The moc output is
// included after it because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestProfileGrid)
#include "tst_profilegrid.moc"

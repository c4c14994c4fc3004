/*
 * Checks the credential block that formComponents() builds: its four fields, what masking hides,
 * the label and hint, and the Submit handler. The text of the fields lives in the TextControllers
 * holders, which outlast a window, so init empties them before it builds a block and cleanup
 * empties them again. Tests work from either side of that link: they type into a field and read
 * the holder or another block, or clear the holder and look at the fields. Presses are counted
 * through the handler given to the block.
 */
#include "StackWindow.h"
#include "core/Controllers/TextControllers.h"
#include "ui/Components/Fonts.h"
#include "ui/Components/FormComponents.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace testsupport;

namespace {
// Compares the whole label and gives null when no field has it. Callers use the result unchecked,
// so the label passed must be one that the block carries.
CredentialField* fieldIn(const QWidget* block, const QString& label) {
    for (auto* field : block->findChildren<CredentialField*>()) {
        if (field->label() == label)
            return field;
    }
    return nullptr;
}

// Reduces an entry to its bare name: the part after the tab is the shortcut and the ampersand
// marks the mnemonic, so "&Copy\tCtrl+C" becomes "Copy". Separators are left out.
QStringList menuEntries(const QMenu* menu) {
    QStringList entries;
    for (auto* action : menu->actions()) {
        if (!action->isSeparator())
            entries.append(action->text().section('\t', 0, 0).remove('&'));
    }
    return entries;
}

// Opens the field's context menu the way a right click does, hands back its entries and, when
// asked, presses one of them.
QStringList contextMenuOf(QLineEdit* edit, const QString& press = {}) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, edit->rect().center(),
                            edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &event);
    // The menu is looked up as the active popup once the event has been handled, so this works
    // only while the field opens its menu without blocking. With no popup the list is empty.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return {};
    // The names are copied out before anything is pressed or closed, so the result does not depend
    // on the menu afterwards.
    const auto entries = menuEntries(menu);
    const auto actions = menu->actions();
    // A name the menu does not hold presses nothing. The masked fields rely on this when they are
    // asked for Copy and Cut.
    for (auto* action : actions) {
        if (!press.isEmpty() && action->text().section('\t', 0, 0).remove('&') == press)
            action->trigger();
    }
    menu->close();
    return entries;
}
} // namespace

class TestFormComponents : public QObject {
    Q_OBJECT
    std::unique_ptr<StackWindow> m_window;
    // Set by init for each test and not to be used once cleanup has dropped the window.
    QWidget* m_block = nullptr;
    // Counts handler runs of blocks made by pushBlock; a block made directly with another handler
    // does not add to it.
    int m_submits = 0;

    QWidget* pushBlock(int titleSize) {
        auto* block = formComponents().CredentialBlock(titleSize, [this] { ++m_submits; });
        m_window->stack()->push(block);
        return block;
    }

private slots:
    // As at start-up: the embedded fonts load on a thread while the UI thread lays out text
    // in the default font; afterwards both families resolve (every test below relies on it).
    void initTestCase() {
        {
            // The inner braces end this object's life before the families are checked below, while
            // the label is measured during it.
            const AppFontLoad load;
            QLabel busy(QStringLiteral("Laid out while the fonts load"));
            busy.adjustSize();
            QVERIFY(busy.width() > 0);
        }
        // QFontInfo reports the font actually used, not the one asked for, so a missing family
        // would show here as its substitute.
        QCOMPARE(QFontInfo(poppins(14)).family(), QStringLiteral("Poppins"));
        QCOMPARE(QFontInfo(materialIconFont(24)).family(), QStringLiteral("Material Icons"));
    }

    // The holders are emptied before the block is built, since a new block shows whatever text
    // they hold. The clipboard is shared as well and would carry one test's copy into the next.
    void init() {
        TextControllers::clearAll();
        QGuiApplication::clipboard()->clear();
        m_submits = 0;
        m_window = std::make_unique<StackWindow>();
        m_block = pushBlock(35);
        QVERIFY(m_window->show());
        // Keyboard focus needs an active window, and the focus checks and typed shortcuts below
        // depend on it.
        QApplication::setActiveWindow(m_window->window());
    }
    // The window goes first, so the final clearing does not act on this test's fields.
    void cleanup() {
        m_window.reset();
        TextControllers::clearAll();
    }

    void blockHoldsTheFourFieldsInOrderWithTheirHolders() {
        const QStringList labels{"Merchant ID", "Merchant Key", "Content Key", "Mobile Number"};
        const QList<TextHolder*> holders{&TextControllers::merchantID(), &TextControllers::merchantKey(),
                                         &TextControllers::contentKey(), &TextControllers::mobile()};
        auto fields = m_block->findChildren<CredentialField*>();
        // findChildren follows the object tree, not the screen. Sorting by global height makes
        // index 0 the topmost field, which the lists above assume.
        std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) {
            return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
        });
        QCOMPARE(fields.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(fields[i]->label(), labels[i]);
            QCOMPARE(fields[i]->hint(), "Enter " + labels[i]);
            QCOMPARE(fields[i]->lineEdit()->echoMode(),
                     i == 1 || i == 2 ? QLineEdit::Password : QLineEdit::Normal);
            QCOMPARE(fields[i]->parentWidget()->width(), 300);
            // 32767 is QLineEdit's own default, so together with the missing validator this shows
            // that the block sets no limit.
            QCOMPARE(fields[i]->lineEdit()->maxLength(), 32767);
            QVERIFY(!fields[i]->lineEdit()->validator());
            // Each field gets a different text, "v0" to "v3", so two fields wired to each other's
            // holders would fail the comparison.
            QTest::keyClicks(fields[i]->lineEdit(), "v" + QString::number(i));
            QCOMPARE(holders[i]->text(), "v" + QString::number(i));
        }
        auto* title = m_block->findChild<QLabel*>("credentialTitle");
        QCOMPARE(title->text(), QStringLiteral("Fill the Information"));
        QCOMPARE(QFontInfo(title->font()).family(), QStringLiteral("Poppins"));
        QCOMPARE(title->font().pixelSize(), 35);
        auto* submit = m_block->findChild<QPushButton*>();
        QCOMPARE(submit->text(), QStringLiteral("Submit"));
        QCOMPARE(QFontInfo(submit->font()).family(), QStringLiteral("Poppins"));
        // The field text keeps the default family.
        QVERIFY(QFontInfo(fields[0]->lineEdit()->font()).family() != QStringLiteral("Poppins"));
        // The column sits in the middle of the window.
        const auto blockCentre = title->mapTo(m_block, title->rect().center()).x();
        // Whole-number halving can move a centre by a pixel, as 801 / 2 gives 400, hence the small
        // tolerance.
        QVERIFY(qAbs(blockCentre - m_block->width() / 2) <= 2);
    }

    void maskedFieldsShowOnlyBullets_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<bool>("paste");
        // Four fields, each typed and pasted, make eight rows.
        for (const auto& [label, masked] :
             {std::pair{"Merchant ID", false}, std::pair{"Merchant Key", true},
              std::pair{"Content Key", true}, std::pair{"Mobile Number", false}}) {
            QTest::addRow("%s typed", label) << QString(label) << masked << false;
            QTest::addRow("%s pasted", label) << QString(label) << masked << true;
        }
    }
    void maskedFieldsShowOnlyBullets() {
        QFETCH(QString, label);
        QFETCH(bool, masked);
        QFETCH(bool, paste);
        auto* edit = fieldIn(m_block, label)->lineEdit();
        edit->setFocus();
        // The blanks in the middle and at the end would reveal any trimming on the way in.
        const QString secret = "ab 12 ";
        if (paste) {
            QGuiApplication::clipboard()->setText(secret);
            QTest::keySequence(edit, QKeySequence::Paste);
        } else {
            QTest::keyClicks(edit, secret);
        }
        QCOMPARE(edit->text(), secret);
        if (masked) {
            // Six characters typed must show as six, and none of those shown may occur in the
            // secret, not even the blank.
            QCOMPARE(edit->displayText().size(), secret.size());
            for (auto c : edit->displayText())
                QVERIFY(!secret.contains(c));
        } else {
            QCOMPARE(edit->displayText(), secret);
        }
    }

    void maskedFieldsLetNothingBeCutOrCopiedOut_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("masked");
        // The unmasked row is the control: without it the test would also pass if the shortcuts
        // did nothing in any field.
        QTest::newRow("Merchant Key") << "Merchant Key" << true;
        QTest::newRow("Content Key") << "Content Key" << true;
        QTest::newRow("Merchant ID") << "Merchant ID" << false;
    }
    void maskedFieldsLetNothingBeCutOrCopiedOut() {
        QFETCH(QString, label);
        QFETCH(bool, masked);
        auto* edit = fieldIn(m_block, label)->lineEdit();
        edit->setFocus();
        QTest::keyClicks(edit, "secret");
        auto* clipboard = QGuiApplication::clipboard();
        // A marker: if it is still there after a copy, nothing left the field.
        clipboard->setText("before");

        edit->selectAll();
        QTest::keySequence(edit, QKeySequence::Copy);
        QCOMPARE(clipboard->text(), masked ? QStringLiteral("before") : QStringLiteral("secret"));

        // Marked again because the plain field's copy has just put "secret" there, and a Cut that
        // did nothing would go unnoticed.
        clipboard->setText("before");
        edit->selectAll();
        QTest::keySequence(edit, QKeySequence::Cut);
        QCOMPARE(clipboard->text(), masked ? QStringLiteral("before") : QStringLiteral("secret"));
        QCOMPARE(edit->text(), masked ? QStringLiteral("secret") : QString());

        // The menu holds what the form offers, nothing else (no Undo, Redo or Delete), and
        // its entries do what they say.
        edit->setText("secret");
        edit->selectAll();
        clipboard->setText("before");
        const auto entries = contextMenuOf(edit, "Copy");
        QCOMPARE(entries, (masked ? QStringList{"Paste", "Select All"}
                                  : QStringList{"Cut", "Copy", "Paste", "Select All"}));
        QCOMPARE(clipboard->text(), masked ? QStringLiteral("before") : QStringLiteral("secret"));
        edit->selectAll();
        contextMenuOf(edit, "Cut");
        QCOMPARE(clipboard->text(), masked ? QStringLiteral("before") : QStringLiteral("secret"));
        QCOMPARE(edit->text(), masked ? QStringLiteral("secret") : QString());
        // The masked field still holds "secret", all selected, so pasting replaces it with
        // "before". The plain field was emptied by Cut and gets its "secret" back.
        contextMenuOf(edit, "Paste");
        QCOMPARE(edit->text(), masked ? QStringLiteral("before") : QStringLiteral("secret"));
    }

    void labelFloatsAndHintShowsOnlyWhileFocusedAndEmpty() {
        // The window hands its focus to the first field; this one starts without it.
        auto* field = fieldIn(m_block, "Mobile Number");
        auto* other = fieldIn(m_block, "Merchant ID");
        QVERIFY(!field->isLabelFloating());
        QVERIFY(field->lineEdit()->placeholderText().isEmpty());

        field->lineEdit()->setFocus();
        QTRY_VERIFY(field->lineEdit()->hasFocus());
        QVERIFY(field->isLabelFloating());
        QCOMPARE(field->lineEdit()->placeholderText(), QStringLiteral("Enter Mobile Number"));

        QTest::keyClicks(field->lineEdit(), "M1");
        // Moving the focus away separates the two rules: the text keeps the label up, while the
        // hint goes with the focus.
        other->lineEdit()->setFocus();
        QTRY_VERIFY(!field->lineEdit()->hasFocus());
        QVERIFY(field->isLabelFloating());
        QVERIFY(field->lineEdit()->placeholderText().isEmpty());
        // Leaving the field starts nothing; Enter does what Submit does.
        QCOMPARE(m_submits, 0);
        QTest::keyClick(other->lineEdit(), Qt::Key_Return);
        QCOMPARE(m_submits, 1);
        m_submits = 0;
        QCOMPARE(TextControllers::mobile().text(), QStringLiteral("M1"));

        // Clearing the holder reaches the field, which now has neither text nor focus, so its
        // label comes down.
        TextControllers::mobile().clear();
        QVERIFY(!field->isLabelFloating());
    }

    void textTypedInOneBlockShowsInEveryBlockAndClearingEmptiesThemAll() {
        auto* first = fieldIn(m_block, "Merchant Key")->lineEdit();
        first->setFocus();
        QTest::keyClicks(first, "key one");
        QTest::keyClicks(fieldIn(m_block, "Mobile Number")->lineEdit(), "  ");

        // Built after the typing, so the next checks cover the first fill of a new block. Typing
        // into it afterwards covers the other direction, from the later block back to the earlier
        // one.
        auto* later = formComponents().CredentialBlock(15, [] {});
        m_window->stack()->push(later);
        QCOMPARE(fieldIn(later, "Merchant Key")->lineEdit()->text(), QStringLiteral("key one"));
        // Blanks are text like any other.
        QCOMPARE(fieldIn(later, "Mobile Number")->lineEdit()->text(), QStringLiteral("  "));
        QVERIFY(fieldIn(later, "Merchant Key")->isLabelFloating());

        QTest::keyClicks(fieldIn(later, "Content Key")->lineEdit(), "ck");
        QCOMPARE(fieldIn(m_block, "Content Key")->lineEdit()->text(), QStringLiteral("ck"));

        TextControllers::clearAll();
        for (auto* block : {m_block, later}) {
            for (auto* field : block->findChildren<CredentialField*>()) {
                QVERIFY(field->lineEdit()->text().isEmpty());
                // A focused field keeps its label up even when empty, and the test does not fix
                // which field has the focus.
                QVERIFY(!field->isLabelFloating() || field->lineEdit()->hasFocus());
            }
        }
    }

    void submitRunsTheHandlerOnEveryPressAndStaysEnabled() {
        auto* submit = m_block->findChild<QPushButton*>();
        for (int i = 1; i <= 3; ++i) {
            m_window->clickOn(submit);
            QCOMPARE(m_submits, i);
            QVERIFY(submit->isEnabled());
        }
        // A button made on its own does the same.
        int own = 0;
        // This button is put in no window, so the test holds it and deletes it itself.
        std::unique_ptr<QPushButton> button(formComponents().Button([&] { ++own; }));
        button->click();
        button->click();
        QCOMPARE(own, 2);
    }
};

QTEST_MAIN(TestFormComponents)
#include "tst_formcomponents.moc"

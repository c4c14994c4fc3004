/*
 * Reads the app's widgets as a screen reader would, through Qt's accessibility tree. init() shows
 * a fresh window with the credential block as its bottom page; the tests use that block or put a
 * toast, overlay or dialog over it. They flatten the tree with walk(), look nodes up by role and
 * name, and work buttons through their accessible press action. The text holders and the loader
 * are reached through static calls and not through the window, so cleanup() resets them
 * separately.
 */
#include "StackWindow.h"
#include "TestSupport.h"
#include "core/Controllers/TextControllers.h"
#include "ui/Components/AddUserDialog.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/ContactDialog.h"
#include "ui/Components/FormComponents.h"
#include "ui/Components/Loader.h"
#include "ui/Components/Toast.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

using namespace testsupport;

namespace {
// Everything a screen reader can reach from the window, depth first.
QList<QAccessibleInterface*> walk(QAccessibleInterface* root) {
    // A parent comes before its children: a window holding A, with B inside it, and then C gives
    // window, A, B, C. A null root adds nothing. The list is a snapshot, so take a new one after
    // widgets have come or gone.
    QList<QAccessibleInterface*> all;
    if (!root)
        return all;
    all.append(root);
    for (int i = 0; i < root->childCount(); ++i)
        all.append(walk(root->child(i)));
    return all;
}

// Role and whole name must both match, so a label with the same text as a field is not taken for
// the field. The first match in tree order wins; null when there is none.
QAccessibleInterface* find(const QList<QAccessibleInterface*>& tree, QAccessible::Role role,
                           const QString& name) {
    for (auto* node : tree) {
        if (node->role() == role && node->text(QAccessible::Name) == name)
            return node;
    }
    return nullptr;
}

// True means that the action was offered and triggered, not that its effect has already happened;
// callers wait for that.
bool press(QAccessibleInterface* node) {
    auto* actions = node->actionInterface();
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

// Looks for part of a name or value, since a text may be exposed as either and may be longer than
// what is sought.
bool containsText(const QList<QAccessibleInterface*>& tree, const QString& text) {
    for (auto* node : tree) {
        if (node->text(QAccessible::Name).contains(text) || node->text(QAccessible::Value).contains(text))
            return true;
    }
    return false;
}
} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
    std::unique_ptr<StackWindow> m_window;
    // Belongs to the window once pushed, so it is not deleted here and is valid only until
    // cleanup().
    QWidget* m_screen = nullptr;

    QList<QAccessibleInterface*> tree() const {
        return walk(QAccessible::queryAccessibleInterface(m_window->window()));
    }

private slots:
    void init() {
        TextControllers::clearAll();
        m_window = std::make_unique<StackWindow>();
        int* submits = &m_submits;
        m_screen = formComponents().CredentialBlock(35, [submits] { ++*submits; });
        m_window->stack()->push(m_screen);
        QVERIFY(m_window->show());
    }
    void cleanup() {
        // The overlay is taken off while the window it was put on still exists.
        Load::unload();
        m_window.reset();
        TextControllers::clearAll();
    }

    void credentialBlockNamesEveryFieldAndTheButton() {
        const auto nodes = tree();
        for (const auto& [label, masked] :
             {std::pair{"Merchant ID", false}, std::pair{"Merchant Key", true},
              std::pair{"Content Key", true}, std::pair{"Mobile Number", false}}) {
            auto* field = find(nodes, QAccessible::EditableText, label);
            QVERIFY2(field, label);
            // The state flag is a bit-field, and QCOMPARE needs both sides to be of the same type,
            // hence the bool().
            QCOMPARE(bool(field->state().passwordEdit), masked);
            QVERIFY(field->state().focusable);
        }
        auto* submit = find(nodes, QAccessible::Button, "Submit");
        QVERIFY(submit);
        // Qt Test runs all test functions on one object and init() does not reset this counter.
        m_submits = 0;
        QVERIFY(press(submit));
        // The press animates the button first.
        QTRY_COMPARE(m_submits, 1);
        QVERIFY(find(nodes, QAccessible::StaticText, "Fill the Information"));
    }

    void toastIsAnAlertReadingItsMessage_data() {
        QTest::addColumn<bool>("overDialog");
        QTest::newRow("over the screen") << false;
        QTest::newRow("over the add-user dialog") << true;
    }
    void toastIsAnAlertReadingItsMessage() {
        QFETCH(bool, overDialog);
        if (overDialog) {
            openAddUserDialog(m_screen, [] {});
            QVERIFY(containsText(tree(), "Add User"));
        }
        // Anchored to the screen in both rows, so in the second the toast is raised from the page
        // beneath the open dialog.
        Toast::ToastError("Enter Merchant Key", m_screen);
        // Found in the tree wherever it shows. (The alert event it sends when shown reaches no
        // one here: the offscreen platform has no accessibility bridge.)
        auto* toast = find(tree(), QAccessible::AlertMessage, "Enter Merchant Key");
        QVERIFY(toast);
        QVERIFY(containsText(walk(toast), "Enter Merchant Key"));
    }

    void busyOverlayReportsItselfBusy() {
        Load::load(m_screen);
        // The overlay need not be up when load() returns, so the tree is read only once it is
        // shown.
        QTRY_VERIFY(Load::isShown());
        auto* busy = find(tree(), QAccessible::ProgressBar, "Busy");
        QVERIFY(busy);
        QVERIFY(busy->state().busy);
    }

    void dialogsAreNamedByTheirTitleAndCanBeReadAndClosed_data() {
        QTest::addColumn<bool>("contact");
        QTest::newRow("message") << false;
        QTest::newRow("contact") << true;
    }
    void dialogsAreNamedByTheirTitleAndCanBeReadAndClosed() {
        QFETCH(bool, contact);
        // Created before the settings are changed, so that its destructor undoes the changes when
        // the test returns.
        TestServices services;
        services.settings().supportEmail = "help@merchant.invalid";
        services.settings().supportPhoneText = "+1 555 0100\nMonday to Friday";
        if (contact)
            showContactDialog(m_screen, false);
        else
            showMessageDialog(m_screen, "Message", "No Internet Connection", "Dismiss", false);

        auto* dialog = find(tree(), QAccessible::Dialog, contact ? "Contact" : "Message");
        QVERIFY(dialog);
        const auto inside = walk(dialog);
        if (contact) {
            QVERIFY(containsText(inside, "help@merchant.invalid"));
            // This is the second line of the phone text, so a dialog that showed only the first
            // would fail.
            QVERIFY(containsText(inside, "Monday to Friday"));
        } else {
            QVERIFY(containsText(inside, "No Internet Connection"));
        }
        auto* dismiss = find(inside, QAccessible::Button, "Dismiss");
        QVERIFY(dismiss);
        QVERIFY(press(dismiss));
        // One route means that only the screen from init() is left. The dialog goes some time
        // after the press, hence the wait.
        QTRY_COMPARE(m_window->stack()->routes().size(), 1);
    }

private:
    int m_submits = 0;
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

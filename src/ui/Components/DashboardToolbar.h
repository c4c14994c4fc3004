#pragma once

#include "ui/Components/BackgroundEntries.h"
#include "webcontrol/WebControl.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QPushButton;

// The dashboard's toolbar: Home, Add User, Contact, Refresh, the More menu of page actions
// (find, print, zoom, history, notifications, spelling, running in the background) and Logout, with
// their keys. The keys belong to the dashboard that holds the toolbar, so that they work wherever the
// focus is in it, the page included, and not while a dialog holds it.
class DashboardToolbar : public QWidget {
    Q_OBJECT
public:
    // What the toolbar's buttons, menu and keys ask of the dashboard.
    struct Handlers {
        std::function<void()> home;
        std::function<void()> addUser;
        std::function<void()> contact;
        std::function<void()> refresh;
        std::function<void()> logout;
        std::function<void(WebControl::PageAction)> pageAction;
        std::function<bool()> notificationsEnabled;
        std::function<void(bool)> setNotificationsEnabled;
        // "Printing…": the printer and paper of the profile's receipts.
        std::function<void()> printing;
        // The languages the page's fields are checked with (empty: off), setting them, and
        // the languages there are dictionaries for.
        std::function<QStringList()> spellingLanguages;
        std::function<void(const QStringList&)> setSpellingLanguages;
        std::function<QStringList()> shippedSpellingLanguages;
    };

    // The keys go to keysHost, the dashboard.
    DashboardToolbar(QWidget* keysHost, Handlers handlers, QWidget* parent = nullptr);

    // One toolbar button: flat, its label in white. With a shortcut, the keys press it while
    // keysHost has the focus, and its tooltip names them.
    static QPushButton* button(QWidget* keysHost, const QString& label, std::function<void()> action,
                               const QKeySequence& shortcut = {});

    // The menu of page actions behind More.
    QMenu* pageMenu() const { return m_pageMenu; }
    // The action behind a page action's menu entry and keys.
    QAction* pageAction(WebControl::PageAction action) const { return m_pageActions.value(action); }
    // The menu's checkable "Notifications" entry.
    QAction* notificationsAction() const { return m_notificationsAction; }
    // The menu's "Printing…" entry.
    QAction* printingAction() const { return m_printingAction; }
    // The menu's "Spelling" submenu: each shipped language by its own name, and "Off", checked
    // as the profile has them each time the More menu opens.
    QMenu* spellingMenu() const { return m_spellingMenu; }
    // The menu's "Keep running in the background" and "Start with the computer".
    const BackgroundEntries& backgroundEntries() const { return m_backgroundEntries; }

private:
    void addPageActions(QPushButton* menuButton);
    QAction* addPageAction(const QString& text, const QList<QKeySequence>& keys, std::function<void()> run);
    void fillSpellingMenu();

    QWidget* m_keysHost;
    Handlers m_handlers;
    QMenu* m_pageMenu = nullptr;
    QHash<WebControl::PageAction, QAction*> m_pageActions;
    QAction* m_notificationsAction = nullptr;
    QAction* m_printingAction = nullptr;
    QMenu* m_spellingMenu = nullptr;
    BackgroundEntries m_backgroundEntries;
};

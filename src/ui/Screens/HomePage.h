#pragma once

#include "ui/Components/RunGate.h"
#include "webcontrol/WebControl.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class DashboardToolbar;
class homePage;
class QAction;
class QGridLayout;
class QKeySequence;
class QMenu;
class QPushButton;
class WindowManager;

// The dashboard's state and flows. homePage, homePageState and the operations named after
// the product's own (Bt, Navigate, check_internet, AddUserAlert, end…) keep their
// established spelling on purpose.
class homePageState : public QObject {
    Q_OBJECT
public:
    homePageState(homePage* screen, QString link);
    ~homePageState() override;

    // The embedded browser; null once the screen is removed and the control handed to its
    // own disposal.
    WebControl* webControl() const { return m_webController.get(); }
    // The address the browser reported last.
    const QString& currentUrl() const { return m_currentUrl; }
    bool noConnectionShown() const { return m_noConnectionShown; }
    // What the no-connection screen handed back when it last closed, compared by its text.
    const QVariant& noConnectionResult() const { return m_noConnectionResult; }
    const QString& link() const { return m_link; }
    WebControl::LoadingState loadingState() const { return m_loadingState; }
    // How often the content has been produced: once per address change and once at the
    // end of the set-up.
    int rebuilds() const { return m_rebuilds; }
    RunGate& submission() { return m_submission; }

    // Sets the browser up, step by step; a platform error stops it and is shown.
    QCoro::Task<> initPlatformState();
    // Watches connectivity: a loss covers the dashboard with the no-connection screen.
    void check_internet();
    // Shows the no-connection screen and keeps what it hands back.
    QCoro::Task<> Navigate();
    // Produces the screen's content from the state.
    void compositeView();
    // "Please Logout, Then Add Users".
    void alert();
    void alertContact();
    // The add-user dialog, submitting through end.
    void AddUserAlert();
    // Submit of the add-user dialog opened here; a press while one runs is ignored.
    QCoro::Task<> end();

    // True while the browser shows the dashboard's sign-in page.
    bool onSignInPage() const;
    // The toolbar's actions.
    void home();
    void addUser();
    void refresh();
    void logout();
    // Passes a page action (print, find, zoom, history) to the browser.
    void pageAction(WebControl::PageAction action);
    // The dashboard's notifications for this web profile, on or off; off while there is no
    // browser.
    bool notificationsEnabled() const;
    void setNotificationsEnabled(bool enabled);
    // The languages the page's fields are checked with for this web profile; empty when off
    // or while there is no browser.
    QStringList spellingLanguages() const;
    void setSpellingLanguages(const QStringList& languages);

    // Releases the browser and the subscriptions once the screen leaves the stack. Runs
    // once; later calls do nothing.
    void dispose();

private:
    void onConnectivityChanged(const QString& kind);
    void onFullScreenChanged(bool containsFullScreenElement);
    void showSetUpError(const WebControlError& error);
    bool isGone() const;

    QPointer<homePage> m_screen;
    QString m_link;
    std::unique_ptr<WebControl> m_webController;
    // Address changes and full-screen changes of the browser.
    QList<QMetaObject::Connection> m_subscriptions;
    QString m_currentUrl;
    bool m_noConnectionShown = false;
    QVariant m_noConnectionResult;
    QMetaObject::Connection m_connectivitySubscription;
    WebControl::LoadingState m_loadingState = WebControl::LoadingState::None;
    QMetaObject::Connection m_loadingSubscription;
    // The window this page put in full screen; the control tells nothing once disposed.
    QPointer<WindowManager> m_fullScreenWindow;
    RunGate m_submission;
    int m_rebuilds = 0;
    bool m_removed = false;
};

// The dashboard: the merchant's web dashboard in an embedded browser, under a toolbar.
class homePage : public QWidget {
    Q_OBJECT
public:
    explicit homePage(QString link, QWidget* parent = nullptr);
    ~homePage() override;

    const QString& link() const { return m_state->link(); }
    homePageState* state() const { return m_state; }

    // One toolbar button: flat, its label in white. With a shortcut, the keys press it while
    // the dashboard has the focus, and its tooltip names them.
    QPushButton* Bt(const QString& label, std::function<void()> action, const QKeySequence& shortcut = {});

    // The two faces that compositeView chooses between.
    void showSettingUp();
    void showReady(QWidget* browser, bool loading);
    // Shows or hides the loading bar, once the browser is shown.
    void setLoading(bool loading);

    // Null until shown.
    QWidget* progressIndicator() const { return m_progress; }
    QWidget* toolbar() const;
    QWidget* loadingBar() const { return m_loadingBar; }
    QWidget* browserArea() const { return m_browserArea; }
    // The toolbar's menu of page actions; null until shown.
    QMenu* pageMenu() const;
    // The action behind a page action's menu entry and keys.
    QAction* pageAction(WebControl::PageAction action) const;
    // The menu's checkable "Notifications" entry; null until shown.
    QAction* notificationsAction() const;
    // The menu's "Spelling" submenu: the shipped languages and "Off"; null until shown.
    QMenu* spellingMenu() const;

protected:
    bool event(QEvent* event) override;

private:
    void buildReady();

    homePageState* m_state;
    QWidget* m_progress = nullptr;
    QWidget* m_ready = nullptr;
    DashboardToolbar* m_toolbar = nullptr;
    QWidget* m_browserArea = nullptr;
    QGridLayout* m_browserLayout = nullptr;
    QWidget* m_loadingBar = nullptr;
};

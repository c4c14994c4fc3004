#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ComputerSettings;
class MainWindow;
class QAction;
class QMenu;
class QSystemTrayIcon;
struct DesktopNotification;

// The application's one icon in the notification area. Its menu opens the window, shows
// About and quits; the system's notifications of the dashboard are shown through it; its
// tooltip carries the dashboard's unread count. With "Keep running in the background" on,
// closing the window hides it here, and the icon, a notification's click or a second start
// brings it back as it was.
//
// Where the desktop shows no tray icons, nothing could bring a hidden window back: closing
// then ends the program as it always did, whatever the setting, and a start in the background
// shows the window.
class AppTray : public QObject {
    Q_OBJECT
public:
    // The tray of window, whose close it decides from settings. Also the system's way of
    // showing notifications for as long as it lives.
    AppTray(MainWindow* window, ComputerSettings* settings, QObject* parent = nullptr);
    ~AppTray() override;

    // The one the program made; null where there is none (most tests).
    static AppTray* instance();

    // Whether the desktop shows tray icons; tests may say what it does.
    static bool systemTrayAvailable();
    static void setSystemTrayAvailableForTests(std::optional<bool> available);

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }
    // "Open Merchant Desk" and "Quit".
    QAction* openAction() const { return m_open; }
    QAction* quitAction() const { return m_quit; }
    // Puts an entry of another part of the app (an update on offer) into the menu, above Quit.
    void addEntryAboveQuit(QAction* action);

    bool keepRunningInBackground() const;
    void setKeepRunningInBackground(bool on);
    // Whether closing the window now hides it instead: the setting is on, there is a tray to
    // bring it back from, and no quit is under way.
    bool hidesOnClose() const;

    // The window hidden in the tray from the start (the start with the computer); false, and
    // the window shown, where there is no tray.
    bool startHidden();
    // Brings the window back as it was, in front.
    void open();
    // Ends the program as closing the window did before it could run in the background.
    void quit();

    // The dashboard's unread count, from its page's title; 0 when it carries none.
    void setUnreadCount(int count);
    int unreadCount() const { return m_unread; }
    // The count a page's title starts with: "(3) Orders" is 3.
    static int unreadCountInTitle(const QString& title);
    // Tells the program's tray, if there is one.
    static void reportUnreadCount(int count);

signals:
    // The window went to the tray, or came back from it.
    void windowHiddenChanged(bool hidden);

private:
    void showNotification(const DesktopNotification& notification);
    // Called by the window's close: true when it hid the window instead.
    bool hideInsteadOfClosing();
    void updateIcon();

    QPointer<MainWindow> m_window;
    ComputerSettings* m_settings;
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QAction* m_open;
    QAction* m_quit;
    std::function<void()> m_activateLatest;
    int m_unread = 0;
    bool m_quitting = false;
    bool m_notified = false;
};

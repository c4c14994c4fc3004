#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "platform/NavigationRules.h"

class QWidget;

// Prepares the browser engine's process settings. Call from main before the QApplication
// exists. The engine always starts with background networking, component updates and sync
// off. Unless the build takes engine flags from outside (a developer's build), the flags,
// remote debugging and sandbox switches of the environment are cleared, so that nothing
// outside the program opens a debugging port or turns off certificate checks. The renderer
// sandbox stays on, except when running as root, where the engine refuses to start with it
// (test and CI machines). Without a graphics processor (chooseComposition) the engine composes
// through Qt Quick's software renderer, without OpenGL.
void configureWebEngineProcess();
void configureWebEngineProcess(bool flagsFromEnvironment);
bool composesInSoftware();

// Where the engine is a library of its own: creates the shared OpenGL context that
// configureWebEngineProcess made (on the UI thread, before the library loads; not where the
// engine composes in software), and the library's file without its suffix.
void createSharedContext();
QString engineLibraryPath();

// The arguments the application object may see: only the program's name, so that nothing
// on the command line reaches the engine (--webEngineArgs --remote-debugging-port=…),
// unless the build takes engine flags from outside. Shortens argc in place and returns it:
//     QApplication app(engineSafeArguments(argc, argv), argv);
int& engineSafeArguments(int& argc, char** argv);
int& engineSafeArguments(int& argc, char** argv, bool flagsFromEnvironment);

// A failure of the browser control: a short code and, where there is one, a text that
// says more. Both are shown to the merchant as they are.
struct WebControlError {
    QString code;
    std::optional<QString> message;
};

// The embedded browser, as the dashboard uses it. Every operation runs on the UI thread;
// an asynchronous step yields std::nullopt when it succeeded, or the error that stopped it.
class WebControl : public QObject {
    Q_OBJECT
public:
    // None is the state before the first load; every load goes Loading, then
    // NavigationCompleted whether it succeeded or not.
    enum class LoadingState { None, Loading, NavigationCompleted };
    Q_ENUM(LoadingState)

    enum class PermissionKind {
        Microphone,
        Camera,
        Geolocation,
        Notifications,
        OtherSensors,
        ClipboardRead,
        Unspecified
    };
    Q_ENUM(PermissionKind)

    // NoDecision leaves the request to the control, which then refuses it.
    enum class PermissionDecision { Allow, Deny, NoDecision };
    Q_ENUM(PermissionDecision)

    // The numbers that setPopupWindowPolicy takes. Whatever the policy, a page opens a
    // window only from the merchant's click, and a window for another site opens in the
    // system's browser.
    enum PopupWindowPolicy {
        OpenInNewWindow = 0, // a window of its own on the page's profile, at most maxPopups at once
        DenyPopups = 1,      // the page's request for a window is dropped
        OpenInSameWindow = 2 // the requested address replaces the current page
    };
    static constexpr int maxPopups = 5;
    Q_ENUM(PopupWindowPolicy)

    // What the dashboard's toolbar, menu and keys ask of the page. Find opens the find bar;
    // Print and SaveAsPdf ask the merchant first; zoom steps are kept per web profile.
    enum class PageAction {
        Back,
        Forward,
        Print,
        SaveAsPdf,
        Find,
        ZoomIn,
        ZoomOut,
        ZoomReset,
        ExitFullScreen
    };
    Q_ENUM(PageAction)

    // The colour for setBackgroundColor that lets whatever lies beneath show through.
    static constexpr quint32 transparentBackground = 0x00000000;

    using PermissionRequestedHandler =
        std::function<PermissionDecision(const QString& url, PermissionKind kind, bool userInitiated)>;
    using Factory = std::function<std::unique_ptr<WebControl>()>;

    // Takes the navigation rules from the published settings.
    explicit WebControl(QObject* parent = nullptr);

    // The web profile the control's pages use (webdata::storageKeyForLink): cookies, site
    // storage and cache of their own. Set before initialize(); create() sets it.
    const QString& storageKey() const { return m_storageKey; }
    void setStorageKey(QString storageKey) { m_storageKey = std::move(storageKey); }

    // False until initialize() has completed; false again after dispose().
    virtual bool isInitialized() const = 0;
    virtual QCoro::Task<std::optional<WebControlError>> initialize() = 0;

    virtual QCoro::Task<std::optional<WebControlError>> setBackgroundColor(quint32 argb) = 0;
    virtual QCoro::Task<std::optional<WebControlError>> setPopupWindowPolicy(int policy) = 0;
    // Completes once the navigation has started; its progress comes as loadingStateChanged.
    virtual QCoro::Task<std::optional<WebControlError>> loadUrl(QString url) = 0;
    virtual QCoro::Task<std::optional<WebControlError>> reload() = 0;

    // Does what the merchant asked of the page; does nothing before initialize() and after
    // dispose().
    virtual void trigger(PageAction action) = 0;

    // Whether the dashboard's own pages may show notifications, kept per web profile; on
    // until the merchant turns it off. Off, their requests are refused and nothing is shown.
    virtual bool notificationsEnabled() const = 0;
    virtual void setNotificationsEnabled(bool enabled) = 0;

    // Asked for each permission a page requests. Without a handler every request is
    // treated as NoDecision.
    void setPermissionRequestedHandler(PermissionRequestedHandler handler) {
        m_permissionRequestedHandler = std::move(handler);
    }

    // Releases the browser: its view, its pages and their windows. The control cannot be
    // initialised again afterwards.
    virtual QCoro::Task<> dispose() = 0;

    // Forgets what the site stored on this control's web profile, as a Logout does: its
    // cookies at once; its local and session storage, IndexedDB and service workers as soon
    // as no window of the profile is open any more (dispose() closes this control's). The
    // HTTP cache stays.
    virtual void clearCookiesAndStorage() = 0;

    // The widget to place in the screen: null until initialised and after dispose(). The
    // control deletes it in dispose() wherever it has been placed.
    virtual QWidget* view() const = 0;

    // The control a screen should use for a dashboard opened on link: a WebEngineControl
    // on the web profile of that link's storage key, unless a test has put another factory
    // in place. Where the engine is a library of its own, the first call loads it; when it
    // cannot be loaded, the control's initialize() reports why.
    static std::unique_ptr<WebControl> create(const QString& link);
    // Deletes from disk the web data of the user profile with this link code (all of it,
    // the HTTP cache included), once no window uses it. For a profile the merchant removed.
    static void removeWebData(const QString& linkCode);
    // Starts what every dashboard's browser shares (the engine's library and its own
    // start-up, the shared OpenGL context; no page), so that the first create() only makes
    // the view and loads the page. The reason when the engine cannot be loaded, in which
    // case create() later reports it as it would have anyway.
    static std::optional<QString> prepareEngine();
    // Replaces the factory behind create(); an empty one restores the real control.
    // Returns the one it replaced.
    static Factory setFactory(Factory factory);

signals:
    void urlChanged(const QString& url);
    // True when the page now contains an element shown in full screen.
    void fullScreenChanged(bool containsFullScreenElement);
    void loadingStateChanged(WebControl::LoadingState state);

protected:
    // Where the control's pages may go; taken when the control is made.
    const NavigationRules& navigationRules() const { return m_navigationRules; }
    // A developer's build: the page's console becomes diagnostic lines.
    bool writesPageConsole() const { return m_writesPageConsole; }

    PermissionDecision decidePermission(const QString& url, PermissionKind kind, bool userInitiated) const {
        return m_permissionRequestedHandler ? m_permissionRequestedHandler(url, kind, userInitiated)
                                            : PermissionDecision::NoDecision;
    }

private:
    PermissionRequestedHandler m_permissionRequestedHandler;
    QString m_storageKey;
    NavigationRules m_navigationRules;
    bool m_writesPageConsole = false;
};

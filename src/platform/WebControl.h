#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Prepares the browser engine's helper processes. Call from main before the QApplication
// exists. The renderer sandbox stays on, except when running as root, where the engine
// refuses to start with it (test and CI machines).
void configureWebEngineProcess();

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

    // The numbers that setPopupWindowPolicy takes.
    enum PopupWindowPolicy {
        OpenInNewWindow = 0, // a window of its own, sharing the page's profile; closing it returns here
        DenyPopups = 1,      // the page's request for a window is dropped
        OpenInSameWindow = 2 // the requested address replaces the current page
    };
    Q_ENUM(PopupWindowPolicy)

    using PermissionRequestedHandler =
        std::function<PermissionDecision(const QString& url, PermissionKind kind, bool userInitiated)>;
    using Factory = std::function<std::unique_ptr<WebControl>()>;

    using QObject::QObject;

    // False until initialize() has completed; false again after dispose().
    virtual bool isInitialized() const = 0;
    virtual QCoro::Task<std::optional<WebControlError>> initialize() = 0;

    virtual QCoro::Task<std::optional<WebControlError>> setBackgroundColor(quint32 argb) = 0;
    virtual QCoro::Task<std::optional<WebControlError>> setPopupWindowPolicy(int policy) = 0;
    // Completes once the navigation has started; its progress comes as loadingStateChanged.
    virtual QCoro::Task<std::optional<WebControlError>> loadUrl(QString url) = 0;
    virtual QCoro::Task<std::optional<WebControlError>> reload() = 0;

    // Asked for each permission a page requests. Without a handler every request is
    // treated as NoDecision.
    void setPermissionRequestedHandler(PermissionRequestedHandler handler) {
        m_permissionRequestedHandler = std::move(handler);
    }

    // Releases the browser: its view, its pages and their windows. The control cannot be
    // initialised again afterwards.
    virtual QCoro::Task<> dispose() = 0;

    // The widget to place in the screen: null until initialised and after dispose(). The
    // control deletes it in dispose() wherever it has been placed.
    virtual QWidget* view() const = 0;

    // The control a screen should use: a WebEngineControl over the per-user web data
    // folder, unless a test has put another factory in place. Where the engine is a library
    // of its own, the first call loads it; when it cannot be loaded, the control's
    // initialize() reports why.
    static std::unique_ptr<WebControl> create();
    // Replaces the factory behind create(); an empty one restores the real control.
    // Returns the one it replaced.
    static Factory setFactory(Factory factory);

signals:
    void urlChanged(const QString& url);
    // True when the page now contains an element shown in full screen.
    void fullScreenChanged(bool containsFullScreenElement);
    void loadingStateChanged(WebControl::LoadingState state);

protected:
    PermissionDecision decidePermission(const QString& url, PermissionKind kind, bool userInitiated) const {
        return m_permissionRequestedHandler ? m_permissionRequestedHandler(url, kind, userInitiated)
                                            : PermissionDecision::NoDecision;
    }

private:
    PermissionRequestedHandler m_permissionRequestedHandler;
};

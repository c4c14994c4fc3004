#pragma once

#include "browser/PageDialogs.h"
#include "core/platform/NavigationRules.h"

#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <optional>

class QMenu;
class QWebEngineNewWindowRequest;

// A page of the dashboard or of one of its pop-ups, and what it may do. Its main frame
// stays on the dashboard's origins; another site the merchant clicks opens in the system's
// browser, and everything else is refused. Certificate errors are refused, and the page's
// console is dropped (a developer's build writes it as diagnostic lines). Of the permissions
// a page asks for, only notifications are granted: to the dashboard's origins while the
// merchant has them on. Each refusal is one diagnostic line, with the address stripped of
// its query, where link codes travel.
class DashboardPage : public QWebEnginePage {
    Q_OBJECT
public:
    DashboardPage(QWebEngineProfile* profile, NavigationRules rules, bool writesConsole,
                  QObject* parent = nullptr);

    // The merchant pressed a mouse button or a key in the page's view. Like the engine's own
    // user activation, it lets the page's next navigation within a few seconds count as
    // theirs: the engine does not tell a link the merchant clicked from a script's
    // navigation.
    void noteUserInput();

    // Why a download of this address that the page started is refused, or nothing. A
    // download is the merchant's when it came within a few seconds of their click or key
    // press on the page (each press lets one through) and from the page itself: not from a
    // frame of another site navigating itself to a file, nor from another site's address.
    std::optional<QString> downloadRefusal(const QUrl& url);
    // The last address of the dashboard's origins the main frame showed.
    const QUrl& lastAllowedUrl() const { return m_lastAllowedUrl; }
    bool isAllowedAddress(const QUrl& url) const { return m_rules.allows(url); }

    enum class WindowVerdict { Open, OpenInSystemBrowser, Refuse };
    // Where a window the page asks for goes: a window opened without the merchant's click is
    // refused, one for another site goes to the system's browser.
    WindowVerdict judgeNewWindow(const QWebEngineNewWindowRequest& request) const;

    // Whether the merchant lets the dashboard's own origins show notifications, asked at each
    // request; without it none may.
    void setNotificationsSwitch(std::function<bool()> enabled) { m_notificationsOn = std::move(enabled); }

    // The web profile's own words for spell checking: whether a word is among them, and adding
    // one ("Add to dictionary" in the context menu).
    struct WordList {
        std::function<bool(const QString&)> contains;
        std::function<void(const QString&)> add;
    };
    void setWordList(WordList words) { m_words = std::move(words); }
    const WordList& wordList() const { return m_words; }

    // How long a click or key press counts for a navigation: the engine's own span.
    static constexpr std::chrono::milliseconds userActivationSpan{5000};

signals:
    // A certificate was refused for a request to this address, the main frame's or not.
    void certificateRefused(const QUrl& url, const QString& description);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;
    // Ours, titled with the host alone; a frame of another site raises none, and a page that
    // raises many in a row may be stopped (PageDialogs).
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;

private:
    // True when the page's own origins include the address: an allowed origin, or a blob
    // made by one. Never the blank page: a frame sending the dashboard there would leave it
    // blank with the frame's origin.
    bool isOwnAddress(const QUrl& url) const;
    bool takeUserActivation();
    void noteNavigation(const QUrl& url, bool isMainFrame);
    // The merchant's answer, or nothing when the dialog may not be shown.
    std::optional<PageDialogAnswer> raiseDialog(PageDialogQuestion::Kind kind, const QUrl& origin,
                                                const QString& message, const QString& defaultText = {});
    void answerPermissionRequest(const QUrl& origin, Feature feature);

    NavigationRules m_rules;
    bool m_writesConsole = false;
    std::function<bool()> m_notificationsOn;
    WordList m_words;
    std::optional<std::chrono::steady_clock::time_point> m_lastUserInput;
    // The press a download may spend: the navigation it came by has spent the other one.
    std::optional<std::chrono::steady_clock::time_point> m_downloadInput;
    struct Navigation {
        QUrl url;
        bool mainFrame = false;
        std::chrono::steady_clock::time_point when;
    };
    // The latest navigations the page asked for, in every frame: a download names only its
    // address, and these tell which frame went there.
    QList<Navigation> m_navigations;
    QUrl m_lastAllowedUrl;
    // The dialogs of the page's current document: when each came, and whether the merchant
    // stopped them.
    QList<std::chrono::steady_clock::time_point> m_dialogTimes;
    bool m_dialogsStopped = false;
};

// A site's host and port as our dialogs name it ("127.0.0.1:8470", "dashboard.example.com"):
// never its path or query.
QString hostForDialogs(const QUrl& address);

// The view of a DashboardPage: it tells the page of the merchant's input, and its context
// menu keeps only Back, Forward, Reload, Cut, Copy, Paste, Select All and Copy Link (no
// developer tools, no page source), with, over a misspelled word in a field, the spell
// checker's suggestions and "Add to dictionary".
class DashboardView : public QWebEngineView {
    Q_OBJECT
public:
    explicit DashboardView(QWidget* parent = nullptr);

    // The menu for the latest context menu request of the page, with the safe entries only
    // and the spelling entries.
    QMenu* createSafeContextMenu();

    // At most this many of the spell checker's suggestions for a word go into the menu.
    static constexpr qsizetype suggestionsShown = 5;

signals:
    // Ctrl+wheel over the page, in whole notches: positive to zoom in. The page never sees
    // it, so that the zoom goes by our steps alone.
    void zoomWheel(int steps);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void watchInput(QObject* child);
    bool takeZoomWheel(QEvent* event);
    void addSpellingEntries(QMenu* menu);

    int m_zoomWheelAngle = 0;
};

// A pop-up's window title: the page's title and the origin it shows, so that no page can
// pass for another ("Receipt — dashboard.example.com").
QString popupWindowTitle(const QString& pageTitle, const QUrl& address);

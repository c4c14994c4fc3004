#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "core/platform/NavigationRules.h"

class QWidget;

// A failure of the browser control: a short code and, where there is one, a text that
// says more. Both are shown to the merchant as they are.
struct WebControlError {
    QString code;
    std::optional<QString> message;
};

// A paper receipts can be printed on: one of the two receipt rolls, or a size of the
// printer's own. The key is what is kept; the name is what the merchant reads.
struct PaperOption {
    QString key;
    QString name;
};

// How the pop-ups' receipts are printed, kept per web profile: on this printer and paper,
// and without the preview when printWithoutAsking is on.
struct PrintingChoice {
    QString printer;
    QString paper;
    bool printWithoutAsking = false;

    bool operator==(const PrintingChoice&) const = default;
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

    // Takes the navigation rules from the published settings.
    explicit WebControl(QObject* parent = nullptr);

    // The web profile the control's pages use (webdata::storageKeyForLink): cookies, site
    // storage and cache of their own. Set before initialize(); create() sets it.
    const QString& storageKey() const { return m_storageKey; }
    void setStorageKey(QString storageKey) { m_storageKey = std::move(storageKey); }
    // An initialised control on a provisional web profile (webdata::provisionalStorageKey)
    // takes storageKey's, whose profile it becomes; false, changing nothing, when storageKey
    // has data of its own already or the control cannot.
    virtual bool bindStorageKey(const QString& storageKey) {
        Q_UNUSED(storageKey);
        return false;
    }

    // False until initialize() has completed; false again after dispose().
    virtual bool isInitialized() const = 0;
    // Makes the page and its view. What lies beneath the page shows through its transparent
    // parts, and a window the page opens on the merchant's click opens as a window of its own.
    virtual QCoro::Task<std::optional<WebControlError>> initialize() = 0;

    // Starts the page's renderer ahead of the first loadUrl(), on an empty page, so that the
    // first load only navigates; loadingStateChanged says when the empty page is up. The empty
    // page stays out of the history. Initialised controls only; others do nothing.
    virtual void startPageAhead() {}

    // Completes once the navigation has started; its progress comes as loadingStateChanged.
    virtual QCoro::Task<std::optional<WebControlError>> loadUrl(QString url) = 0;
    virtual QCoro::Task<std::optional<WebControlError>> reload() = 0;
    // Loads again the page that failed to load, if the last one did (the connection is back).
    virtual void reloadIfFailed() {}

    // Does what the merchant asked of the page; does nothing before initialize() and after
    // dispose().
    virtual void trigger(PageAction action) = 0;

    // Whether the dashboard's own pages may show notifications, kept per web profile; on
    // until the merchant turns it off. Off, their requests are refused and nothing is shown.
    virtual bool notificationsEnabled() const = 0;
    virtual void setNotificationsEnabled(bool enabled) = 0;

    // The system's printers, the papers a printer takes (the receipt rolls first), and the
    // merchant's printing choice for the control's web profile. A control that cannot print
    // lists nothing.
    virtual QStringList printerNames() const { return {}; }
    virtual QList<PaperOption> papersOf(const QString& printer) const {
        Q_UNUSED(printer);
        return {};
    }
    virtual PrintingChoice printingChoice() const { return {}; }
    virtual void setPrintingChoice(const PrintingChoice& choice) { Q_UNUSED(choice); }
    // Spell checking of the pages' fields, kept per web profile: the languages it checks with,
    // named as the shipped dictionaries are ("en-US"), the system's until the merchant chooses;
    // empty when it is off. An empty choice turns it off.
    virtual QStringList spellingLanguages() const = 0;
    virtual void setSpellingLanguages(const QStringList& languages) = 0;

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

signals:
    void urlChanged(const QString& url);
    // The main page's title, as the page sets it ("(3) Orders").
    void titleChanged(const QString& title);
    // True when the page now contains an element shown in full screen.
    void fullScreenChanged(bool containsFullScreenElement);
    void loadingStateChanged(WebControl::LoadingState state);

protected:
    // Where the control's pages may go; taken when the control is made.
    const NavigationRules& navigationRules() const { return m_navigationRules; }
    // A developer's build: the page's console becomes diagnostic lines.
    bool writesPageConsole() const { return m_writesPageConsole; }

private:
    QString m_storageKey;
    NavigationRules m_navigationRules;
    bool m_writesPageConsole = false;
};

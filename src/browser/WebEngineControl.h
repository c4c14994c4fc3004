#pragma once

#include "webcontrol/WebControl.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

class PageRecovery;
class PageZoom;
class PopupWindows;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEngineNotification;
class QWebEngineProfile;
class DashboardPage;
class DashboardView;
class DashboardWorkspace;
class FindBar;
class PagePrinter;
class ReceiptQueue;
class DownloadsStrip;
class WebProfiles;

// The browser control on Qt WebEngine. Its pages and pop-ups are DashboardPages on the
// persistent web profile of its storage key, so a merchant stays signed in from one run to
// the next and no merchant sees another's cookies or site storage.
class WebEngineControl : public WebControl {
    Q_OBJECT
public:
    // On the profiles of the given owner; WebProfiles::standard() for the application.
    explicit WebEngineControl(WebProfiles& profiles, QObject* parent = nullptr);
    // Over a data folder of the caller's: each key's site storage in a folder under it, its
    // HTTP cache under its "cache" folder.
    explicit WebEngineControl(const QString& dataFolder, QObject* parent = nullptr);
    ~WebEngineControl() override;

    bool isInitialized() const override { return m_initialized; }
    QCoro::Task<std::optional<WebControlError>> initialize() override;
    QCoro::Task<std::optional<WebControlError>> loadUrl(QString url) override;
    QCoro::Task<std::optional<WebControlError>> reload() override;
    void reloadIfFailed() override;
    QCoro::Task<> dispose() override;
    void clearCookiesAndStorage() override;
    void trigger(PageAction action) override;
    void startPageAhead() override;
    bool bindStorageKey(const QString& storageKey) override;
    // The workspace: the web view with our bars and notices.
    QWidget* view() const override;
    bool notificationsEnabled() const override;
    void setNotificationsEnabled(bool enabled) override;
    QStringList printerNames() const override;
    QList<PaperOption> papersOf(const QString& printer) const override;
    PrintingChoice printingChoice() const override;
    void setPrintingChoice(const PrintingChoice& choice) override;
    QStringList spellingLanguages() const override;
    void setSpellingLanguages(const QStringList& languages) override;

    // The parts it owns: the page's recovery from failures, the pop-up windows, the zoom,
    // the queue of receipts printed straight away.
    PageRecovery& recovery() const { return *m_recovery; }
    PopupWindows& popups() const { return *m_popups; }
    PageZoom& zoom() const { return *m_zoom; }
    ReceiptQueue& receipts() const { return *m_receipts; }

private:
    std::optional<WebControlError> notReady() const;
    DashboardPage* newPage(QObject* parent);
    void followMainPage(QWebEnginePage* page);
    void onNewWindowRequested(DashboardPage* page, QWebEngineNewWindowRequest& request);
    void releaseNow();
    void openFindBar();
    DownloadsStrip* downloadsStrip() const;
    // Downloads and notifications: the profile's, for the pages of this control.
    void onDownloadRequested(QWebEngineDownloadRequest* request);
    bool isOwnPage(const QWebEnginePage* page) const;
    void presentNotification(std::unique_ptr<QWebEngineNotification> notification);
    void bringToFront();

    WebProfiles& m_profiles;
    bool m_initialized = false;
    bool m_disposed = false;
    // The page was started on an empty page that its first real load leaves in the history
    // until that load has finished.
    bool m_emptyPageInHistory = false;
    // Until then Back would go to it.
    bool m_clearingHistory = false;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<DashboardPage> m_page;
    QPointer<DashboardView> m_view;
    QPointer<DashboardWorkspace> m_workspace;
    PageRecovery* m_recovery = nullptr;
    PopupWindows* m_popups = nullptr;
    PageZoom* m_zoom = nullptr;
    ReceiptQueue* m_receipts = nullptr;
    QPointer<PagePrinter> m_printer;
    QPointer<FindBar> m_findBar;
};

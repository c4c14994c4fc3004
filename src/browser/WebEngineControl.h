#pragma once

#include "webcontrol/WebControl.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>

class PageNotice;
class QTimer;
class QWebEngineLoadingInfo;
class QUrl;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEngineNotification;
class QWebEngineProfile;
class DashboardPage;
class DashboardView;
class DashboardWorkspace;
class FindBar;
class PagePrinter;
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
    QCoro::Task<std::optional<WebControlError>> setBackgroundColor(quint32 argb) override;
    QCoro::Task<std::optional<WebControlError>> setPopupWindowPolicy(int policy) override;
    QCoro::Task<std::optional<WebControlError>> loadUrl(QString url) override;
    QCoro::Task<std::optional<WebControlError>> reload() override;
    void reloadIfFailed() override;
    QCoro::Task<> dispose() override;
    void clearCookiesAndStorage() override;
    void trigger(PageAction action) override;
    // The workspace: the web view with our bars and notices.
    QWidget* view() const override;
    bool notificationsEnabled() const override;
    void setNotificationsEnabled(bool enabled) override;

    // For tests and diagnostics: the dashboard's page, the pop-up windows still open, and
    // the owner of the profile they use.
    QWebEnginePage* page() const;
    DashboardWorkspace* workspace() const;
    QWebEngineView* webView() const;
    QList<QWidget*> popupWindows() const;
    WebProfiles& profiles() const { return m_profiles; }
    // The notice laid over the dashboard's page, if one is shown.
    PageNotice* notice() const;

    // A page whose renderer ended is reloaded after this delay, unless it has ended this
    // many times within the span; then only its notice's Reload brings it back.
    static constexpr std::chrono::milliseconds rendererReloadDelay{1000};
    static constexpr std::chrono::milliseconds rendererEndSpan{60000};
    static constexpr int rendererEndsBeforeGivingUp = 3;

    // Printing, find and zoom: the dashboard page's printer, its find bar (null until the
    // first Find), and the zoom level of the control's pages, kept in the web profile's
    // preferences.
    PagePrinter* printer() const;
    FindBar* findBar() const;
    int zoomPercent() const { return m_zoomPercent; }
    // The strip of the downloads of the control's page and pop-ups; null until the first.
    DownloadsStrip* downloadsStrip() const;

private:
    std::optional<WebControlError> notReady() const;
    DashboardPage* newPage(QObject* parent);
    void followMainPage(QWebEnginePage* page);
    void onNewWindowRequested(DashboardPage* page, QWebEngineNewWindowRequest& request);
    void openPopup(QWebEngineNewWindowRequest& request);
    void releaseNow();
    void onRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void showNotice(PageNotice* notice);
    void loadAgain();
    void openFindBar();
    int keptZoomPercent() const;
    void followZoom(DashboardView* view);
    void setZoomPercent(int percent, QWidget* shownOver);
    // Downloads and notifications: the profile's, for the pages of this control.
    void onDownloadRequested(QWebEngineDownloadRequest* request);
    bool isOwnPage(const QWebEnginePage* page) const;
    void presentNotification(std::unique_ptr<QWebEngineNotification> notification);
    void bringToFront();

    WebProfiles& m_profiles;
    bool m_initialized = false;
    bool m_disposed = false;
    int m_popupPolicy = OpenInNewWindow;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<DashboardPage> m_page;
    QPointer<DashboardView> m_view;
    QPointer<DashboardWorkspace> m_workspace;
    QList<QPointer<DashboardView>> m_popups;
    // The page's failures: its renderer's ends, the address that failed to load, and the
    // reasons of the certificates refused on the way, by host.
    QTimer* m_rendererReload = nullptr;
    QList<std::chrono::steady_clock::time_point> m_rendererEnds;
    bool m_rendererGone = false;
    QUrl m_failedUrl;
    QHash<QString, QString> m_refusedCertificates;
    QPointer<PagePrinter> m_printer;
    QPointer<FindBar> m_findBar;
    int m_zoomPercent = 100;
};

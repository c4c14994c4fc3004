#pragma once

#include "platform/WebControl.h"

#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

class QUrl;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEngineNotification;
class QWebEngineProfile;
class DashboardPage;
class DashboardView;
class DashboardWorkspace;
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
    // The strip of the downloads of the control's page and pop-ups; null until the first.
    DownloadsStrip* downloadsStrip() const;

private:
    std::optional<WebControlError> notReady() const;
    DashboardPage* newPage(QObject* parent);
    void followMainPage(QWebEnginePage* page);
    void onNewWindowRequested(DashboardPage* page, QWebEngineNewWindowRequest& request);
    void openPopup(QWebEngineNewWindowRequest& request);
    void releaseNow();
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
};

#pragma once

#include "platform/WebControl.h"

#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

class QUrl;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class DashboardPage;
class DashboardView;
class DashboardWorkspace;
class FindBar;
class PagePrinter;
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

    // For tests and diagnostics: the dashboard's page, the pop-up windows still open, and
    // the owner of the profile they use.
    QWebEnginePage* page() const;
    DashboardWorkspace* workspace() const;
    QWebEngineView* webView() const;
    QList<QWidget*> popupWindows() const;
    WebProfiles& profiles() const { return m_profiles; }

    // Printing, find and zoom: the dashboard page's printer, its find bar (null until the
    // first Find), and the zoom level of the control's pages, kept in the web profile's
    // preferences.
    PagePrinter* printer() const;
    FindBar* findBar() const;
    int zoomPercent() const { return m_zoomPercent; }

private:
    std::optional<WebControlError> notReady() const;
    DashboardPage* newPage(QObject* parent);
    void followMainPage(QWebEnginePage* page);
    void onNewWindowRequested(DashboardPage* page, QWebEngineNewWindowRequest& request);
    void openPopup(QWebEngineNewWindowRequest& request);
    void releaseNow();
    void openFindBar();
    int keptZoomPercent() const;
    void followZoom(DashboardView* view);
    void setZoomPercent(int percent, QWidget* shownOver);

    WebProfiles& m_profiles;
    bool m_initialized = false;
    bool m_disposed = false;
    int m_popupPolicy = OpenInNewWindow;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<DashboardPage> m_page;
    QPointer<DashboardView> m_view;
    QPointer<DashboardWorkspace> m_workspace;
    QList<QPointer<DashboardView>> m_popups;
    QPointer<PagePrinter> m_printer;
    QPointer<FindBar> m_findBar;
    int m_zoomPercent = 100;
};

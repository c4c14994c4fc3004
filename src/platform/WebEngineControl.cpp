#include "WebEngineControl.h"

#include "Diagnostics.h"
#include "platform/DashboardPage.h"
#include "platform/DashboardWorkspace.h"
#include "platform/DesktopNotifications.h"
#include "platform/DownloadJob.h"
#include "platform/DownloadsStrip.h"
#include "platform/WebProfiles.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

const QString notificationsPreference = QStringLiteral("notifications");

QString terminationText(QWebEnginePage::RenderProcessTerminationStatus status) {
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("exited");
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("failed");
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("crashed");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("was killed");
    }
    return QStringLiteral("ended");
}

} // namespace

WebEngineControl::WebEngineControl(WebProfiles& profiles, QObject* parent)
    : WebControl(parent)
    , m_profiles(profiles) {
    // Pages left at exit would outlive their profile; the event loop is gone by then, so
    // they go now, synchronously.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WebEngineControl::releaseNow);
}

WebEngineControl::WebEngineControl(const QString& dataFolder, QObject* parent)
    : WebEngineControl(WebProfiles::over(dataFolder, QDir(dataFolder).filePath(QStringLiteral("cache"))),
                       parent) {}

WebEngineControl::~WebEngineControl() {
    if (!m_disposed)
        releaseNow();
}

QWidget* WebEngineControl::view() const {
    return m_disposed ? nullptr : m_workspace.data();
}

DashboardWorkspace* WebEngineControl::workspace() const {
    return m_disposed ? nullptr : m_workspace.data();
}

QWebEngineView* WebEngineControl::webView() const {
    return m_disposed ? nullptr : m_view.data();
}

QWebEnginePage* WebEngineControl::page() const {
    return m_page;
}

QList<QWidget*> WebEngineControl::popupWindows() const {
    QList<QWidget*> windows;
    for (const auto& popup : m_popups)
        if (popup)
            windows.append(popup);
    return windows;
}

std::optional<WebControlError> WebEngineControl::notReady() const {
    if (m_disposed)
        return WebControlError{QStringLiteral("Disposed"), QStringLiteral("The browser has been closed.")};
    if (!m_initialized || !m_page)
        return WebControlError{QStringLiteral("NotInitialized"),
                               QStringLiteral("The browser is not ready yet.")};
    return std::nullopt;
}

QCoro::Task<std::optional<WebControlError>> WebEngineControl::initialize() {
    if (m_disposed)
        co_return notReady();
    if (m_initialized)
        co_return std::nullopt;
    QString failure;
    m_profile = m_profiles.profile(storageKey(), &failure);
    if (!m_profile)
        co_return WebControlError{QStringLiteral("WebDataFolderUnavailable"), failure};

    // Every control on the profile hears of each download and takes its own pages' ones.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &WebEngineControl::onDownloadRequested);
    // The profile has one presenter: the latest control on it shows its notifications.
    m_profile->setNotificationPresenter(
        [control = QPointer<WebEngineControl>(this)](std::unique_ptr<QWebEngineNotification> notification) {
            if (control)
                control->presentNotification(std::move(notification));
        });

    // The page has no parent: it goes by deleteLater in dispose(), never while one of its
    // own signals is being delivered.
    m_page = newPage(nullptr);
    m_page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    followMainPage(m_page);

    m_view = new DashboardView;
    m_view->setAccessibleName(QStringLiteral("Dashboard"));
    m_view->setPage(m_page);
    m_workspace = new DashboardWorkspace(m_view);
    m_initialized = true;
    co_return std::nullopt;
}

// A page of the dashboard's or of one of its pop-ups, counted as a window of the profile
// for as long as it lives.
DashboardPage* WebEngineControl::newPage(QObject* parent) {
    auto* page = new DashboardPage(m_profile, navigationRules(), writesPageConsole(), parent);
    m_profiles.addUser(storageKey(), page);
    page->setPermissionAsker([this](const QString& url, PermissionKind kind, bool userInitiated) {
        return decidePermission(url, kind, userInitiated);
    });
    page->setNotificationsSwitch(
        [control = QPointer<WebEngineControl>(this)] { return control && control->notificationsEnabled(); });
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this, page](QWebEngineNewWindowRequest& request) { onNewWindowRequested(page, request); });
    return page;
}

void WebEngineControl::followMainPage(QWebEnginePage* page) {
    connect(page, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { emit urlChanged(url.toString()); });
    connect(page, &QWebEnginePage::loadStarted, this,
            [this] { emit loadingStateChanged(LoadingState::Loading); });
    connect(page, &QWebEnginePage::loadFinished, this,
            [this] { emit loadingStateChanged(LoadingState::NavigationCompleted); });
    // The engine ends a load under way as failed and leaves the page blank, with no page of
    // its own to say so; a reload starts a new renderer. The address is left out: a
    // profile's link code is part of it.
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                diagnosticLine(
                    QStringLiteral("The page's renderer %1 (exit code %2); a reload brings the page back")
                        .arg(terminationText(status))
                        .arg(exitCode));
            });
    connect(page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        emit fullScreenChanged(request.toggleOn());
    });
}

void WebEngineControl::onNewWindowRequested(DashboardPage* page, QWebEngineNewWindowRequest& request) {
    // Unanswered, a request is dropped and the page's window.open() yields null.
    switch (page->judgeNewWindow(request)) {
    case DashboardPage::WindowVerdict::Refuse:
        return;
    case DashboardPage::WindowVerdict::OpenInSystemBrowser:
        QDesktopServices::openUrl(request.requestedUrl());
        return;
    case DashboardPage::WindowVerdict::Open:
        break;
    }
    switch (m_popupPolicy) {
    case OpenInNewWindow:
        openPopup(request);
        break;
    case OpenInSameWindow:
        page->load(request.requestedUrl());
        break;
    default:
        diagnosticLine(QStringLiteral("Refused a window: pop-ups are off"));
        break;
    }
}

void WebEngineControl::openPopup(QWebEngineNewWindowRequest& request) {
    m_popups.removeAll(nullptr);
    if (m_popups.size() >= maxPopups) {
        diagnosticLine(QStringLiteral("Refused a window: %1 are open already").arg(maxPopups));
        return;
    }
    auto* window = new DashboardView;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A child of its window, the page goes when the window is closed, and with it the
    // window's hold on the profile.
    auto* page = newPage(window);
    window->setPage(page);
    connect(page, &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
    const auto retitle = [window, page] {
        window->setWindowTitle(popupWindowTitle(page->title(), page->url()));
    };
    connect(page, &QWebEnginePage::titleChanged, window, retitle);
    connect(page, &QWebEnginePage::urlChanged, window, retitle);
    connect(window, &QObject::destroyed, this, [this] {
        if (m_view) {
            m_view->window()->raise();
            m_view->window()->activateWindow();
        }
    });
    const QRect geometry = request.requestedGeometry();
    window->resize(geometry.isValid() && !geometry.isEmpty() ? geometry.size() : QSize(1024, 768));
    request.openIn(page);
    retitle();
    m_popups.append(window);
    window->show();
}

bool WebEngineControl::isOwnPage(const QWebEnginePage* page) const {
    if (page && page == m_page)
        return true;
    for (const auto& popup : m_popups)
        if (popup && popup->page() == page)
            return true;
    return false;
}

DownloadsStrip* WebEngineControl::downloadsStrip() const {
    return m_workspace ? qobject_cast<DownloadsStrip*>(m_workspace->bar(DashboardWorkspace::Bar::Downloads))
                       : nullptr;
}

void WebEngineControl::onDownloadRequested(QWebEngineDownloadRequest* request) {
    if (m_disposed || !m_workspace)
        return;
    // Started again by the engine after it broke off: the page may be gone by now.
    if (auto* strip = downloadsStrip()) {
        for (auto* row : strip->rows()) {
            if (row->job()->downloadId() == request->id()) {
                row->job()->resume(request);
                return;
            }
        }
    }
    if (!isOwnPage(request->page()))
        return;
    auto* job = DownloadJob::start(request, m_workspace->window());
    // The dialog may have run events long enough for the control to go.
    if (!job)
        return;
    if (m_disposed || !m_workspace) {
        delete job;
        return;
    }
    auto* strip = downloadsStrip();
    if (!strip) {
        strip = new DownloadsStrip;
        m_workspace->setBar(DashboardWorkspace::Bar::Downloads, strip);
    }
    strip->addDownload(job);
}

bool WebEngineControl::notificationsEnabled() const {
    return m_profiles.preference(storageKey(), notificationsPreference, true).toBool();
}

void WebEngineControl::setNotificationsEnabled(bool enabled) {
    m_profiles.setPreference(storageKey(), notificationsPreference, enabled);
}

void WebEngineControl::presentNotification(std::unique_ptr<QWebEngineNotification> notification) {
    // Granted before the merchant turned them off, a page may still try.
    if (!notificationsEnabled() || !navigationRules().allows(notification->origin()))
        return;
    std::shared_ptr<QWebEngineNotification> shown(std::move(notification));
    DesktopNotification desktop;
    desktop.title = shown->title();
    desktop.body = shown->message();
    desktop.origin = shown->origin();
    desktop.activate = [control = QPointer<WebEngineControl>(this), shown] {
        if (control)
            control->bringToFront();
        shown->click();
    };
    shown->show();
    showDesktopNotification(desktop);
}

void WebEngineControl::bringToFront() {
    if (!m_workspace)
        return;
    auto* window = m_workspace->window();
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

QCoro::Task<std::optional<WebControlError>> WebEngineControl::setBackgroundColor(quint32 argb) {
    if (auto error = notReady())
        co_return error;
    m_page->setBackgroundColor(QColor::fromRgba(argb));
    co_return std::nullopt;
}

QCoro::Task<std::optional<WebControlError>> WebEngineControl::setPopupWindowPolicy(int policy) {
    if (auto error = notReady())
        co_return error;
    if (policy != OpenInNewWindow && policy != DenyPopups && policy != OpenInSameWindow)
        co_return WebControlError{QStringLiteral("InvalidArgument"),
                                  QStringLiteral("Unknown pop-up window policy %1.").arg(policy)};
    m_popupPolicy = policy;
    co_return std::nullopt;
}

QCoro::Task<std::optional<WebControlError>> WebEngineControl::loadUrl(QString url) {
    if (auto error = notReady())
        co_return error;
    // No file, data or script from outside the page: the dashboard shows web pages.
    if (const auto scheme = QUrl(url).scheme();
        !scheme.isEmpty() && scheme != u"https" && scheme != u"http") {
        diagnosticLine(QStringLiteral("Refused to open %1 in the dashboard").arg(addressForDiagnostics(url)));
        co_return WebControlError{QStringLiteral("AddressRefused"),
                                  QStringLiteral("Only web addresses can be opened here.")};
    }
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.isRelative())
        co_return WebControlError{QStringLiteral("InvalidArgument"),
                                  QStringLiteral("The address is not valid.")};
    m_page->load(address);
    co_return std::nullopt;
}

QCoro::Task<std::optional<WebControlError>> WebEngineControl::reload() {
    if (auto error = notReady())
        co_return error;
    m_page->triggerAction(QWebEnginePage::Reload);
    co_return std::nullopt;
}

void WebEngineControl::trigger(PageAction action) {
    if (notReady())
        return;
    switch (action) {
    case PageAction::Back:
        m_page->triggerAction(QWebEnginePage::Back);
        break;
    case PageAction::Forward:
        m_page->triggerAction(QWebEnginePage::Forward);
        break;
    case PageAction::ExitFullScreen:
        m_page->triggerAction(QWebEnginePage::ExitFullScreen);
        break;
    case PageAction::Print:
    case PageAction::SaveAsPdf:
    case PageAction::Find:
    case PageAction::ZoomIn:
    case PageAction::ZoomOut:
    case PageAction::ZoomReset:
        break;
    }
}

void WebEngineControl::clearCookiesAndStorage() {
    m_profiles.clearCookiesAndStorage(storageKey());
}

QCoro::Task<> WebEngineControl::dispose() {
    if (m_disposed)
        co_return;
    m_disposed = true;
    m_initialized = false;
    // Pages go before their profile and not while one of their signals is being
    // delivered, which is where a screen may well call this from.
    for (const auto& popup : std::as_const(m_popups))
        if (popup)
            popup->deleteLater();
    m_popups.clear();
    if (m_workspace)
        m_workspace->deleteLater();
    else if (m_view)
        m_view->deleteLater();
    if (m_page) {
        disconnect(m_page, nullptr, this, nullptr);
        m_page->deleteLater();
    }
    co_return;
}

void WebEngineControl::releaseNow() {
    m_disposed = true;
    m_initialized = false;
    for (const auto& popup : std::as_const(m_popups))
        delete popup.data();
    m_popups.clear();
    delete m_workspace.data();
    delete m_view.data();
    delete m_page.data();
}

// The entry points where the control is a library loaded at run time (see WebControl.cpp).
extern "C" Q_DECL_EXPORT WebControl* md_createWebEngineControl() {
    return new WebEngineControl(WebProfiles::standard());
}

extern "C" Q_DECL_EXPORT void md_removeWebData(const QString& storageKey) {
    WebProfiles::standard().removeData(storageKey);
}

#include "WebEngineControl.h"

#include "browser/DashboardPage.h"
#include "browser/DashboardWorkspace.h"
#include "browser/DesktopNotifications.h"
#include "browser/PageNotice.h"
#include "browser/SiteAuthentication.h"
#include "browser/WebProfiles.h"
#include "browser/downloads/DownloadJob.h"
#include "browser/downloads/DownloadsStrip.h"
#include "browser/pagetools/FindBar.h"
#include "browser/pagetools/PagePrinter.h"
#include "browser/pagetools/ZoomIndicator.h"
#include "browser/pagetools/ZoomSteps.h"
#include "core/Diagnostics.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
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

// The colour laid over the workspace's own background, which is what shows through a page's
// transparent parts. The engine is never given a translucent background: with one, it stacks
// its widget on top of the window's others and blends it, a change that Qt's widget
// compositor takes up only at the widget's next resize or show. Until then the screen's
// background was drawn over the page, and about one new dashboard in five stayed white.
QColor overWorkspace(const QColor& colour) {
    const QColor beneath = DashboardWorkspace::background;
    const double alpha = colour.alphaF();
    const auto mix = [alpha](double over, double under) { return over * alpha + under * (1 - alpha); };
    return QColor::fromRgbF(mix(colour.redF(), beneath.redF()), mix(colour.greenF(), beneath.greenF()),
                            mix(colour.blueF(), beneath.blueF()));
}
const auto zoomPreference = QStringLiteral("zoomPercent");

} // namespace

WebEngineControl::WebEngineControl(WebProfiles& profiles, QObject* parent)
    : WebControl(parent)
    , m_profiles(profiles) {
    // Pages left at exit would outlive their profile; the event loop is gone by then, so
    // they go now, synchronously.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WebEngineControl::releaseNow);
    // Never from within the termination signal, and one at a time however often it ends.
    m_rendererReload = new QTimer(this);
    m_rendererReload->setSingleShot(true);
    m_rendererReload->setInterval(rendererReloadDelay);
    connect(m_rendererReload, &QTimer::timeout, this, &WebEngineControl::loadAgain);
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

PageNotice* WebEngineControl::notice() const {
    return m_workspace ? qobject_cast<PageNotice*>(m_workspace->notice()) : nullptr;
}

PagePrinter* WebEngineControl::printer() const {
    return m_printer;
}

FindBar* WebEngineControl::findBar() const {
    return m_findBar;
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
    // Our notices say why a page failed; the engine's own page would show under them.
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    followMainPage(m_page);

    m_view = new DashboardView;
    m_view->setAccessibleName(QStringLiteral("Dashboard"));
    m_view->setPage(m_page);
    m_workspace = new DashboardWorkspace(m_view);
    m_printer = new PagePrinter(m_view);
    m_zoomPercent = keptZoomPercent();
    followZoom(m_view);
    m_initialized = true;
    co_return std::nullopt;
}

// A page of the dashboard's or of one of its pop-ups, counted as a window of the profile
// for as long as it lives.
DashboardPage* WebEngineControl::newPage(QObject* parent) {
    auto* page = new DashboardPage(m_profile, navigationRules(), writesPageConsole(), parent);
    m_profiles.addUser(storageKey(), page);
    SiteAuthentication::follow(page);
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
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &WebEngineControl::onRendererEnded);
    connect(page, &QWebEnginePage::loadingChanged, this, &WebEngineControl::onLoadingChanged);
    connect(qobject_cast<DashboardPage*>(page), &DashboardPage::certificateRefused, this,
            [this](const QUrl& url, const QString& description) {
                m_refusedCertificates.insert(url.host(), description);
            });
    connect(page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        emit fullScreenChanged(request.toggleOn());
    });
}

void WebEngineControl::onRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    // The engine ends a load under way as failed and leaves the page blank; a reload starts a
    // new renderer.
    m_rendererGone = true;
    const auto now = std::chrono::steady_clock::now();
    m_rendererEnds.removeIf([now](auto end) { return now - end > rendererEndSpan; });
    m_rendererEnds.append(now);
    const bool givingUp = m_rendererEnds.size() >= rendererEndsBeforeGivingUp;
    // The address is left out: a profile's link code is part of it.
    diagnosticLine(QStringLiteral("The page's renderer %1 (exit code %2); %3")
                       .arg(terminationText(status))
                       .arg(exitCode)
                       .arg(givingUp ? QStringLiteral("it ended %1 times within a minute, so it waits for "
                                                      "the merchant's reload")
                                           .arg(m_rendererEnds.size())
                                     : QStringLiteral("reloading it in a moment")));
    showNotice(new PageNotice(PageNotice::Kind::PageStopped, QStringLiteral("This page stopped working."),
                              givingUp ? QStringLiteral("It stopped several times in the last minute. "
                                                        "Reload it when you are ready.")
                                       : QStringLiteral("It will reload in a moment."),
                              QStringLiteral("Reload")));
    if (givingUp)
        m_rendererReload->stop();
    else
        m_rendererReload->start();
}

void WebEngineControl::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_rendererGone = false;
        // Any load, the merchant's Back among them, supersedes the automatic reload due; left
        // to run, it would reload the page that ended over the one they went to.
        m_rendererReload->stop();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_failedUrl.clear();
        m_refusedCertificates.clear();
        if (m_workspace && notice())
            m_workspace->setNotice(nullptr);
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    // An HTTP error is a page the server sent; an aborted load gave way to another one; a
    // load the renderer's end broke off has its notice already.
    constexpr int aborted = -3;
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain || info.errorCode() == aborted ||
        m_rendererGone)
        return;
    m_failedUrl = info.url();
    diagnosticLine(QStringLiteral("The page %1 could not be loaded (error %2)")
                       .arg(addressForDiagnostics(info.url()))
                       .arg(info.errorCode()));
    PageNotice* notice = nullptr;
    const auto* authentication = SiteAuthentication::of(m_page);
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
        const auto host = info.url().host();
        auto reason = m_refusedCertificates.value(host, info.errorString()).trimmed();
        if (!reason.isEmpty() && !reason.endsWith(u'.'))
            reason += u'.';
        // Most often a network's sign-in page or a filter stands in for the service.
        notice = new PageNotice(
            PageNotice::Kind::CertificateRefused,
            QStringLiteral("The dashboard's security certificate is not valid."),
            QStringLiteral(
                "The certificate of %1 was refused, so the page was not opened. %2 This network is stopping "
                "the connection to the service. Sign in to the network or ask whoever runs it.")
                .arg(host, reason)
                .simplified(),
            QStringLiteral("Try again"));
    } else if (constexpr int certificateNeeded = -110, certificateRefusedByTheSite = -117;
               info.errorCode() == certificateNeeded || info.errorCode() == certificateRefusedByTheSite ||
               (authentication && authentication->wentWithoutCertificate(info.url().host()))) {
        notice = new PageNotice(PageNotice::Kind::Unreachable,
                                QStringLiteral("The dashboard could not be opened."),
                                QStringLiteral("%1 asks for a certificate that identifies you, and none was "
                                               "given: this computer offers none, or none was chosen.")
                                    .arg(info.url().host()),
                                QStringLiteral("Try again"));
    } else {
        notice = new PageNotice(PageNotice::Kind::Unreachable,
                                QStringLiteral("The dashboard could not be reached."),
                                unreachableReason(info.errorCode()), QStringLiteral("Try again"));
    }
    showNotice(notice);
}

void WebEngineControl::showNotice(PageNotice* notice) {
    if (!m_workspace) {
        delete notice;
        return;
    }
    connect(notice, &PageNotice::buttonPressed, this, &WebEngineControl::loadAgain);
    m_workspace->setNotice(notice);
}

// Brings the page back: the address that failed to load, or the page the renderer left.
void WebEngineControl::loadAgain() {
    m_rendererReload->stop();
    if (!m_page || m_disposed)
        return;
    if (m_failedUrl.isValid())
        m_page->load(m_failedUrl);
    else if (!navigationRules().allows(m_page->url()) && m_page->lastAllowedUrl().isValid())
        m_page->load(m_page->lastAllowedUrl());
    else
        m_page->triggerAction(QWebEnginePage::Reload);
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
    // A pop-up is a receipt or a form of the moment: one whose renderer ends just closes,
    // after the engine's signal has returned.
    connect(page, &QWebEnginePage::renderProcessTerminated, window,
            [window](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                diagnosticLine(QStringLiteral("A pop-up's renderer %1 (exit code %2); its window closes")
                                   .arg(terminationText(status))
                                   .arg(exitCode));
                QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
            });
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
    new PagePrinter(window);
    followZoom(window);
    request.openIn(page);
    // The page the request brings replaces the one the window had, and its zoom with it.
    page->setZoomFactor(m_zoomPercent / 100.0);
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
    auto* job =
        DownloadJob::start(request, qobject_cast<DashboardPage*>(request->page()), m_workspace->window());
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
    m_page->setBackgroundColor(overWorkspace(QColor::fromRgba(argb)));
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

void WebEngineControl::reloadIfFailed() {
    if (!notReady() && m_failedUrl.isValid())
        loadAgain();
}

QCoro::Task<std::optional<WebControlError>> WebEngineControl::reload() {
    if (auto error = notReady())
        co_return error;
    loadAgain();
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
        m_printer->print();
        break;
    case PageAction::SaveAsPdf:
        m_printer->saveAsPdf();
        break;
    case PageAction::Find:
        openFindBar();
        break;
    case PageAction::ZoomIn:
        setZoomPercent(zoomsteps::stepped(m_zoomPercent, 1), m_view);
        break;
    case PageAction::ZoomOut:
        setZoomPercent(zoomsteps::stepped(m_zoomPercent, -1), m_view);
        break;
    case PageAction::ZoomReset:
        setZoomPercent(zoomsteps::actualSize, m_view);
        break;
    }
}

void WebEngineControl::openFindBar() {
    if (!m_findBar) {
        m_findBar = new FindBar(m_view);
        m_workspace->setBar(DashboardWorkspace::Bar::Find, m_findBar);
    }
    m_findBar->open();
}

int WebEngineControl::keptZoomPercent() const {
    bool isNumber = false;
    const int kept = m_profiles.preference(storageKey(), zoomPreference).toInt(&isNumber);
    // A damaged setting is no reason to show every page at the smallest level.
    return isNumber ? zoomsteps::bounded(kept) : zoomsteps::actualSize;
}

void WebEngineControl::followZoom(DashboardView* view) {
    view->page()->setZoomFactor(m_zoomPercent / 100.0);
    connect(view, &DashboardView::zoomWheel, this, [this, view](int steps) {
        if (!notReady())
            setZoomPercent(zoomsteps::stepped(m_zoomPercent, steps), view);
    });
}

// One level for all of the control's pages, as the merchant's profile keeps it.
void WebEngineControl::setZoomPercent(int percent, QWidget* shownOver) {
    if (percent == m_zoomPercent)
        return;
    m_zoomPercent = percent;
    const qreal factor = percent / 100.0;
    m_page->setZoomFactor(factor);
    for (const auto& popup : std::as_const(m_popups))
        if (popup)
            popup->page()->setZoomFactor(factor);
    m_profiles.setPreference(storageKey(), zoomPreference, percent);
    ZoomIndicator::flash(shownOver, percent);
}

void WebEngineControl::clearCookiesAndStorage() {
    m_profiles.clearCookiesAndStorage(storageKey());
}

QCoro::Task<> WebEngineControl::dispose() {
    if (m_disposed)
        co_return;
    m_disposed = true;
    m_initialized = false;
    m_rendererReload->stop();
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
    m_rendererReload->stop();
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

// The warm-up's entry point (EngineWarmUp): the engine starts its browser side with the
// first profile it makes (its threads, the GPU thread and its use of the shared context).
// The default profile keeps nothing on disk and loads no page, so no renderer starts.
extern "C" Q_DECL_EXPORT void md_prepareWebEngine() {
    QWebEngineProfile::defaultProfile();
    WebProfiles::standard();
}

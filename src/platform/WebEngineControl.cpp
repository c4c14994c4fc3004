#include "WebEngineControl.h"

#include "Diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// One profile per data folder for the whole process: two on one folder would fight over
// its files, and a profile must outlive every page made on it. Children of the
// application object, they go after the last page at exit.
QWebEngineProfile* sharedProfile(const QString& folder) {
    static QHash<QString, QPointer<QWebEngineProfile>> profiles;
    auto& profile = profiles[QDir(folder).absolutePath()];
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("web"), QCoreApplication::instance());
        profile->setPersistentStoragePath(folder);
        profile->setCachePath(QDir(folder).filePath(QStringLiteral("cache")));
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        // The engine never asks the permission hook about reading the clipboard; with these
        // off, a page's read is refused.
        auto* settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    }
    return profile;
}

QString hostOf(const QUrl& url) {
    return url.host().isEmpty() ? url.scheme() : url.host();
}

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

WebEngineControl::WebEngineControl(QString dataFolder, QObject* parent)
    : WebControl(parent)
    , m_dataFolder(std::move(dataFolder)) {
    // Pages left at exit would outlive their profile; the event loop is gone by then, so
    // they go now, synchronously.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WebEngineControl::releaseNow);
}

WebEngineControl::~WebEngineControl() {
    if (!m_disposed)
        releaseNow();
}

QString WebEngineControl::defaultDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("web"));
}

QWidget* WebEngineControl::view() const {
    return m_disposed ? nullptr : m_view.data();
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
    if (!QDir().mkpath(m_dataFolder))
        co_return WebControlError{
            QStringLiteral("WebDataFolderUnavailable"),
            QStringLiteral("Cannot create the folder for web data: %1").arg(m_dataFolder)};

    m_profile = sharedProfile(m_dataFolder);
    // The page has no parent: it goes by deleteLater in dispose(), never while one of its
    // own signals is being delivered.
    m_page = new QWebEnginePage(m_profile);
    m_page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    guardPage(m_page);
    followMainPage(m_page);

    m_view = new QWebEngineView;
    m_view->setPage(m_page);
    m_initialized = true;
    co_return std::nullopt;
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

// What every page of ours gets, the dashboard's and its pop-ups' alike.
void WebEngineControl::guardPage(QWebEnginePage* page) {
    connect(page, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        auto refused = error;
        refused.rejectCertificate();
        diagnosticLine(QStringLiteral("Refused the certificate of %1: %2")
                           .arg(hostOf(error.url()), error.description()));
    });
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this, page](const QUrl& origin, QWebEnginePage::Feature feature) {
                answerPermissionRequest(page, origin, feature);
            });
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this, page](QWebEngineNewWindowRequest& request) {
                switch (m_popupPolicy) {
                case OpenInNewWindow:
                    openPopup(request);
                    break;
                case OpenInSameWindow:
                    page->load(request.requestedUrl());
                    break;
                default:
                    break; // Unanswered, the request is dropped and the page's window.open() yields null.
                }
            });
}

void WebEngineControl::answerPermissionRequest(QWebEnginePage* page, const QUrl& origin, int feature) {
    const auto qtFeature = static_cast<QWebEnginePage::Feature>(feature);
    QList<PermissionKind> kinds;
    switch (qtFeature) {
    case QWebEnginePage::Notifications:
        kinds = {PermissionKind::Notifications};
        break;
    case QWebEnginePage::Geolocation:
        kinds = {PermissionKind::Geolocation};
        break;
    case QWebEnginePage::MediaAudioCapture:
        kinds = {PermissionKind::Microphone};
        break;
    case QWebEnginePage::MediaVideoCapture:
        kinds = {PermissionKind::Camera};
        break;
    case QWebEnginePage::MediaAudioVideoCapture:
        kinds = {PermissionKind::Microphone, PermissionKind::Camera};
        break;
    default:
        kinds = {PermissionKind::Unspecified};
        break;
    }

    // The engine does not tell whether the user asked; a request counts as not user-initiated.
    // Both halves of a combined microphone and camera request must be allowed.
    auto decision = PermissionDecision::Allow;
    for (const auto kind : kinds) {
        const auto answer = decidePermission(origin.toString(), kind, false);
        if (answer == PermissionDecision::Deny)
            decision = PermissionDecision::Deny;
        else if (answer == PermissionDecision::NoDecision && decision == PermissionDecision::Allow)
            decision = PermissionDecision::NoDecision;
    }

    // Left unanswered, a request stays pending for as long as the page lives: the page's
    // geolocation callback never runs and its Notification.requestPermission() never
    // settles. We have no prompt of our own, so no decision is a refusal.
    page->setFeaturePermission(origin, qtFeature,
                               decision == PermissionDecision::Allow
                                   ? QWebEnginePage::PermissionGrantedByUser
                                   : QWebEnginePage::PermissionDeniedByUser);
}

void WebEngineControl::openPopup(QWebEngineNewWindowRequest& request) {
    auto* window = new QWebEngineView;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A child of its window, the page goes when the window is closed.
    auto* page = new QWebEnginePage(m_profile, window);
    guardPage(page);
    window->setPage(page);
    connect(page, &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
    connect(page, &QWebEnginePage::titleChanged, window, &QWidget::setWindowTitle);
    connect(window, &QObject::destroyed, this, [this] {
        if (m_view) {
            m_view->window()->raise();
            m_view->window()->activateWindow();
        }
    });
    const QRect geometry = request.requestedGeometry();
    window->resize(geometry.isValid() && !geometry.isEmpty() ? geometry.size() : QSize(1024, 768));
    request.openIn(page);
    m_popups.removeAll(nullptr);
    m_popups.append(window);
    window->show();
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
    if (m_view)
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
    delete m_view.data();
    delete m_page.data();
}

// The entry point where the control is a library loaded at run time (see WebControl::create).
extern "C" Q_DECL_EXPORT WebControl* md_createWebEngineControl() {
    return new WebEngineControl(WebEngineControl::defaultDataFolder());
}

#include "WebEngineControl.h"

#include "browser/DashboardPage.h"
#include "browser/DashboardWorkspace.h"
#include "browser/PageRecovery.h"
#include "browser/PageZoom.h"
#include "browser/PopupWindows.h"
#include "browser/SiteAuthentication.h"
#include "browser/WebProfiles.h"
#include "browser/downloads/DownloadJob.h"
#include "browser/downloads/DownloadsStrip.h"
#include "browser/pagetools/FindBar.h"
#include "browser/pagetools/PagePrinter.h"
#include "browser/printing/PrintNotice.h"
#include "browser/printing/ReceiptPapers.h"
#include "browser/printing/ReceiptQueue.h"
#include "core/Diagnostics.h"
#include "core/platform/WebDataLocation.h"
#include "webcontrol/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <utility>

namespace {

const QString notificationsPreference = QStringLiteral("notifications");

} // namespace

WebEngineControl::WebEngineControl(WebProfiles& profiles, QObject* parent)
    : WebControl(parent)
    , m_profiles(profiles) {
    // Pages left at exit would outlive their profile; the event loop is gone by then, so
    // they go now, synchronously.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WebEngineControl::releaseNow);
    m_recovery = new PageRecovery(this);
    m_popups = new PopupWindows([this](QWidget* view) { return newPage(view); }, this);
    m_zoom = new PageZoom(profiles, this);
    m_receipts = new ReceiptQueue(profiles, this);
    // Receipts open in pop-ups: their window.print() may go straight to the printer. The
    // dashboard's own page and Ctrl+P always show the preview.
    connect(m_popups, &PopupWindows::opened, this, [this](DashboardView* view) {
        new PagePrinter(view, PagePrinter::ScriptPrints::LeftToOthers);
        connect(view, &QWebEngineView::printRequested, m_receipts,
                [this, view = QPointer<DashboardView>(view)] {
                    if (view)
                        m_receipts->printFromPopup(view);
                });
        m_zoom->follow(view);
    });
    connect(m_receipts, &ReceiptQueue::printed, this, [this](const QString& printer) {
        PrintNotice::show(m_view, QStringLiteral("Printed on %1").arg(printer));
    });
    connect(m_receipts, &ReceiptQueue::failed, this,
            [this](const QString& reason) { PrintNotice::show(m_view, reason, true); });
    connect(m_popups, &PopupWindows::closed, this, [this] {
        if (m_view) {
            m_view->window()->raise();
            m_view->window()->activateWindow();
        }
    });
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
    // The page's transparent parts show the workspace's background. The engine is never given
    // a translucent background: with one, it stacks its widget on top of the window's others
    // and blends it, a change that Qt's widget compositor takes up only at the widget's next
    // resize or show. Until then the screen's background was drawn over the page, and about
    // one new dashboard in five stayed white.
    m_page->setBackgroundColor(DashboardWorkspace::background);
    followMainPage(m_page);

    m_view = new DashboardView;
    m_view->setAccessibleName(QStringLiteral("Dashboard"));
    m_view->setPage(m_page);
    m_workspace = new DashboardWorkspace(m_view);
    m_printer = new PagePrinter(m_view);
    m_recovery->follow(m_page, m_workspace);
    m_zoom->keepFor(storageKey());
    m_zoom->follow(m_view);
    m_receipts->keepFor(storageKey());
    m_initialized = true;
    co_return std::nullopt;
}

// A page of the dashboard's or of one of its pop-ups, counted as a window of the profile
// for as long as it lives.
DashboardPage* WebEngineControl::newPage(QObject* parent) {
    auto* page = new DashboardPage(m_profile, navigationRules(), writesPageConsole(), parent);
    m_profiles.addUser(storageKey(), page);
    SiteAuthentication::follow(page);
    page->setNotificationsSwitch(
        [control = QPointer<WebEngineControl>(this)] { return control && control->notificationsEnabled(); });
    // The key as it is when asked: a provisional profile's changes when it is bound.
    page->setWordList({[control = QPointer<WebEngineControl>(this)](const QString& word) {
                           return control &&
                                  control->m_profiles.hasDictionaryWord(control->storageKey(), word);
                       },
                       [control = QPointer<WebEngineControl>(this)](const QString& word) {
                           if (control)
                               control->m_profiles.addDictionaryWord(control->storageKey(), word);
                       }});
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this, page](QWebEngineNewWindowRequest& request) { onNewWindowRequested(page, request); });
    return page;
}

void WebEngineControl::followMainPage(QWebEnginePage* page) {
    connect(page, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { emit urlChanged(url.toString()); });
    connect(page, &QWebEnginePage::titleChanged, this, &WebEngineControl::titleChanged);
    connect(page, &QWebEnginePage::loadStarted, this,
            [this] { emit loadingStateChanged(LoadingState::Loading); });
    connect(page, &QWebEnginePage::loadFinished, this,
            [this] { emit loadingStateChanged(LoadingState::NavigationCompleted); });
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
        m_popups->open(request);
        return;
    }
}

bool WebEngineControl::isOwnPage(const QWebEnginePage* page) const {
    return page && (page == m_page || m_popups->shows(page));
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

QStringList WebEngineControl::printerNames() const {
    return receiptpapers::printerNames();
}

QList<PaperOption> WebEngineControl::papersOf(const QString& printer) const {
    return receiptpapers::papersOf(printer);
}

PrintingChoice WebEngineControl::printingChoice() const {
    return m_receipts->choice();
}

void WebEngineControl::setPrintingChoice(const PrintingChoice& choice) {
    m_receipts->setChoice(choice);
}

QStringList WebEngineControl::spellingLanguages() const {
    return m_profiles.spellingLanguages(storageKey());
}

void WebEngineControl::setSpellingLanguages(const QStringList& languages) {
    m_profiles.setSpellingLanguages(storageKey(), languages);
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
    // Kept running in the background, the window comes back as it was.
    else if (window->isHidden())
        window->show();
    window->raise();
    window->activateWindow();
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
    if (std::exchange(m_emptyPageInHistory, false)) {
        m_clearingHistory = true;
        connect(
            m_page, &QWebEnginePage::loadFinished, this,
            [this] {
                m_clearingHistory = false;
                if (m_page)
                    m_page->history()->clear();
            },
            Qt::SingleShotConnection);
    }
    m_page->load(address);
    co_return std::nullopt;
}

void WebEngineControl::startPageAhead() {
    if (notReady() || !m_page->url().isEmpty())
        return;
    m_emptyPageInHistory = true;
    m_page->load(QUrl(QStringLiteral("about:blank")));
}

bool WebEngineControl::bindStorageKey(const QString& key) {
    if (notReady() || !webdata::isProvisionalStorageKey(storageKey()) || !m_profiles.adopt(storageKey(), key))
        return false;
    setStorageKey(key);
    m_zoom->keepFor(key);
    m_receipts->keepFor(key);
    return true;
}

void WebEngineControl::reloadIfFailed() {
    if (!notReady() && m_recovery->hasFailedAddress())
        m_recovery->loadAgain();
}

QCoro::Task<std::optional<WebControlError>> WebEngineControl::reload() {
    if (auto error = notReady())
        co_return error;
    m_recovery->loadAgain();
    co_return std::nullopt;
}

void WebEngineControl::trigger(PageAction action) {
    if (notReady())
        return;
    switch (action) {
    case PageAction::Back:
        if (!m_clearingHistory)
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
        m_zoom->step(1, m_view);
        break;
    case PageAction::ZoomOut:
        m_zoom->step(-1, m_view);
        break;
    case PageAction::ZoomReset:
        m_zoom->reset(m_view);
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

void WebEngineControl::clearCookiesAndStorage() {
    m_profiles.clearCookiesAndStorage(storageKey());
}

QCoro::Task<> WebEngineControl::dispose() {
    if (m_disposed)
        co_return;
    m_disposed = true;
    m_initialized = false;
    m_recovery->stop();
    m_zoom->stop();
    // Pages go before their profile and not while one of their signals is being
    // delivered, which is where a screen may well call this from.
    m_popups->closeLater();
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
    m_receipts->clear();
    m_recovery->stop();
    m_zoom->stop();
    m_disposed = true;
    m_initialized = false;
    m_popups->closeNow();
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

/*
 * Turns the failures a page signals into notices over it, and brings the page back by timer or by
 * the notice's button. A renderer's end and a failed load arrive as separate signals, so the first
 * leaves a flag that keeps the second from replacing its notice. A refused certificate's reason is
 * likewise kept until the failed load that uses it. Both retry paths meet in loadAgain(), which
 * picks the address from the state the handlers left; a load that succeeds clears the failed
 * address, the reasons and the notice.
 */
#include "PageRecovery.h"

#include "browser/DashboardPage.h"
#include "browser/DashboardWorkspace.h"
#include "browser/PageNotice.h"
#include "browser/SiteAuthentication.h"
#include "core/Diagnostics.h"

#include <QWebEngineLoadingInfo>

QString rendererEndText(QWebEnginePage::RenderProcessTerminationStatus status) {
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
    // Reached only by a value outside the enumeration; with no default case above, a compiler can
    // warn when a status is added.
    return QStringLiteral("ended");
}

PageRecovery::PageRecovery(QObject* parent)
    : QObject(parent) {
    m_rendererReload.setSingleShot(true);
    m_rendererReload.setInterval(rendererReloadDelay);
    connect(&m_rendererReload, &QTimer::timeout, this, &PageRecovery::loadAgain);
}

// Connections to an earlier page are not dropped here; stop() does that.
void PageRecovery::follow(DashboardPage* page, DashboardWorkspace* workspace) {
    m_page = page;
    m_workspace = workspace;
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &PageRecovery::onRendererEnded);
    connect(page, &QWebEnginePage::loadingChanged, this, &PageRecovery::onLoadingChanged);
    connect(page, &DashboardPage::certificateRefused, this,
            [this](const QUrl& url, const QString& description) {
                // Keyed by the bare host, as onLoadingChanged() looks it up; a later refusal for
                // the same host replaces the earlier reason.
                m_refusedCertificates.insert(url.host(), description);
            });
}

// The workspace is kept, so a notice already laid stays where it is; its button then does nothing,
// because loadAgain() returns without a page.
void PageRecovery::stop() {
    m_rendererReload.stop();
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    m_page = nullptr;
}

PageNotice* PageRecovery::notice() const {
    // The cast gives null for a notice of another type, so callers see and remove only a
    // PageNotice.
    return m_workspace ? qobject_cast<PageNotice*>(m_workspace->notice()) : nullptr;
}

void PageRecovery::onRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    // The engine ends a load under way as failed and leaves the page blank; a reload starts a
    // new renderer.
    m_rendererGone = true;
    const auto now = std::chrono::steady_clock::now();
    // Ends older than the span are dropped before counting. Ends at 0, 20 and 50 seconds make
    // three at the last one, which gives up; with ends at 0, 40 and 70 seconds the first is
    // dropped at 70, two remain and the page is reloaded. The steady clock keeps changes to the
    // system's time out of this.
    m_rendererEnds.removeIf([now](auto end) { return now - end > rendererEndSpan; });
    m_rendererEnds.append(now);
    const bool givingUp = m_rendererEnds.size() >= rendererEndsBeforeGivingUp;
    // The address is left out: a profile's link code is part of it.
    diagnosticLine(QStringLiteral("The page's renderer %1 (exit code %2); %3")
                       .arg(rendererEndText(status))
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
    // Starting a timer that is already running restarts its delay, so two ends close together lead
    // to one reload.
    if (givingUp)
        m_rendererReload.stop();
    else
        m_rendererReload.start();
}

void PageRecovery::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // From here on a failure belongs to the new load and deserves its own notice.
        m_rendererGone = false;
        // Any load, the merchant's Back among them, supersedes the automatic reload due; left
        // to run, it would reload the page that ended over the one they went to.
        m_rendererReload.stop();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // Left set, the address would send a later loadAgain() back to a page that has since been
        // replaced.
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
    // Set only after the checks above, so an aborted load does not change which address is tried
    // again.
    m_failedUrl = info.url();
    diagnosticLine(QStringLiteral("The page %1 could not be loaded (error %2)")
                       .arg(addressForDiagnostics(info.url()))
                       .arg(info.errorCode()));
    PageNotice* notice = nullptr;
    // Null when nothing was attached to the page, or when the page has gone; hence the check
    // before its use below.
    const auto* authentication = SiteAuthentication::of(m_page);
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
        const auto host = info.url().host();
        // The reason kept from the refusal goes first, the engine's own error text second. It
        // becomes a sentence of its own: "expired" turns into "expired.", while an empty one stays
        // empty and simplified() closes the double space it leaves in the text.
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
        // Besides the two error codes, a failure with any other code gets this text if the site
        // asked for a certificate and went without one, since a plain connection error would hide
        // the cause.
        notice = new PageNotice(PageNotice::Kind::Unreachable,
                                QStringLiteral("The dashboard could not be opened."),
                                QStringLiteral("%1 asks for a certificate that identifies you, and none was "
                                               "given: this computer offers none, or none was chosen.")
                                    .arg(info.url().host()),
                                QStringLiteral("Try again"));
    } else {
        // Codes without a sentence of their own get a general one from unreachableReason().
        notice = new PageNotice(PageNotice::Kind::Unreachable,
                                QStringLiteral("The dashboard could not be reached."),
                                unreachableReason(info.errorCode()), QStringLiteral("Try again"));
    }
    showNotice(notice);
}

// Takes over the notice, which has no parent yet: it goes to the workspace, or is deleted here if
// the workspace has gone.
void PageRecovery::showNotice(PageNotice* notice) {
    if (!m_workspace) {
        delete notice;
        return;
    }
    connect(notice, &PageNotice::buttonPressed, this, &PageRecovery::loadAgain);
    m_workspace->setNotice(notice);
}

// The failed address comes first because the page's own address may still be that of the page
// before it. It is not cleared here, so the button can try it again until a load succeeds.
// Stopping the timer keeps a press during the delay from being followed by a second, automatic
// reload.
void PageRecovery::loadAgain() {
    m_rendererReload.stop();
    if (!m_page)
        return;
    if (m_failedUrl.isValid())
        m_page->load(m_failedUrl);
    // A refused navigation may have left the page where it may not be: back to the dashboard.
    else if (!m_page->isAllowedAddress(m_page->url()) && m_page->lastAllowedUrl().isValid())
        m_page->load(m_page->lastAllowedUrl());
    else
        m_page->triggerAction(QWebEnginePage::Reload);
}

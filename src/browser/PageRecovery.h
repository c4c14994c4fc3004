#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <chrono>

class DashboardPage;
class DashboardWorkspace;
class PageNotice;
class QWebEngineLoadingInfo;

// Brings the dashboard's page back when it fails: a notice over the page says why (its
// renderer ended, its address could not be loaded, a certificate was refused) and its button
// loads the page again; a page whose renderer ended is reloaded on its own, a few times.
class PageRecovery : public QObject {
    Q_OBJECT
public:
    // A page whose renderer ended is reloaded after this delay, unless it has ended this
    // many times within the span; then only its notice's Reload brings it back.
    static constexpr std::chrono::milliseconds rendererReloadDelay{1000};
    static constexpr std::chrono::milliseconds rendererEndSpan{60000};
    static constexpr int rendererEndsBeforeGivingUp = 3;

    explicit PageRecovery(QObject* parent = nullptr);

    // Follows the page, and lays its notices over it in the workspace.
    void follow(DashboardPage* page, DashboardWorkspace* workspace);
    // Lets the page go: no notice and no reload any more.
    void stop();

    // The notice laid over the page, if one is shown.
    PageNotice* notice() const;
    // The last load failed; loadAgain() tries its address again.
    bool hasFailedAddress() const { return m_failedUrl.isValid(); }
    // Brings the page back: the address that failed to load, or the page the renderer left.
    void loadAgain();

private:
    void onRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void showNotice(PageNotice* notice);

    QPointer<DashboardPage> m_page;
    QPointer<DashboardWorkspace> m_workspace;
    // Never from within the termination signal, and one at a time however often it ends.
    QTimer m_rendererReload;
    QList<std::chrono::steady_clock::time_point> m_rendererEnds;
    bool m_rendererGone = false;
    QUrl m_failedUrl;
    // The reasons of the certificates refused on the way, by host.
    QHash<QString, QString> m_refusedCertificates;
};

// How a renderer's end is said in a diagnostic line ("crashed").
QString rendererEndText(QWebEnginePage::RenderProcessTerminationStatus status);

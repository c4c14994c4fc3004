#include "PopupWindows.h"

#include "browser/DashboardPage.h"
#include "browser/DashboardWorkspace.h"
#include "browser/PageRecovery.h"
#include "core/Diagnostics.h"

#include <QWebEngineNewWindowRequest>

PopupWindows::PopupWindows(PageMaker makePage, QObject* parent)
    : QObject(parent)
    , m_makePage(std::move(makePage)) {}

void PopupWindows::open(QWebEngineNewWindowRequest& request) {
    m_windows.removeAll(nullptr);
    if (m_windows.size() >= limit) {
        diagnosticLine(QStringLiteral("Refused a window: %1 are open already").arg(limit));
        return;
    }
    auto* view = new DashboardView;
    auto* window = new DashboardWorkspace(view);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A child of its window's view, the page goes when the window is closed, and with it the
    // window's hold on the profile.
    auto* page = m_makePage(view);
    view->setPage(page);
    connect(page, &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
    // A pop-up is a receipt or a form of the moment: one whose renderer ends just closes,
    // after the engine's signal has returned.
    connect(page, &QWebEnginePage::renderProcessTerminated, window,
            [window](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                diagnosticLine(QStringLiteral("A pop-up's renderer %1 (exit code %2); its window closes")
                                   .arg(rendererEndText(status))
                                   .arg(exitCode));
                QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
            });
    const auto retitle = [window, page] {
        window->setWindowTitle(popupWindowTitle(page->title(), page->url()));
    };
    connect(page, &QWebEnginePage::titleChanged, window, retitle);
    connect(page, &QWebEnginePage::urlChanged, window, retitle);
    connect(window, &QObject::destroyed, this, &PopupWindows::closed);
    const QRect geometry = request.requestedGeometry();
    window->resize(geometry.isValid() && !geometry.isEmpty() ? geometry.size() : QSize(1024, 768));
    request.openIn(page);
    // The page the request brings replaces the one the window had: what follows the window
    // takes it up from here.
    emit opened(view);
    retitle();
    m_windows.append(window);
    window->show();
}

QList<DashboardWorkspace*> PopupWindows::windows() const {
    QList<DashboardWorkspace*> open;
    for (const auto& window : m_windows)
        if (window)
            open.append(window);
    return open;
}

bool PopupWindows::shows(const QWebEnginePage* page) const {
    for (const auto& window : m_windows)
        if (window && window->view() && window->view()->page() == page)
            return true;
    return false;
}

void PopupWindows::closeLater() {
    for (const auto& window : std::as_const(m_windows))
        if (window)
            window->deleteLater();
    m_windows.clear();
}

void PopupWindows::closeNow() {
    const auto windows = std::exchange(m_windows, {});
    for (const auto& window : windows)
        delete window.data();
}

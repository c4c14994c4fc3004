/*
 * Drives the real browser control for a test, turning its coroutines into blocking calls. start()
 * replaces any earlier control together with its signal recorder, loadAndWait() and page() work on
 * what it made, and stop() ends both.
 */
#include "BrowserFixture.h"

#include <QCoroTask>
#include <QTest>
#include <QWebEngineView>

namespace testsupport {

bool BrowserFixture::start(QSize viewSize) {
    stop();
    m_control = std::make_unique<WebEngineControl>(dataFolder.path());
    m_states = std::make_unique<QSignalSpy>(m_control.get(), &WebControl::loadingStateChanged);
    // initialize() yields an error or nothing, so a value here means failure.
    if (QCoro::waitFor(m_control->initialize()) || !m_control->view())
        return false;
    m_control->view()->resize(viewSize);
    m_control->view()->show();
    return QTest::qWaitForWindowExposed(m_control->view());
}

void BrowserFixture::stop() {
    if (!m_control)
        return;
    // A test may have disposed of it already.
    if (m_control->isInitialized())
        QCoro::waitFor(m_control->dispose());
    m_states.reset();
    m_control.reset();
}

bool BrowserFixture::loadAndWait(const QString& url, int timeout) {
    if (!m_control)
        return false;
    // Drops the states of earlier loads; an old NavigationCompleted would end the wait below at
    // once.
    m_states->clear();
    if (QCoro::waitFor(m_control->loadUrl(url)))
        return false;
    return QTest::qWaitFor(
        [&] {
            return !m_states->isEmpty() && m_states->last().first().value<WebControl::LoadingState>() ==
                                               WebControl::LoadingState::NavigationCompleted;
        },
        timeout);
}

QWebEnginePage* BrowserFixture::page() const {
    // The control's view holds the web view among its bars and notices.
    auto* workspace = m_control ? m_control->view() : nullptr;
    // The view may be the web view itself or, failing that, contain one.
    auto* view = qobject_cast<QWebEngineView*>(workspace);
    if (!view && workspace)
        view = workspace->findChild<QWebEngineView*>();
    return view ? view->page() : nullptr;
}

} // namespace testsupport

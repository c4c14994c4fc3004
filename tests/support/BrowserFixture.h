#pragma once

#include "browser/WebEngineControl.h"

#include <QSignalSpy>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QWebEnginePage;

namespace testsupport {

// The real browser control of a test: over a data folder of its own, initialised, its view
// shown as a window, and its loading states recorded.
class BrowserFixture {
public:
    // A new control (the one before, if any, disposed of first). False when the engine does
    // not start or the view does not show.
    bool start(QSize viewSize = QSize(900, 600));
    // Disposes of the control, if any, and lets it go.
    void stop();
    // Asks for url and waits until the page has loaded: false when the control refuses the
    // address or the page does not load in time.
    bool loadAndWait(const QString& url, int timeout = 10000);

    WebEngineControl* control() const { return m_control.get(); }
    bool isStarted() const { return m_control && m_control->isInitialized(); }
    // The page in the control's view, as the engine has it.
    QWebEnginePage* page() const;
    // The loading states the control has reported since it was made (clear it at will).
    QSignalSpy& states() const { return *m_states; }

    QTemporaryDir dataFolder;

private:
    std::unique_ptr<WebEngineControl> m_control;
    std::unique_ptr<QSignalSpy> m_states;
};

} // namespace testsupport

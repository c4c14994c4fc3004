/*
 * Moves one state forward: Off, Running, then Prepared or Failed. start() loads the library, a
 * timer that input restarts then waits for a quiet span, and prepare() sets the state and emits
 * finished. Work given to whenPrepared before that waits for the signal; later work goes by the
 * state alone.
 */
#include "EngineWarmUp.h"

#include "ui/platform/AfterFirstFrame.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineProcess.h"
#include "webcontrol/WebControl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibrary>
#include <QThread>

EngineWarmUp& EngineWarmUp::instance() {
    static auto* warmUp = new EngineWarmUp;
    return *warmUp;
}

void EngineWarmUp::start() {
    if (m_state != State::Off)
        return;
    m_state = State::Running;
    loadLibrary();
}

void EngineWarmUp::whenPrepared(QObject* context, std::function<void()> work) {
    switch (m_state) {
    case State::Prepared:
        runWhenIdle(context, std::move(work));
        break;
    case State::Off:
    case State::Running:
        // With context as the receiver, Qt drops the connection when context is destroyed, so the
        // lambda never sees a dead pointer.
        connect(
            this, &EngineWarmUp::finished, context,
            [context, work = std::move(work)](bool prepared) {
                if (prepared)
                    runWhenIdle(context, work);
            },
            Qt::SingleShotConnection);
        break;
    case State::Failed:
        break;
    }
}

bool EngineWarmUp::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        // Starting a running timer begins its span again: a press 1400 ms in puts the start-up off
        // by another full 1500 ms.
        m_quiet.start();
        break;
    default:
        break;
    }
    return false;
}

void EngineWarmUp::loadLibrary() {
    followAssistiveTechnology();
#ifdef MD_WEBENGINE_LOADED_LATE
    createSharedContext();
    // Mapping and relocating the engine's libraries needs no UI thread. They stay loaded, so
    // WebControl's own load later only resolves; a failure here is met again, with its
    // reason, by that load.
    auto* loader = QThread::create([] { QLibrary(BrowserEngine::libraryPath()).load(); });
    // The signal comes from the loader's thread, but the receiver lives elsewhere, so Qt queues
    // the call to the receiver's thread, where m_quiet may be started.
    connect(loader, &QThread::finished, this, &EngineWarmUp::waitForQuiet);
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    loader->start(QThread::LowestPriority);
#else
    waitForQuiet();
#endif
}

void EngineWarmUp::waitForQuiet() {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietSpan);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        // Removed first: a later press would restart the timer, and its timeout would run
        // prepare() a second time.
        qApp->removeEventFilter(this);
        runWhenIdle(this, [this] { prepare(); });
    });
    qApp->installEventFilter(this);
    m_quiet.start();
}

void EngineWarmUp::prepare() {
    const auto failure = BrowserEngine::prepare();
    // Set before the signal, so that a slot calling whenPrepared or state() already meets the
    // outcome.
    m_state = failure ? State::Failed : State::Prepared;
    emit finished(!failure);
}

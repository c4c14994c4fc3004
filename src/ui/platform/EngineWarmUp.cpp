#include "EngineWarmUp.h"

#include "ui/platform/AfterFirstFrame.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineProcess.h"
#include "webcontrol/WebControl.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QLibrary>
#include <QThread>
#include <QWidget>

EngineWarmUp& EngineWarmUp::instance() {
    static auto* warmUp = new EngineWarmUp;
    return *warmUp;
}

void EngineWarmUp::setEnabled(bool enabled) {
    if (enabled && m_state == State::Off)
        m_state = State::Waiting;
    else if (!enabled && m_state == State::Waiting)
        m_state = State::Off;
}

void EngineWarmUp::afterFirstFrame(QWidget* screen) {
    const bool announce = !m_announced;
    const bool warm = m_state == State::Waiting && !m_asked;
    if (!announce && !warm)
        return;
    m_announced = true;
    m_asked = m_asked || warm;
    runAfterFirstFrame(screen, [this, announce, warm] {
        whenIdle([this, announce, warm] {
            if (announce)
                emit firstScreenSettled();
            if (warm && m_state == State::Waiting) {
                m_state = State::Running;
                loadLibrary();
            }
        });
    });
}

bool EngineWarmUp::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        m_quiet.start();
        break;
    default:
        break;
    }
    return false;
}

// The next time the event loop is about to wait: the frame under way has been flushed and
// every event that was waiting (input, the reachability check's answers) has been handled.
void EngineWarmUp::whenIdle(std::function<void()> step) {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
        [this, step = std::move(step)] { QMetaObject::invokeMethod(this, step, Qt::QueuedConnection); },
        Qt::SingleShotConnection);
}

void EngineWarmUp::loadLibrary() {
#ifdef MD_WEBENGINE_LOADED_LATE
    createSharedContext();
    // Mapping and relocating the engine's libraries needs no UI thread. They stay loaded, so
    // WebControl's own load later only resolves; a failure here is met again, with its
    // reason, by that load.
    auto* loader = QThread::create([] { QLibrary(BrowserEngine::libraryPath()).load(); });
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
        qApp->removeEventFilter(this);
        whenIdle([this] { prepare(); });
    });
    qApp->installEventFilter(this);
    m_quiet.start();
}

void EngineWarmUp::prepare() {
    const auto failure = BrowserEngine::prepare();
    m_state = failure ? State::Failed : State::Prepared;
    emit finished(!failure);
}

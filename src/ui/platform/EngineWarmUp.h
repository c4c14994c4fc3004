#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

// Starts what every dashboard's browser shares (BrowserEngine::prepare) while the
// merchant reads or types on the first screen, so that Submit or a card click only makes the
// view and loads the page. Once per run: after the first frame of the first screen that asks,
// when the event loop has nothing else to do. The engine's library loads on a thread of low
// priority; only the engine's own start-up runs on the UI thread. Off until enabled (main
// enables it; tests and the benchmark's references leave it off). A failure is silent: the
// dashboard reports it when it opens, as it would have anyway.
class EngineWarmUp : public QObject {
    Q_OBJECT
public:
    enum class State { Off, Waiting, Running, Prepared, Failed };
    Q_ENUM(State)
    static EngineWarmUp& instance();

    void setEnabled(bool enabled);

    // Asks for the warm-up once screen has drawn its first frame. Only the first screen that
    // asks counts. When off, only firstScreenSettled() follows.
    void afterFirstFrame(QWidget* screen);

    State state() const { return m_state; }

    // The engine's own start-up holds the UI thread for a moment (some 0.7 s on a busy
    // two-core machine): it waits until the merchant has pressed no key or button for this
    // long, so that it does not come between their keystrokes.
    static constexpr std::chrono::milliseconds quietSpan{1500};

signals:
    // The first screen the merchant uses (login or profiles, or the start-up's no-connection
    // dialog) has drawn its first frame and the event loop is idle, warm-up or not: start-up
    // work that must not delay that frame goes now. The warm-up's own steps follow.
    void firstScreenSettled();
    void finished(bool prepared);

protected:
    // While it waits for a quiet moment: the merchant's presses.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EngineWarmUp() = default;
    void whenIdle(std::function<void()> step);
    void loadLibrary();
    void prepare();
    void waitForQuiet();

    State m_state = State::Off;
    bool m_asked = false;
    bool m_announced = false;
    QTimer m_quiet;
};

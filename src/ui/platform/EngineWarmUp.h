#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Starts what every dashboard's browser shares (BrowserEngine::prepare) while the
// merchant reads or types on the first screen, so that Submit or a card click only makes the
// view and loads the page. Once per run, when started: main starts it once the first screen
// has settled (FirstScreen); tests and the benchmark's references leave it off. The engine's
// library loads on a thread of low priority; only the engine's own start-up runs on the UI
// thread. A failure is silent: the dashboard reports it when it opens, as it would have
// anyway.
class EngineWarmUp : public QObject {
    Q_OBJECT
public:
    enum class State { Off, Running, Prepared, Failed };
    Q_ENUM(State)
    static EngineWarmUp& instance();

    // Starts the warm-up; a second call changes nothing.
    void start();

    State state() const { return m_state; }

    // Runs work once the engine has started, when the event loop is next idle: at once when it
    // has, after the warm-up when it is running or has yet to start. Never when the warm-up
    // failed or is never started, so that what only saves time never starts the engine itself.
    // Dropped when context goes.
    void whenPrepared(QObject* context, std::function<void()> work);

    // The engine's own start-up holds the UI thread for a moment (some 0.7 s on a busy
    // two-core machine): it waits until the merchant has pressed no key or button for this
    // long, so that it does not come between their keystrokes.
    static constexpr std::chrono::milliseconds quietSpan{1500};

signals:
    void finished(bool prepared);

protected:
    // While it waits for a quiet moment: the merchant's presses.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EngineWarmUp() = default;
    void loadLibrary();
    void prepare();
    void waitForQuiet();

    State m_state = State::Off;
    QTimer m_quiet;
};

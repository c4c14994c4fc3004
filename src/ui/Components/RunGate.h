#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractButton;

// Lets one run of a screen's action go at a time. A press that comes while a run goes on
// is ignored, and the buttons bound to the gate look busy (disabled, busy cursor) until it
// ends: a second press during a probe or a request would otherwise run a second sign-in.
class RunGate : public QObject {
    Q_OBJECT
public:
    // Ends its run when it goes out of scope. Move-only.
    class [[nodiscard]] Run {
    public:
        Run(Run&& other) noexcept;
        Run& operator=(Run&& other) noexcept;
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        ~Run();

    private:
        friend class RunGate;
        explicit Run(RunGate* gate);
        void end();
        QPointer<RunGate> m_gate;
    };

    using QObject::QObject;

    bool isRunning() const { return m_running; }
    // A new run, or nothing while one goes on.
    std::optional<Run> tryStart();
    // The button looks busy while a run goes on. It may go before the gate.
    void bind(QAbstractButton* button);

signals:
    void runningChanged(bool running);

private:
    void setRunning(bool running);

    bool m_running = false;
};

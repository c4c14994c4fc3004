/*
 * Guards an action with a flag that tryStart() sets and the returned Run clears when it is
 * destroyed. Bound buttons follow the flag through runningChanged().
 */
#include "RunGate.h"

#include <QAbstractButton>

#include <utility>

RunGate::Run::Run(RunGate* gate)
    : m_gate(gate) {}

RunGate::Run::Run(Run&& other) noexcept
    : m_gate(std::exchange(other.m_gate, nullptr)) {}

RunGate::Run& RunGate::Run::operator=(Run&& other) noexcept {
    if (this != &other) {
        end();
        m_gate = std::exchange(other.m_gate, nullptr);
    }
    return *this;
}

RunGate::Run::~Run() {
    end();
}

void RunGate::Run::end() {
    // Emptying the pointer first makes a run end at most once; a moved-from run, or one whose gate
    // is gone, does nothing.
    if (auto gate = std::exchange(m_gate, nullptr))
        gate->setRunning(false);
}

std::optional<RunGate::Run> RunGate::tryStart() {
    if (m_running)
        return std::nullopt;
    setRunning(true);
    return Run(this);
}

void RunGate::bind(QAbstractButton* button) {
    const auto follow = [button](bool running) {
        button->setEnabled(!running);
        if (running)
            button->setCursor(Qt::BusyCursor);
        else
            button->setCursor(Qt::PointingHandCursor);
    };
    follow(m_running);
    // With the button as context, the connection ends when the button is destroyed.
    connect(this, &RunGate::runningChanged, button, follow);
}

void RunGate::setRunning(bool running) {
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged(running);
}

#pragma once

#include "ui/Components/RunGate.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>

class QTimer;

class NoConnection;
class LottieView;

// check_internet keeps the product's established name on purpose.
class NoConnectionState : public QObject {
    Q_OBJECT
public:
    explicit NoConnectionState(NoConnection* screen);

    // Retry: probes the internet and, once it is back, closes the screen handing back 1.
    // One check at a time: presses while one runs are ignored.
    QCoro::Task<> check_internet();
    RunGate& checking() { return m_checking; }

    // A connection reported by the connectivity monitor runs Retry's check by itself, once
    // the reports have been quiet this long: a network coming up reports several times.
    static constexpr std::chrono::milliseconds reconnectSettling{500};

private:
    void onConnectivityChanged(const QString& kind);

    QPointer<NoConnection> m_screen;
    RunGate m_checking;
    QTimer* m_reconnected = nullptr;
};

// Covers the dashboard while the computer is offline, until a Retry finds the internet.
// Opened with NavigationContol::pushForResult, whose caller receives the integer 1.
class NoConnection : public QWidget {
    Q_OBJECT
public:
    explicit NoConnection(QWidget* parent = nullptr);
    explicit NoConnection(const QString& animationPath, QWidget* parent = nullptr);

    NoConnectionState* state() const { return m_state; }
    LottieView* animation() const { return m_animation; }

private:
    NoConnectionState* m_state;
    LottieView* m_animation;
};

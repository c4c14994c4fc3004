#pragma once

#include "ui/Components/RunGate.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

class Splash;

class SplashState : public QObject {
    Q_OBJECT
public:
    explicit SplashState(Splash* screen);

    // Probes the internet, then routes by the saved Merchant ID. One check at a time: a
    // Retry while one runs is ignored.
    QCoro::Task<> check();
    // The no-internet dialog, whose Retry checks again.
    void alertLogout();

private:
    QPointer<Splash> m_screen;
    RunGate m_checking;
};

// The first screen: the logo alone while it decides where the merchant goes.
class Splash : public QWidget {
    Q_OBJECT
public:
    explicit Splash(QWidget* parent = nullptr);
    SplashState* state() const { return m_state; }

private:
    SplashState* m_state;
};

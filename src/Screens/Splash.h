#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

class Splash;

class SplashState : public QObject {
    Q_OBJECT
public:
    explicit SplashState(Splash* screen);

    // Probes the internet, then routes by the saved Merchant ID.
    QCoro::Task<> check();
    // The no-internet dialog, whose Retry checks again.
    void alertLogout();

private:
    QPointer<Splash> m_screen;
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

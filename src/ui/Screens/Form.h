#pragma once

#include "core/Controllers/ServerReply.h"
#include "ui/Components/RunGate.h"

#include <QCoroTask>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class merchantForm;

// The login screen's state and flows. merchantForm, merchantFormState and their operations
// keep the product's established names on purpose.
class merchantFormState : public QObject {
    Q_OBJECT
public:
    explicit merchantFormState(merchantForm* screen);
    ~merchantFormState() override;

    // The submit handler: probes the internet, checks the four fields, signs in, saves the
    // credentials and opens the next screen chosen by the reply. A press while a
    // submission runs is ignored.
    QCoro::Task<> end();
    // The no-internet dialog; it only closes.
    void alertLogout();

    RunGate& submission() { return m_submission; }

private:
    QCoro::Task<> openNextScreen(const LoginReply& reply);

    QPointer<merchantForm> m_screen;
    RunGate m_submission;
};

// The login screen: the logo on the left, the credential form block on the right.
class merchantForm : public QWidget {
    Q_OBJECT
public:
    explicit merchantForm(QWidget* parent = nullptr);
    merchantFormState* state() const { return m_state; }

private:
    merchantFormState* m_state;
};

// A white panel showing an image centred at its own size, or scaled down to fit, aspect
// kept, when the panel is smaller than the image.
class LogoPanel : public QWidget {
    Q_OBJECT
public:
    explicit LogoPanel(const QPixmap& image, QWidget* parent = nullptr);

    // Where the image is drawn, in the panel's coordinates.
    QRect imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
};

#include "NoConnection.h"

#include "core/AppServices.h"
#include "core/platform/ConnectivityMonitor.h"
#include "theme/Theme.h"
#include "ui/Components/LottieView.h"
#include "ui/Controllers/NavigationContol.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

NoConnection::NoConnection(QWidget* parent)
    : NoConnection(QStringLiteral(":/assets/images/internet.json"), parent) {}

NoConnection::NoConnection(const QString& animationPath, QWidget* parent)
    : QWidget(parent)
    , m_state(new NoConnectionState(this))
    , m_animation(new LottieView(animationPath)) {
    setAccessibleName(QStringLiteral("No Connection"));
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, theme::surface);
    setPalette(palette);

    m_animation->setObjectName(QStringLiteral("animation"));
    m_animation->setAccessibleName(QStringLiteral("No Connection animation"));

    auto* text = new QLabel(QStringLiteral("No Connection"));
    text->setObjectName(QStringLiteral("message"));
    auto font = text->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    text->setFont(font);

    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("retry"));
    retry->setAccessibleName(QStringLiteral("Retry"));
    retry->setFlat(true);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(theme::textButtonStyle());
    m_state->checking().bind(retry);
    // Nothing waits for the check; a press while one runs is ignored.
    connect(retry, &QPushButton::clicked, m_state, [this] { m_state->check_internet(); });

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_animation, 0, Qt::AlignHCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

NoConnectionState::NoConnectionState(NoConnection* screen)
    : QObject(screen)
    , m_screen(screen)
    , m_reconnected(new QTimer(this)) {
    m_reconnected->setSingleShot(true);
    m_reconnected->setInterval(reconnectSettling);
    // A press meanwhile has its own check; this one is then ignored like a second press.
    connect(m_reconnected, &QTimer::timeout, this, [this] { check_internet(); });
    if (auto* connectivity = AppServices::instance().connectivity)
        connectivity->subscribe(this, [this](const QString& kind) { onConnectivityChanged(kind); });
}

void NoConnectionState::onConnectivityChanged(const QString& kind) {
    if (kind == u"none")
        m_reconnected->stop();
    else
        m_reconnected->start();
}

QCoro::Task<> NoConnectionState::check_internet() {
    auto run = m_checking.tryStart();
    if (!run)
        co_return;
    QPointer<NoConnectionState> self(this);
    const bool reachable = co_await AppServices::hasInternet();
    if (!self || !m_screen || !reachable)
        co_return;
    // Pops only the page holding this screen, and only while it is still on the stack, so
    // the answers of earlier Retries that come after the first success close nothing.
    NavigationContol::pop(m_screen, 1);
}

#include "ReachabilityProbe.h"

#include "core/AppServices.h"
#include "core/platform/ProxySettings.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

// One round of attempts. Emits settled() once: true at the first connection, false when
// every attempt has failed or timed out. Outcomes after that are ignored.
class ProbeRound : public QObject {
    Q_OBJECT
public:
    ProbeRound(const QList<ProbeTarget>& targets, std::chrono::milliseconds timeout) {
        // Started from the event loop, so the awaiting coroutine is listening before any
        // attempt can settle the round.
        QMetaObject::invokeMethod(
            this, [this, targets, timeout] { start(targets, timeout); }, Qt::QueuedConnection);
    }

signals:
    void settled(bool reachable);

private:
    void start(QList<ProbeTarget> targets, std::chrono::milliseconds timeout) {
        // Where only the proxy may go out, a connection to it tells the truth about the
        // backend; the direct attempts stay as they are.
        const auto proxy = proxysettings::proxyFor(QUrl(AppServices::instance().settings.apiBaseUrl));
        if (proxy.type() != QNetworkProxy::NoProxy && !proxy.hostName().isEmpty())
            targets.append({proxy.hostName(), proxy.port()});
        m_pending = static_cast<int>(targets.size());
        if (m_pending == 0)
            settle(false);
        for (const auto& target : targets)
            attempt(target, timeout);
    }

    void attempt(const ProbeTarget& target, std::chrono::milliseconds timeout) {
        auto* socket = new QTcpSocket(this);
        // Straight to the target: the system's proxy would be a second way round.
        socket->setProxy(QNetworkProxy::NoProxy);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(socket, &QTcpSocket::connected, this, [this, socket] {
            // Nothing is sent: the connection itself is the answer.
            socket->abort();
            settle(true);
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { attemptFailed(socket); });
        connect(timer, &QTimer::timeout, this, [this, socket] { attemptFailed(socket); });
        timer->start(timeout);
        socket->connectToHost(target.host, target.port);
    }

    void attemptFailed(QTcpSocket* socket) {
        if (socket->property("failed").toBool())
            return;
        socket->setProperty("failed", true);
        socket->abort();
        if (--m_pending == 0)
            settle(false);
    }

    void settle(bool reachable) {
        if (m_settled)
            return;
        m_settled = true;
        emit settled(reachable);
    }

    int m_pending = 0;
    bool m_settled = false;
};

} // namespace

ReachabilityProbe::ReachabilityProbe(QList<ProbeTarget> targets, QObject* parent)
    : QObject(parent)
    , m_targets(std::move(targets)) {}

QCoro::Task<bool> ReachabilityProbe::hasInternet() {
    // The round outlives nothing but this call: its late sockets close with it.
    std::unique_ptr<ProbeRound, void (*)(ProbeRound*)> round(new ProbeRound(m_targets, m_connectTimeout),
                                                             [](ProbeRound* r) { r->deleteLater(); });
    const auto result = co_await qCoro(round.get(), &ProbeRound::settled);
    co_return result;
}

#include "ReachabilityProbe.moc"

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    HeaderList headers; // in the order sent, names as sent
    QByteArray body;
    int connection = 0; // which accepted connection carried it, from 1

    std::optional<QByteArray> header(QByteArrayView name) const;
    QList<QByteArray> headerNames() const; // lower case
};

// A loopback HTTP/1.1 server, plain or over TLS, that answers each request with raw bytes
// from its handler and keeps connections open between requests as a real one would.
class HttpTestServer : public QObject {
    Q_OBJECT
public:
    enum class Tls { None, TrustedCertificate, SelfSignedCertificate };
    // The raw response; an empty one leaves the request unanswered.
    using Handler = std::function<QByteArray(const RecordedRequest&)>;
    // What becomes of the connection once a response is sent (at once when it is empty).
    enum class Ending { KeepOpen, Close, Reset };

    // Any loopback address will do; the trusted certificate names only 127.0.0.1 and localhost.
    // Port 0 takes a free one; a given port brings back a server that was stopped.
    explicit HttpTestServer(Tls tls = Tls::None, const QHostAddress& address = QHostAddress::LocalHost,
                            quint16 port = 0);
    ~HttpTestServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Sends each response one byte per interval.
    void setTrickle(std::chrono::milliseconds interval) { m_trickle = interval; }
    // Holds each response back this long before sending it.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // After each response, sends these bytes again and again, one piece a millisecond for as
    // long as the client takes them: an endless body, at the pace of a fast network rather
    // than of loopback.
    void setEndlessTail(QByteArray piece) { m_endlessTail = std::move(piece); }
    void setEnding(Ending ending) { m_ending = ending; }
    // Keeps every response back from now on until release, which sends them in order: a
    // reply that must come after some event of the test's, whatever the machine's pace.
    void hold() { m_holding = true; }
    void release();

    QString baseUrl() const;
    QString url(const QString& path) const { return baseUrl() + path; }
    quint16 port() const;

    QList<RecordedRequest> requests;
    int connections = 0;

    static QByteArray response(int status, const QByteArray& body,
                               const std::optional<QByteArray>& contentType = QByteArray("application/json"),
                               const HeaderList& extraHeaders = {});
    static QByteArray redirect(int status, const QString& location, const HeaderList& extraHeaders = {});

private:
    void accept();
    void serve(QTcpSocket* socket, int connection);
    void send(QTcpSocket* socket, const QByteArray& bytes);
    void sendNow(QTcpSocket* socket, const QByteArray& bytes);
    void sendEndlessTail(QTcpSocket* socket);
    void end(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    Handler m_handler;
    std::chrono::milliseconds m_trickle{0};
    std::chrono::milliseconds m_delay{0};
    QByteArray m_endlessTail;
    Ending m_ending = Ending::KeepOpen;
    bool m_holding = false;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
};

// The certificate authority that issued the trusted test certificate.
QList<QSslCertificate> testCertificateAuthority();

// A loopback URL on which nothing listens.
QString unreachableUrl(const QString& path = {});

} // namespace testsupport

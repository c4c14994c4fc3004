/*
 * Runs on the event loop of its thread and turns the bytes of each connection into
 * RecordedRequests. A complete request is recorded and given to the handler, whose reply passes
 * through send(), where it may be held or delayed, and sendNow(), which writes it whole, byte by
 * byte or with an endless tail. end() then settles the fate of the connection. Hold, delay,
 * trickle, tail and ending are settings of the whole server, read when a reply reaches that stage,
 * so a change also affects connections already open.
 */
#include "HttpTestServer.h"

#include "TestSupport.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <sys/socket.h>

namespace testsupport {

namespace {

// A missing fixture ends the whole test program, since no TLS test could give a meaningful result
// without it.
QByteArray readFixture(const QString& name) {
    QFile file(QStringLiteral(MD_TEST_DATA_DIR "/tls/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 418:
        return "I'm a teapot";
    case 429:
        return "Too Many Requests";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // The phrase is only for show, as clients go by the number: 502 is sent as "502 Status".
    default:
        return "Status";
    }
}

} // namespace

// Names match whatever their case, and of several headers with the same name the first one sent
// counts.
std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const {
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& header : headers)
        names.append(header.first.toLower());
    return names;
}

HttpTestServer::HttpTestServer(Tls tls, const QHostAddress& address, quint16 port)
    : m_tls(tls != Tls::None) {
    if (m_tls) {
        auto server = std::make_unique<QSslServer>();
        auto configuration = QSslConfiguration::defaultConfiguration();
        // Both certificates are used with the one private key in server.key, so replacing that key
        // means reissuing both.
        const auto certificate = readFixture(
            tls == Tls::TrustedCertificate ? QStringLiteral("server.pem") : QStringLiteral("selfsigned.pem"));
        configuration.setLocalCertificate(QSslCertificate(certificate, QSsl::Pem));
        configuration.setPrivateKey(QSslKey(readFixture(QStringLiteral("server.key")), QSsl::Ec, QSsl::Pem));
        // Concerns the client's side only: no certificate is asked of it. The client still checks
        // the server's as it sees fit.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Emitted when a connection has been queued, which for the TLS server is after the handshake,
    // so accept() receives sockets ready for plain reads and writes.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpTestServer::accept);
    m_server->listen(address, port);
}

HttpTestServer::~HttpTestServer() = default;

quint16 HttpTestServer::port() const {
    return m_server->serverPort();
}

QString HttpTestServer::baseUrl() const {
    return QStringLiteral("%1://%2:%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), m_server->serverAddress().toString())
        .arg(port());
}

void HttpTestServer::accept() {
    // Takes all that are queued, as several connections may be waiting by the time the slot runs.
    // The counter is raised first, so the first connection is number 1.
    while (auto* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        serve(socket, ++connections);
    }
}

void HttpTestServer::serve(QTcpSocket* socket, int connection) {
    // Shared because connect() stores a copy of the lambda while the direct call below uses the
    // local one; both must see the same bytes.
    auto buffer = std::make_shared<QByteArray>();
    auto readRequests = [this, socket, connection, buffer] {
        buffer->append(socket->readAll());
        // One read may bring several requests, or only part of one. The loop handles each complete
        // request and leaves the rest in the buffer for the next readyRead.
        while (true) {
            const auto headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            RecordedRequest request;
            request.connection = connection;
            const auto lines = buffer->left(headerEnd).split('\n');
            const auto requestLine = lines.first().trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const auto line = lines[i].trimmed();
                const auto colon = line.indexOf(':');
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            // Without the header the body counts as empty. With the blank line found at 60 and a
            // length of 10, the request is complete at 74 bytes; until then nothing is removed,
            // and the head is parsed afresh when more arrives.
            const auto length = request.header("Content-Length").value_or("0").toLongLong();
            if (buffer->size() < headerEnd + 4 + length)
                return;
            request.body = buffer->mid(headerEnd + 4, length);
            // Drops exactly this request, so that the next one starts at the front of the buffer.
            buffer->remove(0, headerEnd + 4 + length);
            requests.append(request);
            const auto reply = m_handler ? m_handler(request) : response(200, "{}");
            // An empty reply goes straight to end(), past hold, delay, trickle and tail: with
            // Ending::Close the client sees the connection close without an answer.
            if (!reply.isEmpty())
                send(socket, reply);
            else
                end(socket);
        }
    };
    connect(socket, &QTcpSocket::readyRead, this, readRequests);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that arrived before the connect above have had their readyRead already, so a request
    // sent at once would otherwise wait for more data.
    if (socket->bytesAvailable() > 0)
        readRequests();
}

void HttpTestServer::release() {
    // Cleared before the loop, or send() would put every reply back on hold. The replies still go
    // through the delay and trickle.
    m_holding = false;
    // The list is emptied before anything is sent. A socket deleted in the meantime reads as null,
    // and its reply is dropped.
    for (const auto& [socket, bytes] : std::exchange(m_held, {})) {
        if (socket)
            send(socket, bytes);
    }
}

void HttpTestServer::send(QTcpSocket* socket, const QByteArray& bytes) {
    if (m_holding) {
        m_held.append({socket, bytes});
        return;
    }
    if (m_delay.count() == 0) {
        sendNow(socket, bytes);
        return;
    }
    // With the socket as its context, the timer's call is dropped if the socket is deleted during
    // the delay.
    QTimer::singleShot(m_delay, socket, [this, socket, bytes] { sendNow(socket, bytes); });
}

void HttpTestServer::sendNow(QTcpSocket* socket, const QByteArray& bytes) {
    // The tail takes precedence over the trickle, and end() is not reached, so the ending set has
    // no effect on such a response.
    if (!m_endlessTail.isEmpty()) {
        socket->write(bytes);
        sendEndlessTail(socket);
        return;
    }
    if (m_trickle.count() == 0) {
        socket->write(bytes);
        end(socket);
        return;
    }
    // The first byte leaves after one interval, not at once: 50 bytes at 20 ms take about a
    // second. The ending waits for the last byte, and the timer goes with its socket.
    auto* timer = new QTimer(socket);
    auto remaining = std::make_shared<QByteArray>(bytes);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, remaining] {
        socket->write(remaining->left(1));
        remaining->remove(0, 1);
        if (remaining->isEmpty()) {
            timer->deleteLater();
            end(socket);
        }
    });
    timer->start(m_trickle);
}

void HttpTestServer::sendEndlessTail(QTcpSocket* socket) {
    // Never more than a little ahead of the reader: the test's own memory stays flat.
    constexpr qint64 ahead = 256 * 1024;
    auto* pace = new QTimer(socket);
    // Checks what is still unsent at each tick and skips the write when the client lags, so the
    // buffer exceeds the limit by less than one piece.
    connect(pace, &QTimer::timeout, socket, [this, socket] {
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < ahead)
            socket->write(m_endlessTail);
    });
    pace->start(1);
}

void HttpTestServer::end(QTcpSocket* socket) {
    switch (m_ending) {
    case Ending::KeepOpen:
        return;
    case Ending::Close:
        // Sends what is still buffered first.
        socket->disconnectFromHost();
        return;
    case Ending::Reset: {
        // Passes buffered bytes on to the system first, because abort() throws away what the
        // socket object still holds.
        socket->flush();
        // A zero linger time makes the close a reset instead of an orderly shutdown.
        const linger reset{1, 0};
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                     sizeof reset);
        socket->abort();
        return;
    }
    }
}

// Content-Length is always added from the body, 2 for "{}", so extraHeaders should not carry one.
// A nullopt contentType leaves that header out altogether.
QByteArray HttpTestServer::response(int status, const QByteArray& body,
                                    const std::optional<QByteArray>& contentType,
                                    const HeaderList& extraHeaders) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (contentType)
        bytes += "Content-Type: " + *contentType + "\r\n";
    for (const auto& [name, value] : extraHeaders)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return bytes;
}

QByteArray HttpTestServer::redirect(int status, const QString& location, const HeaderList& extraHeaders) {
    auto headers = extraHeaders;
    headers.prepend({"Location", location.toUtf8()});
    return response(status, "redirected from here", QByteArray("text/plain"), headers);
}

QList<QSslCertificate> testCertificateAuthority() {
    return QSslCertificate::fromData(readFixture(QStringLiteral("ca.pem")), QSsl::Pem);
}

QString unreachableUrl(const QString& path) {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(refusingTarget().port).arg(path);
}

} // namespace testsupport

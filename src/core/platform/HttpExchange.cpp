#include "HttpExchange.h"

#include "core/AppServices.h"
#include "core/platform/NetworkCredentials.h"
#include "core/platform/ProxySettings.h"

#include <QAuthenticator>
#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// The coroutine resumes inside the reply's signals, so the reply, its manager and its
// timer are deleted only once control is back in the event loop.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename T> using LaterHandle = std::unique_ptr<T, LaterDeleter>;

// How far Qt's network thread reads ahead of us.
constexpr qint64 readAheadBytes = 4 * 1024 * 1024;

// Deleting a manager stops its network thread and waits for it (up to 5 s in Qt), so it is
// deleted on a thread of its own, never the window's. Its replies go first, from the event
// loop here, as Qt itself would delete them at the start of the manager's destructor.
class ManagerRetirement {
public:
    static void retire(QNetworkAccessManager* manager) {
        QMetaObject::invokeMethod(
            manager,
            [manager] {
                qDeleteAll(manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly));
                manager->moveToThread(instance().m_thread);
                QMetaObject::invokeMethod(
                    manager, [manager] { delete manager; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    ManagerRetirement() {
        m_thread->setObjectName(QStringLiteral("network retirement"));
        m_thread->start(QThread::LowPriority);
        // At the end of the application the managers still retiring are given a moment;
        // a thread still busy then is left to the process's exit.
        qAddPostRoutine([] {
            auto* thread = instance().m_thread;
            thread->quit();
            if (thread->wait(QDeadlineTimer(2000)))
                delete thread;
        });
    }
    static ManagerRetirement& instance() {
        static ManagerRetirement retirement;
        return retirement;
    }

    QThread* m_thread = new QThread;
};

struct RetiringDeleter {
    void operator()(QNetworkAccessManager* manager) const { ManagerRetirement::retire(manager); }
};

QNetworkRequest networkRequest(const HttpRequest& request) {
    QNetworkRequest networkRequest(request.url);
    // Redirects are ours to follow, and cookies and credentials are never kept or sent. A
    // new manager has no cache, and asking for none would add cache headers.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // HTTP/1.1 only, so that what goes on the wire is what the loopback tests see.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    auto tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (const auto& trusted = AppServices::instance().trustedCertificates)
        tls.setCaCertificates(*trusted);
    networkRequest.setSslConfiguration(tls);
    return networkRequest;
}

// Qt reports a status of 400 or more as an error of its own once the whole reply is in: as
// a content or server error, 400 and 418 as an invalid protocol operation, 407 as a proxy's
// demand. Such a reply is an answer like any other. Every other error (network, TLS,
// protocol, a connection closed in the middle of the body) means no whole reply came.
bool onlyReportsTheStatus(QNetworkReply::NetworkError error, int status) {
    if (error == QNetworkReply::NoError)
        return true;
    if (status < 400)
        return false;
    switch (error) {
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    case QNetworkReply::ContentReSendError:
        return false;
    default:
        return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
               (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    }
}

QString durationText(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(timeout.count() / 1000);
    return QStringLiteral("%1 ms").arg(timeout.count());
}

QString byteCountText(qint64 bytes) {
    constexpr qint64 kibibyte = 1024;
    constexpr qint64 mebibyte = 1024 * kibibyte;
    if (bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    if (bytes % kibibyte == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kibibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// What one attempt of an exchange met on the way, besides its reply.
struct AttemptNotes {
    // The proxy the system named for the address, for the failure's description.
    QNetworkProxy proxy;
    // The proxy that asked for a login (its 407), and the login it was offered, if any.
    std::optional<QNetworkProxy> proxyDemand;
    std::optional<NetworkLogin> offered;
    // A certificate on the way was refused: not the backend's own, or not trusted.
    bool certificateRefused = false;
    // The reply failed because the proxy still wants a login.
    bool needsProxyLogin = false;
};

QString throughProxy(const AttemptNotes& notes) {
    if (notes.proxy.type() == QNetworkProxy::NoProxy)
        return {};
    return QStringLiteral(" (through the proxy %1)").arg(proxysettings::describe(notes.proxy));
}

QCoro::Task<Result<HttpResponse>> receive(QNetworkReply* reply, const QDeadlineTimer& deadline,
                                          const HttpRequest& request, AttemptNotes& notes) {
    const qint64 maxBodyBytes = request.maxBodyBytes;
    enum class Stop { None, Deadline, TooLarge, Cancelled };
    Stop stopped = Stop::None;
    auto* deadlineTimer = new QTimer(reply);
    deadlineTimer->setSingleShot(true);
    QObject::connect(deadlineTimer, &QTimer::timeout, reply, [&stopped, reply] {
        stopped = Stop::Deadline;
        reply->abort();
    });
    deadlineTimer->start(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
    QMetaObject::Connection cancelling;
    if (request.cancel)
        cancelling = QObject::connect(request.cancel, &HttpCancel::cancelled, reply, [&stopped, reply] {
            stopped = Stop::Cancelled;
            reply->abort();
        });

    // Taken as it arrives, so that no more than the limit (and one byte to tell) is ever
    // held, whatever the reply claims its length to be.
    QByteArray body;
    const auto announcedBytes = [reply]() -> qint64 {
        const auto announced = reply->header(QNetworkRequest::ContentLengthHeader);
        return announced.isValid() ? announced.toLongLong() : -1;
    };
    const auto takeArrived = [&body, &stopped, &request, &announcedBytes, reply, maxBodyBytes] {
        if (stopped != Stop::None)
            return;
        const auto held = body.size();
        // What the reply announces is made room for once, up to the limit, rather than grown
        // piece by piece.
        if (held == 0) {
            if (const auto announced = announcedBytes(); announced >= 0)
                body.reserve(std::min(announced, maxBodyBytes + 1));
        }
        // Straight into the body: QIODevice::read(n) would allocate n bytes for every piece.
        const auto wanted = std::min(reply->bytesAvailable(), maxBodyBytes - held + 1);
        body.resize(held + wanted);
        body.resize(held + std::max<qint64>(reply->read(body.data() + held, wanted), 0));
        if (body.size() > maxBodyBytes) {
            stopped = Stop::TooLarge;
            reply->abort();
        } else if (request.progress && body.size() != held) {
            request.progress(body.size(), announcedBytes());
        }
    };
    const auto reading = QObject::connect(reply, &QNetworkReply::readyRead, reply, takeArrived);
    const auto refusing = QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                                           [&notes] { notes.certificateRefused = true; });
    co_await reply;
    deadlineTimer->stop();
    takeArrived();
    // They hold references into this frame, which is gone before the reply.
    QObject::disconnect(reading);
    QObject::disconnect(refusing);
    QObject::disconnect(cancelling);

    switch (stopped) {
    case Stop::Deadline:
        co_return Failure{
            QStringLiteral("no complete reply within %1")
                .arg(durationText(request.timeout.value_or(AppServices::instance().requestTimeout)))};
    case Stop::Cancelled:
        co_return Failure{QStringLiteral("cancelled")};
    case Stop::TooLarge:
        co_return Failure{QStringLiteral("the reply is larger than %1").arg(byteCountText(maxBodyBytes))};
    case Stop::None:
        break;
    }
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A proxy's own demand, not the server's answer: the exchange asks for a login.
    if (reply->error() == QNetworkReply::ProxyAuthenticationRequiredError && notes.proxyDemand) {
        notes.needsProxyLogin = true;
        co_return Failure{QStringLiteral("the proxy %1 asks for a user name and password")
                              .arg(proxysettings::describe(*notes.proxyDemand))};
    }
    if (!status.isValid() || !onlyReportsTheStatus(reply->error(), status.toInt())) {
        if (notes.certificateRefused)
            co_return Failure{reply->errorString() + throughProxy(notes), Failure::Reason::Interception};
        co_return Failure{reply->errorString() + throughProxy(notes)};
    }

    HttpResponse response;
    response.status = status.toInt();
    if (reply->hasRawHeader("Content-Type"))
        response.contentType = reply->rawHeader("Content-Type");
    response.body = std::move(body);
    co_return response;
}

QNetworkReply* send(QNetworkAccessManager& manager, const HttpRequest& request) {
    const auto networkRequest = ::networkRequest(request);
    QNetworkReply* reply = nullptr;
    if (request.method == "GET")
        reply = manager.get(networkRequest);
    else if (request.method == "POST")
        reply = manager.post(networkRequest, request.body);
    else
        reply = manager.sendCustomRequest(networkRequest, request.method, request.body);
    // Without a read-ahead limit, Qt's network thread parses a chunked body in a loop that
    // ends only when the socket is empty: from a sender faster than that loop (loopback) it
    // never is, nothing is handed over and the thread cannot be stopped. With one, the thread
    // reads at most that much ahead and goes back to its event loop between pieces, so an
    // abort or a quit is taken at once. A request with a body is started from the event loop
    // (Qt queues it), and a size set before that start never reaches the network thread: it is
    // set again once the request has started.
    reply->setReadBufferSize(readAheadBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(readAheadBytes); }, Qt::QueuedConnection);
    return reply;
}

// Qt writes the user and password of Basic and Digest as Latin-1: a character beyond it is
// lost, and the rest goes out unlike the browser engine's (and RFC 7617's) UTF-8, so that a
// proxy would take a password from one stack and refuse it from the other. Given as the
// Latin-1 reading of their UTF-8, they go out as UTF-8. Those two schemes are the ones whose
// challenge names a realm; NTLM and Negotiate take the text as it is.
void offer(QAuthenticator* authenticator, const NetworkLogin& login) {
    const bool textAsLatin1 = authenticator->options().contains(QStringLiteral("realm"));
    const auto asSent = [textAsLatin1](const QString& text) {
        return textAsLatin1 ? QString::fromLatin1(text.toUtf8()) : text;
    };
    authenticator->setUser(asSent(login.user));
    authenticator->setPassword(asSent(login.password));
}

bool isHttpScheme(const QUrl& url) {
    return url.scheme() == u"http" || url.scheme() == u"https";
}

} // namespace

namespace {

// One try at the exchange, redirects included, on a manager of its own.
QCoro::Task<Result<HttpResponse>> attempt(HttpRequest request, AttemptNotes& notes) {
    const QDeadlineTimer deadline(request.timeout.value_or(AppServices::instance().requestTimeout));
    // The manager owns the connection cache: with a manager of its own, no connection is
    // shared with any other exchange, and all of them close when it goes.
    const std::unique_ptr<QNetworkAccessManager, RetiringDeleter> manager(new QNetworkAccessManager);
    // The proxy's demand comes from Qt's network thread, which waits for the answer: only a
    // login already given is offered here, once; anything else is asked after the reply.
    const auto demanding =
        QObject::connect(manager.get(), &QNetworkAccessManager::proxyAuthenticationRequired, manager.get(),
                         [&notes](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                             // Qt reports a 407 of the server itself the same way, with no
                             // proxy: that is the server's answer, not a demand.
                             if (proxy.type() == QNetworkProxy::NoProxy)
                                 return;
                             notes.proxyDemand = proxy;
                             if (notes.offered)
                                 return;
                             const auto login = NetworkCredentials::instance().known(
                                 proxysettings::credentialKey(proxy.hostName()));
                             if (!login)
                                 return;
                             notes.offered = login;
                             offer(authenticator, *login);
                         });
    const auto done = [&demanding](Result<HttpResponse> result) {
        QObject::disconnect(demanding);
        return result;
    };

    for (int redirects = 0;; ++redirects) {
        if (request.cancel && request.cancel->isCancelled())
            co_return done(Failure{QStringLiteral("cancelled")});
        notes.proxy = proxysettings::proxyFor(request.url);
        auto sent = request;
        // A request with a body that a proxy turns away is not sent again by Qt: a login
        // already given goes with the request itself. Through a tunnel (HTTPS) it is the
        // tunnel's, which Qt answers through the demand above.
        if (notes.proxy.type() == QNetworkProxy::HttpProxy && request.url.scheme() == u"http") {
            const auto key = proxysettings::credentialKey(notes.proxy.hostName());
            if (const auto login = NetworkCredentials::instance().known(key)) {
                notes.offered = login;
                notes.proxyDemand = notes.proxy;
                sent.headers.append({"Proxy-Authorization",
                                     "Basic " + (login->user + u':' + login->password).toUtf8().toBase64()});
            }
        }
        LaterHandle<QNetworkReply> reply(send(*manager, sent));
        auto response = co_await receive(reply.get(), deadline, request, notes);
        if (!response)
            co_return done(std::move(response));

        const auto location = reply->rawHeader("Location");
        if (!request.followedRedirects.contains(response->status) || location.isEmpty())
            co_return done(std::move(response));
        if (redirects == maxRedirects)
            co_return done(Failure{QStringLiteral("more than %1 redirects").arg(maxRedirects)});

        const auto target = request.url.resolved(QUrl::fromEncoded(location));
        if (!target.isValid() || !isHttpScheme(target))
            co_return done(Failure{QStringLiteral("redirect to an address that is not HTTP(S)")});
        // The standard safe redirect policy: a reply asked for over TLS never comes in clear.
        if (request.url.scheme() == u"https" && target.scheme() != u"https")
            co_return done(Failure{QStringLiteral("redirect from HTTPS to plain HTTP refused")});

        request.method = "GET";
        request.url = target;
        request.body.clear();
        request.headers.clear();
    }
}

} // namespace

QCoro::Task<Result<HttpResponse>> httpExchange(HttpRequest request) {
    while (true) {
        AttemptNotes notes;
        auto response = co_await attempt(request, notes);
        if (response || !notes.needsProxyLogin)
            co_return response;
        // Asked again, the merchant's answer is tried once more from the start, with a
        // deadline of its own: the time the question was on screen is not the network's.
        const auto host = notes.proxyDemand->hostName();
        CredentialsQuestion question;
        question.asker = CredentialsQuestion::Asker::Proxy;
        question.host = host;
        question.offersRemember = true;
        const auto login = co_await NetworkCredentials::instance().obtain(
            question, proxysettings::credentialKey(host), notes.offered);
        if (!login)
            co_return response;
    }
}

namespace {

enum class Charset { Utf8, Latin1, Ascii };

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

struct MediaType {
    QByteArray type;    // lower case
    QByteArray subtype; // lower case
    std::optional<QByteArray> charset;

    // application/json and the structured syntax suffix of RFC 6839 (application/problem+json).
    bool isJson() const { return (type == "application" && subtype == "json") || subtype.endsWith("+json"); }
};

// media-type = type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] )
class MediaTypeParser {
public:
    explicit MediaTypeParser(QByteArrayView text)
        : m_text(text.trimmed()) {}

    // Fails when the text is not a media type. Of several charset parameters, the first
    // counts.
    Result<MediaType> parse() {
        MediaType mediaType;
        mediaType.type = token().toLower();
        if (mediaType.type.isEmpty() || !take('/'))
            return Failure{};
        mediaType.subtype = token().toLower();
        if (mediaType.subtype.isEmpty())
            return Failure{};
        while (true) {
            skipWhitespace();
            if (atEnd())
                return mediaType;
            if (!take(';'))
                return Failure{};
            skipWhitespace();
            if (atEnd() || peek() == ';')
                continue;
            const auto name = token();
            if (name.isEmpty() || !take('='))
                return Failure{};
            std::optional<QByteArray> value;
            if (peek() == '"')
                value = quotedString();
            else if (auto bare = token(); !bare.isEmpty())
                value = bare;
            if (!value)
                return Failure{};
            if (name.compare("charset", Qt::CaseInsensitive) == 0 && !mediaType.charset)
                mediaType.charset = *value;
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool take(char c) {
        if (peek() != c || atEnd())
            return false;
        ++m_pos;
        return true;
    }
    void skipWhitespace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t'))
            ++m_pos;
    }
    QByteArray token() {
        const auto start = m_pos;
        while (!atEnd() && isTokenChar(peek()))
            ++m_pos;
        return m_text.sliced(start, m_pos - start).toByteArray();
    }
    // Only called at the opening quote. The unquoted content, or nullopt when unterminated.
    std::optional<QByteArray> quotedString() {
        ++m_pos;
        QByteArray value;
        while (!atEnd()) {
            const char c = m_text[m_pos++];
            if (c == '"')
                return value;
            if (c == '\\') {
                if (atEnd())
                    break;
                value.append(m_text[m_pos++]);
            } else {
                value.append(c);
            }
        }
        return std::nullopt;
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

std::optional<Charset> knownCharset(const QByteArray& name) {
    static const QList<QByteArray> utf8 = {"utf-8", "csutf8"};
    static const QList<QByteArray> latin1 = {"iso_8859-1:1987", "iso-ir-100", "iso_8859-1",
                                             "iso-8859-1",      "latin1",     "l1",
                                             "ibm819",          "cp819",      "csisolatin1"};
    static const QList<QByteArray> ascii = {"ansi_x3.4-1968",
                                            "iso-ir-6",
                                            "ansi_x3.4-1986",
                                            "iso_646.irv:1991",
                                            "iso646-us",
                                            "us-ascii",
                                            "us",
                                            "ibm367",
                                            "cp367",
                                            "csascii",
                                            "ascii"};
    const auto lower = name.toLower();
    if (utf8.contains(lower))
        return Charset::Utf8;
    if (latin1.contains(lower))
        return Charset::Latin1;
    if (ascii.contains(lower))
        return Charset::Ascii;
    return std::nullopt;
}

} // namespace

namespace {

// Stateless: a sequence cut short at the end is an error too. A byte order mark is kept as
// the character it is.
std::optional<QString> strictUtf8(const QByteArray& body) {
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Result<QString> decodeBodyText(const std::optional<QByteArray>& contentType, const QByteArray& body) {
    if (!contentType)
        return QString::fromLatin1(body);
    const auto mediaType = MediaTypeParser(*contentType).parse();
    if (!mediaType)
        return Failure{QStringLiteral("the reply's Content-Type cannot be parsed")};

    if (!mediaType->charset) {
        // JSON's own encoding is UTF-8, and servers that name no charset mean it; the few
        // that send Latin-1 send bytes that are hardly ever valid UTF-8.
        if (mediaType->isJson()) {
            if (auto text = strictUtf8(body))
                return std::move(*text);
        }
        return QString::fromLatin1(body);
    }

    switch (knownCharset(*mediaType->charset).value_or(Charset::Latin1)) {
    case Charset::Latin1:
        return QString::fromLatin1(body);
    case Charset::Ascii:
        if (std::any_of(body.cbegin(), body.cend(),
                        [](char c) { return static_cast<unsigned char>(c) > 127; }))
            return Failure{QStringLiteral("the reply body is not US-ASCII")};
        return QString::fromLatin1(body);
    case Charset::Utf8:
        if (auto text = strictUtf8(body))
            return std::move(*text);
        return Failure{QStringLiteral("the reply body is not valid UTF-8")};
    }
    return Failure{QStringLiteral("unknown charset")};
}

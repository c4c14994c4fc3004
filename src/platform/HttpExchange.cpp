#include "HttpExchange.h"

#include "AppServices.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace {

// The coroutine resumes inside the reply's signals, so the reply, its manager and its
// timer are deleted only once control is back in the event loop.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename T> using LaterHandle = std::unique_ptr<T, LaterDeleter>;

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

// Network, proxy and protocol errors mean no complete reply. The content and server error
// ranges only mirror the HTTP status, and such replies are answers.
bool isTransportError(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError)
        return false;
    const bool mirrorsStatus =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return !mirrorsStatus;
}

QString deadlineText(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(timeout.count() / 1000);
    return QStringLiteral("%1 ms").arg(timeout.count());
}

QCoro::Task<Result<HttpResponse>> receive(QNetworkReply* reply, const QDeadlineTimer& deadline) {
    bool timedOut = false;
    auto* deadlineTimer = new QTimer(reply);
    deadlineTimer->setSingleShot(true);
    QObject::connect(deadlineTimer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadlineTimer->start(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
    co_await reply;
    deadlineTimer->stop();

    if (timedOut)
        co_return Failure{QStringLiteral("no complete reply within %1")
                              .arg(deadlineText(AppServices::instance().requestTimeout))};
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(reply->error()))
        co_return Failure{reply->errorString()};

    HttpResponse response;
    response.status = status.toInt();
    if (reply->hasRawHeader("Content-Type"))
        response.contentType = reply->rawHeader("Content-Type");
    response.body = reply->readAll();
    co_return response;
}

QNetworkReply* send(QNetworkAccessManager& manager, const HttpRequest& request) {
    const auto networkRequest = ::networkRequest(request);
    if (request.method == "GET")
        return manager.get(networkRequest);
    if (request.method == "POST")
        return manager.post(networkRequest, request.body);
    return manager.sendCustomRequest(networkRequest, request.method, request.body);
}

bool isHttpScheme(const QUrl& url) {
    return url.scheme() == u"http" || url.scheme() == u"https";
}

} // namespace

QCoro::Task<Result<HttpResponse>> httpExchange(HttpRequest request) {
    const QDeadlineTimer deadline(AppServices::instance().requestTimeout);
    // The manager owns the connection cache: with a manager of its own, no connection is
    // shared with any other exchange, and all of them close when it goes.
    const LaterHandle<QNetworkAccessManager> manager(new QNetworkAccessManager);

    for (int redirects = 0;; ++redirects) {
        LaterHandle<QNetworkReply> reply(send(*manager, request));
        auto response = co_await receive(reply.get(), deadline);
        if (!response)
            co_return response;

        const auto location = reply->rawHeader("Location");
        if (!request.followedRedirects.contains(response->status) || location.isEmpty())
            co_return response;
        if (redirects == maxRedirects)
            co_return Failure{QStringLiteral("more than %1 redirects").arg(maxRedirects)};

        const auto target = request.url.resolved(QUrl::fromEncoded(location));
        if (!target.isValid() || !isHttpScheme(target))
            co_return Failure{QStringLiteral("redirect to an address that is not HTTP(S)")};
        // The standard safe redirect policy: a reply asked for over TLS never comes in clear.
        if (request.url.scheme() == u"https" && target.scheme() != u"https")
            co_return Failure{QStringLiteral("redirect from HTTPS to plain HTTP refused")};

        request.method = "GET";
        request.url = target;
        request.body.clear();
        request.headers.clear();
    }
}

namespace {

enum class Charset { Utf8, Latin1, Ascii };

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// media-type = type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] )
class MediaTypeParser {
public:
    explicit MediaTypeParser(QByteArrayView text)
        : m_text(text.trimmed()) {}

    // The charset parameter; nullopt inside when there is none. Fails when the text is not
    // a media type.
    Result<std::optional<QByteArray>> charset() {
        if (token().isEmpty() || !take('/') || token().isEmpty())
            return Failure{};
        std::optional<QByteArray> charset;
        while (true) {
            skipWhitespace();
            if (atEnd())
                return charset;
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
            if (name.compare("charset", Qt::CaseInsensitive) == 0 && !charset)
                charset = *value;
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

Result<QString> decodeBodyText(const std::optional<QByteArray>& contentType, const QByteArray& body) {
    auto charset = Charset::Latin1;
    if (contentType) {
        const auto parameter = MediaTypeParser(*contentType).charset();
        if (!parameter)
            return Failure{QStringLiteral("the reply's Content-Type cannot be parsed")};
        if (const auto& name = parameter.value())
            charset = knownCharset(*name).value_or(Charset::Latin1);
    }

    switch (charset) {
    case Charset::Latin1:
        return QString::fromLatin1(body);
    case Charset::Ascii:
        if (std::any_of(body.cbegin(), body.cend(),
                        [](char c) { return static_cast<unsigned char>(c) > 127; }))
            return Failure{QStringLiteral("the reply body is not US-ASCII")};
        return QString::fromLatin1(body);
    case Charset::Utf8: {
        // Stateless: a sequence cut short at the end is an error too. A byte order mark is
        // kept as the character it is.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder.decode(body);
        if (decoder.hasError())
            return Failure{QStringLiteral("the reply body is not valid UTF-8")};
        return text;
    }
    }
    return Failure{QStringLiteral("unknown charset")};
}

#pragma once

#include "core/Controllers/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// Lets whoever holds it stop exchanges under way: cancel() ends each that was given it as a
// failure ("cancelled") at once, and every later one before it sends anything.
class HttpCancel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel() {
        m_cancelled = true;
        emit cancelled();
    }
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// One request and its reply, over a connection opened for it alone and closed after it.
struct HttpRequest {
    QByteArray method;
    QUrl url;
    QByteArray body;
    // The only headers of ours; Qt adds host, connection handling, user agent and the
    // encodings it can undo by itself.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Redirect statuses that are followed, with a GET of the new location, at most
    // maxRedirects in a row. Every other status is an answer.
    QList<int> followedRedirects;
    // The most body bytes of one reply that are held; past it the exchange fails. Counted
    // as they arrive, after any decompression, whatever Content-Length says.
    qint64 maxBodyBytes = 0;
    // The deadline of the whole exchange; AppServices::requestTimeout when not given.
    std::optional<std::chrono::milliseconds> timeout;
    // Told of the body's bytes held so far and of the length the reply announced (-1 when it
    // announced none), as pieces arrive.
    std::function<void(qint64 received, qint64 announced)> progress;
    QPointer<HttpCancel> cancel;
};

struct HttpResponse {
    int status = 0;
    std::optional<QByteArray> contentType;
    QByteArray body;
};

inline constexpr int maxRedirects = 5;

// Fails when no complete reply arrives: transport, TLS, too many redirects, a body past
// maxBodyBytes, the cancel, or the deadline for the whole exchange. A
// whole reply with any status is no failure.
QCoro::Task<Result<HttpResponse>> httpExchange(HttpRequest request);

// The body as text in the charset that the Content-Type names: UTF-8, ISO-8859-1 or
// US-ASCII by their registered names and aliases (and "ascii"), in any case. Without a
// charset, JSON (application/json and every +json type) is UTF-8 when the body is valid
// UTF-8 and ISO-8859-1 otherwise; anything else, and a charset outside the three, is
// ISO-8859-1. Fails on a Content-Type that is not a media type, on malformed UTF-8 under a
// named UTF-8 and on a byte above 127 under US-ASCII.
Result<QString> decodeBodyText(const std::optional<QByteArray>& contentType, const QByteArray& body);

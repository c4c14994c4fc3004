#pragma once

#include "Controllers/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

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
};

struct HttpResponse {
    int status = 0;
    std::optional<QByteArray> contentType;
    QByteArray body;
};

inline constexpr int maxRedirects = 5;

// Fails when no complete reply arrives: transport, TLS, too many redirects, or the deadline
// of AppServices::requestTimeout for the whole exchange. A reply with any status is no
// failure.
QCoro::Task<Result<HttpResponse>> httpExchange(HttpRequest request);

// The body as text in the charset that the Content-Type names: UTF-8, ISO-8859-1 or
// US-ASCII by their registered names and aliases (and "ascii"), in any case; ISO-8859-1
// when there is no Content-Type, no charset or another one. Fails on a Content-Type that is
// not a media type, on malformed UTF-8 and on a byte above 127 under US-ASCII.
Result<QString> decodeBodyText(const std::optional<QByteArray>& contentType, const QByteArray& body);

#include "PublicAddress.h"

#include "core/AppServices.h"
#include "core/Diagnostics.h"
#include "core/platform/HttpExchange.h"

namespace {

// An address is a few bytes; an echo that sends more is not one, and is not held.
constexpr qint64 maxReplyBytes = 4 * 1024;

QString failed(const QString& cause) {
    const auto description = QStringLiteral("Public address lookup failed: %1").arg(cause);
    diagnosticLine(description);
    return description;
}

} // namespace

QCoro::Task<QString> getPublicIp() {
    HttpRequest request;
    request.method = "GET";
    request.url = QUrl(AppServices::instance().settings.publicIpServiceUrl);
    request.followedRedirects = {301, 302, 303, 307, 308};
    request.maxBodyBytes = maxReplyBytes;

    const auto response = co_await httpExchange(std::move(request));
    if (!response)
        co_return failed(response.cause());
    const auto text = decodeBodyText(response->contentType, response->body);
    if (!text)
        co_return failed(text.cause());
    co_return *text;
}

/*
 * Builds the JSON bodies of the backend operations and posts them. Each operation first awaits the
 * device identity and returns its failure before anything is posted; it then writes the members in
 * a fixed order and hands the body to post(), which runs the exchange and decodes the reply to
 * text. The base address comes from AppServices, so the settings must be in place before a call.
 */
#include "APIControllers.h"

#include "core/AppServices.h"
#include "core/Controllers/JsonObjectWriter.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/HttpExchange.h"
#include "core/platform/PublicAddress.h"

namespace {

// Members 6 to 11 of the login body. Removal puts "remove" between these and the rest.
void writeIdentityHead(JsonObjectWriter& body, const DeviceIdentity& identity) {
    // The call order is the order of the members in the body, so moving a line here changes what
    // is sent for all three operations.
    body.text(u"computerName", identity.computerName)
        .text(u"deviceId", identity.deviceId)
        .integer(u"numberOfCores", identity.numberOfCores)
        .text(u"productName", identity.productName)
        .integer(u"productType", identity.productType)
        .text(u"registeredOwner", identity.registeredOwner);
}

void writeIdentityTail(JsonObjectWriter& body, const DeviceIdentity& identity) {
    body.text(u"userName", identity.userName)
        .integer(u"buildNumber", identity.buildNumber)
        .text(u"displayVersion", identity.displayVersion)
        .text(u"releaseId", identity.releaseId)
        .text(u"buildLab", identity.buildLab)
        .text(u"buildLabEx", identity.buildLabEx);
}

// A list of 100,000 profiles fits; a reply that never ends fails here, not when memory runs
// out.
constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;

// The parameters are taken by value because a coroutine outlives the expression that started it;
// references to temporaries could dangle after the first suspension.
QCoro::Task<Result<QString>> post(QString operation, QString path, QByteArray body) {
    HttpRequest request;
    request.method = "POST";
    // Joined as plain text. The paths begin with a slash, so a base address ending in one would
    // give two in a row.
    request.url = QUrl(AppServices::instance().settings.apiBaseUrl + path);
    request.body = body;
    // Not the JSON media type: the backend expects it so.
    request.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                       {"Content-Length", QByteArray::number(body.size())}};
    // 303 is the only redirect status listed for following.
    request.followedRedirects = {303};
    request.maxBodyBytes = maxReplyBytes;

    const auto response = co_await httpExchange(std::move(request));
    // A failed exchange passes its reason on beside the message, so callers can still tell the
    // kinds of failure apart. The status of a reply is not looked at here: an error reply's text
    // is returned like any other.
    if (!response)
        co_return Failure{QStringLiteral("%1: %2").arg(operation, response.cause()),
                          response.failure().reason};
    const auto text = decodeBodyText(response->contentType, response->body);
    if (!text)
        co_return Failure{QStringLiteral("%1: %2").arg(operation, text.cause())};
    co_return *text;
}

const QString loginPath = QStringLiteral("/service/api/desktop");
const QString profilesPath = QStringLiteral("/service/api/UserHome");

} // namespace

QCoro::Task<Result<QString>> apiControllers::desktoplogin(QString merchantId, QString merchantKey,
                                                          QString contentKey, QString mobile) {
    // Passes no lookup, which makes the other overload start one itself.
    return desktoplogin(std::move(merchantId), std::move(merchantKey), std::move(contentKey),
                        std::move(mobile), std::nullopt);
}

QCoro::Task<Result<QString>> apiControllers::desktoplogin(QString merchantId, QString merchantKey,
                                                          QString contentKey, QString mobile,
                                                          std::optional<QCoro::Task<QString>> addressLookup) {
    // Comes before the address, so when the identity fails no new lookup is started and one passed
    // in is not awaited.
    const auto identity = co_await getDeviceIdentity();
    if (!identity)
        co_return identity.failure();
    // Not a co_await in a conditional expression: GCC 12 destroys its temporaries twice.
    if (!addressLookup)
        addressLookup.emplace(getPublicIp());
    // The lookup yields a plain string and not a Result, so there is no failure branch: whatever
    // text it gives goes into the body.
    const auto address = co_await std::move(*addressLookup);

    JsonObjectWriter body;
    body.text(u"MerchantID", merchantId)
        .text(u"MerchantKey", merchantKey)
        .text(u"ContentKey", contentKey)
        .text(u"Mobile", mobile)
        .text(u"ip_address", address);
    writeIdentityHead(body, *identity);
    writeIdentityTail(body, *identity);
    co_return co_await post(QStringLiteral("desktoplogin"), loginPath, body.toJson());
}

QCoro::Task<Result<QString>> apiControllers::getUserProfiles() {
    const auto identity = co_await getDeviceIdentity();
    if (!identity)
        co_return identity.failure();

    JsonObjectWriter body;
    writeIdentityHead(body, *identity);
    writeIdentityTail(body, *identity);
    co_return co_await post(QStringLiteral("getUserProfiles"), profilesPath, body.toJson());
}

QCoro::Task<Result<QString>> apiControllers::deleteUserProfile(LinkCode linkCode) {
    const auto identity = co_await getDeviceIdentity();
    if (!identity)
        co_return identity.failure();

    JsonObjectWriter body;
    writeIdentityHead(body, *identity);
    // A token that is a valid JSON number is sent digit for digit. Going through a double could
    // change it: 9007199254740993 would become 9007199254740992. Anything else, an empty token
    // included, goes out as the JSON value. The check also meets the precondition of number().
    if (isJsonNumberToken(linkCode.numberToken()))
        body.number(u"remove", linkCode.numberToken());
    else
        body.value(u"remove", linkCode.value());
    writeIdentityTail(body, *identity);
    co_return co_await post(QStringLiteral("deleteUserProfile"), profilesPath, body.toJson());
}

#pragma once

#include "core/Controllers/Result.h"
#include "core/Controllers/ServerReply.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <optional>

// The backend API: each operation posts one JSON object describing this computer to a
// path under apiBaseUrl and yields the reply body as text, whatever the reply's status.
// A failure is a failure of the call itself (device identity, transport, TLS, deadline,
// redirects, charset); decoding the text is the caller's step (ServerReply::decode).
// Holds no state: the operations are static, and a caller may also make one per call.
class apiControllers {
public:
    // Signs this computer in for a merchant; also sends the public address.
    static QCoro::Task<Result<QString>> desktoplogin(QString merchantId, QString merchantKey,
                                                     QString contentKey, QString mobile);
    // The same, with the public address lookup (getPublicIp) already under way, if there is
    // one.
    static QCoro::Task<Result<QString>> desktoplogin(QString merchantId, QString merchantKey,
                                                     QString contentKey, QString mobile,
                                                     std::optional<QCoro::Task<QString>> addressLookup);
    // The profiles registered on this computer.
    static QCoro::Task<Result<QString>> getUserProfiles();
    // Removes the profile; linkCode is sent back exactly as the profiles reply carried it,
    // a number as the token it was written as.
    static QCoro::Task<Result<QString>> deleteUserProfile(LinkCode linkCode);
};

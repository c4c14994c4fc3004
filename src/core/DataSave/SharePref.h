#pragma once

#include "core/Controllers/Result.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The saved credentials of the last merchant signed in through the login screen. Holds no
// state: make one for each use. Merchant ID and mobile go to the key-value store, the two
// keys to the protected credential storage only.
class SharePrefence {
public:
    // Answers 1 once the Merchant ID and mobile number are on disk, and fails when they
    // cannot be written. The two keys go to the protected storage in the background.
    QCoro::Task<Result<int>> Save(QString merchantId, QString merchantKey, QString contentKey,
                                  QString mobile);
    // Removes every entry of ours: the store's and the two protected ones.
    QCoro::Task<Result<bool>> Clear();
    // The saved "MerchantID", or nothing when none is saved.
    QCoro::Task<Result<std::optional<QString>>> readMerchantID();

    static inline const QString merchantIdKey = QStringLiteral("MerchantID");
    static inline const QString merchantKeyKey = QStringLiteral("MerchantKey");
    static inline const QString contentKeyKey = QStringLiteral("ContentKey");
    static inline const QString mobileKey = QStringLiteral("Mobile");
};

#include "SharePref.h"

#include "AppServices.h"
#include "DataSave/CredentialStore.h"
#include "DataSave/KeyValueStore.h"

namespace {
KeyValueStore* store() {
    return AppServices::instance().store;
}
CredentialStore* credentials() {
    return AppServices::instance().credentials;
}
Failure noStore() {
    return Failure{QStringLiteral("the key-value store is not available")};
}
} // namespace

QCoro::Task<Result<int>> SharePrefence::Save(QString merchantId, QString merchantKey, QString contentKey,
                                             QString mobile) {
    if (!store())
        co_return noStore();
    const auto loaded = co_await store()->ensureLoaded();
    if (!loaded)
        co_return loaded.failure();
    store()->setValue(merchantIdKey, merchantId);
    if (credentials()) {
        credentials()->write(merchantKeyKey, merchantKey);
        credentials()->write(contentKeyKey, contentKey);
    }
    store()->setValue(mobileKey, mobile);
    // The next start reads the Merchant ID from the disk: a sign-in it would not remember
    // must not go on as if it would. The protected entries are never read back, and are not
    // waited for.
    const auto written = co_await store()->written();
    if (!written)
        co_return written.failure();
    co_return 1;
}

QCoro::Task<Result<bool>> SharePrefence::Clear() {
    if (!store())
        co_return noStore();
    const auto loaded = co_await store()->ensureLoaded();
    if (!loaded)
        co_return loaded.failure();
    store()->clear();
    if (credentials()) {
        credentials()->remove(merchantKeyKey);
        credentials()->remove(contentKeyKey);
    }
    co_return true;
}

QCoro::Task<Result<std::optional<QString>>> SharePrefence::readMerchantID() {
    if (!store())
        co_return noStore();
    const auto loaded = co_await store()->ensureLoaded();
    if (!loaded)
        co_return loaded.failure();
    co_return store()->value(merchantIdKey);
}

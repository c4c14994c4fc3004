#include "SharePref.h"

#include "core/AppServices.h"
#include "core/DataSave/CredentialStore.h"
#include "core/DataSave/KeyValueStore.h"

namespace {
// The store, loaded, or why it cannot be used. Asked afresh after each wait: the registry may
// have changed meanwhile.
QCoro::Task<Result<KeyValueStore*>> loadedStore() {
    const auto store = AppServices::requireStore();
    if (!store)
        co_return store.failure();
    const auto loaded = co_await store.value()->ensureLoaded();
    if (!loaded)
        co_return loaded.failure();
    co_return AppServices::requireStore();
}
} // namespace

QCoro::Task<Result<int>> SharePrefence::Save(QString merchantId, QString merchantKey, QString contentKey,
                                             QString mobile) {
    const auto store = co_await loadedStore();
    if (!store)
        co_return store.failure();
    store.value()->setValue(merchantIdKey, merchantId);
    if (const auto credentials = AppServices::requireCredentials()) {
        credentials.value()->write(merchantKeyKey, merchantKey);
        credentials.value()->write(contentKeyKey, contentKey);
    }
    store.value()->setValue(mobileKey, mobile);
    // The next start reads the Merchant ID from the disk: a sign-in it would not remember
    // must not go on as if it would. The protected entries are never read back, and are not
    // waited for.
    const auto written = co_await store.value()->written();
    if (!written)
        co_return written.failure();
    co_return 1;
}

QCoro::Task<Result<bool>> SharePrefence::Clear() {
    const auto store = co_await loadedStore();
    if (!store)
        co_return store.failure();
    store.value()->clear();
    if (const auto credentials = AppServices::requireCredentials()) {
        credentials.value()->remove(merchantKeyKey);
        credentials.value()->remove(contentKeyKey);
    }
    co_return true;
}

QCoro::Task<Result<std::optional<QString>>> SharePrefence::readMerchantID() {
    const auto store = co_await loadedStore();
    if (!store)
        co_return store.failure();
    co_return store.value()->value(merchantIdKey);
}

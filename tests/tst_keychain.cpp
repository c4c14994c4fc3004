// Runs against a real Secret Service (gnome-keyring) on the session bus, as the test
// command sets up.
#include "TestSupport.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/DataSave/SharePref.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QUuid>

using namespace testsupport;

namespace {
// Runs an event loop until the task has finished and hands back its result, so the tests can read
// as plain sequences.
template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
} // namespace

class TestKeychain : public QObject {
    Q_OBJECT
    // A service name of its own per run, so runs never see each other's entries.
    QString m_service =
        QStringLiteral("MerchantDeskTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

private slots:
    void initTestCase() {
        // A failure here keeps the test functions from running, so a missing bus is reported once.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QFAIL("no D-Bus session: run the tests through the README's test command");
    }

    void secretsGoToTheKeyringAndToNoFile() {
        TestServices services;
        KeychainCredentialStore keychain(m_service);
        AppServices::instance().credentials = &keychain;
        // Random values, so finding one in a file cannot be a coincidence.
        const QString key = QStringLiteral("mk-") + QUuid::createUuid().toString(QUuid::Id128);
        const QString content = QStringLiteral("ck-") + QUuid::createUuid().toString(QUuid::Id128);

        // Save answers once the store file is written; the keyring's writes follow.
        QCOMPARE(await(SharePrefence().Save("M-77", key, content, "555")).value(), 1);
        QVERIFY(QFile::exists(services.storePath()));
        QTRY_VERIFY_WITH_TIMEOUT(keychain.isIdle(), 10000);

        QCOMPARE(await(keychain.read("MerchantKey")), std::optional(key));
        QCOMPARE(await(keychain.read("ContentKey")), std::optional(content));

        QDirIterator files(services.appDataFolder(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        // Counts the files read, because an empty folder would let the loop pass without having
        // checked anything.
        int looked = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto bytes = file.readAll();
            QVERIFY2(!bytes.contains(key.toUtf8()) && !bytes.contains(content.toUtf8()),
                     qPrintable(file.fileName()));
            ++looked;
        }
        QVERIFY(looked > 0);

        QVERIFY(await(SharePrefence().Clear()).ok());
        QTRY_VERIFY_WITH_TIMEOUT(keychain.isIdle(), 10000);
        // nullopt means that the entry is gone, which differs from an entry holding an empty text.
        QCOMPARE(await(keychain.read("MerchantKey")), std::nullopt);
        QCOMPARE(await(keychain.read("ContentKey")), std::nullopt);
    }

    void clearIssuedBeforeSaveLeavesTheNewSecrets() {
        TestServices services;
        KeychainCredentialStore keychain(m_service);
        AppServices::instance().credentials = &keychain;
        await(SharePrefence().Save("OLD", "old-key", "old-content", "1"));
        // Started but not awaited, so the save below is issued while the clear may still have work
        // pending. The later request must win: a clear that reached the keyring last would leave
        // both reads empty.
        auto clear = SharePrefence().Clear();
        await(SharePrefence().Save("NEW", "new-key", "new-content", "2"));
        QTRY_VERIFY_WITH_TIMEOUT(keychain.isIdle(), 10000);
        QCOMPARE(await(keychain.read("MerchantKey")), std::optional<QString>("new-key"));
        QCOMPARE(await(keychain.read("ContentKey")), std::optional<QString>("new-content"));
        // Removes this test's entries, as the keyring outlives the program.
        await(SharePrefence().Clear());
        QTRY_VERIFY_WITH_TIMEOUT(keychain.isIdle(), 10000);
    }
};

// No widgets are involved, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"

/*
 * Checks how the merchant's saved entries reach the store file and the credentials, and how they
 * come back after a restart, damage or an unreadable path. Each test builds its own TestServices,
 * then works through SharePrefence or directly on the key-value store. Coroutine tasks are run to
 * their end by await, and the file is then read back independently as JSON, raw bytes or
 * permission bits. Tests that look at the disk or restart the store after a save first let pending
 * writes finish, since secrets are written apart from the file.
 */
#include "TestSupport.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/DataSave/SharePref.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

using namespace testsupport;

namespace {
// Blocks in a nested event loop until the task is done, so work issued earlier and not awaited can
// move on meanwhile.
template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// A file that can't be opened, broken JSON and a top level that is no object all give an empty
// object, so a caller sees missing keys rather than an error.
QJsonObject fileEntries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Replaces the whole content; the bytes are flushed and the file closed when the QFile goes out of
// scope. A failed QVERIFY leaves only this helper: the test is marked failed but its next lines
// still run.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The permission bits of the file, as the system has them.
uint modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return status.st_mode & 07777;
}

// Sets the process's umask for as long as it lives.
class Umask {
public:
    // umask() sets the new mask and returns the old one in a single call, which is the value the
    // destructor puts back.
    explicit Umask(mode_t mask)
        : m_previous(::umask(mask)) {}
    ~Umask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// Waits for both destinations: the store's file first, then the credentials, which are polled
// until idle.
void waitForDisk(TestServices& services) {
    QVERIFY(await(services.store()->written()).ok());
    QTRY_VERIFY(services.credentials()->isIdle());
}
} // namespace

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void firstStartReadsNothing() {
        TestServices services;
        const auto saved = await(SharePrefence().readMerchantID());
        QVERIFY(saved.ok());
        // Nothing saved is a successful read with an empty optional, distinct from a failed read.
        QVERIFY(!saved.value().has_value());
    }

    void readAfterSaveInTheSameRunSeesTheNewId() {
        TestServices services;
        const auto answer = await(SharePrefence().Save("M-1", "key", "content", "555"));
        QVERIFY(answer.ok());
        QCOMPARE(answer.value(), 1);
        QCOMPARE(*await(SharePrefence().readMerchantID()).value(), QStringLiteral("M-1"));
        // Answered once it is on disk, where the next start looks.
        QCOMPARE(fileEntries(services.storePath()).value("MerchantID").toString(), QStringLiteral("M-1"));
    }

    void savedEntriesSurviveARestart() {
        TestServices services;
        await(SharePrefence().Save(" M 2 ", "key", "content", "+1 555"));
        waitForDisk(services);
        services.restartStore();
        // The spaces around the id must come back too: it is neither trimmed nor normalised.
        QCOMPARE(*await(SharePrefence().readMerchantID()).value(), QStringLiteral(" M 2 "));
        QCOMPARE(services.store()->value("Mobile"), std::optional<QString>("+1 555"));
    }

    void clearThenSaveLeavesExactlyTheFourNewEntries() {
        TestServices services;
        // Save doesn't write this key, so only Clear can make it disappear from the file.
        services.store()->setValue("Leftover", "from an older version");
        await(SharePrefence().Save("OLD", "old-key", "old-content", "111"));
        waitForDisk(services);

        // As the login screen does: Clear issued and not awaited, then Save awaited.
        auto clear = SharePrefence().Clear();
        // Clear was issued first, so it must not wipe what this Save writes, even though nothing
        // waited for it.
        const auto answer = await(SharePrefence().Save("NEW", "new-key", "new-content", "222"));
        QCOMPARE(answer.value(), 1);
        waitForDisk(services);

        const auto onDisk = fileEntries(services.storePath());
        // Comparing the full key list proves that Leftover is gone and that neither secret's key
        // is in the file.
        QCOMPARE(onDisk.keys(), (QStringList{"MerchantID", "Mobile"}));
        QCOMPARE(onDisk.value("MerchantID").toString(), QStringLiteral("NEW"));
        QCOMPARE(onDisk.value("Mobile").toString(), QStringLiteral("222"));
        const QHash<QString, QString> secrets{{"MerchantKey", "new-key"}, {"ContentKey", "new-content"}};
        QCOMPARE(services.credentials()->entries, secrets);
    }

    void secretsNeverReachTheStoreFile() {
        TestServices services;
        await(SharePrefence().Save("M", "s3cret-key", "s3cret-content", "1"));
        waitForDisk(services);
        QFile file(services.storePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto bytes = file.readAll();
        // Both secrets share this prefix, so one search covers the two.
        QVERIFY(!bytes.contains("s3cret"));
        // Shows that the save did reach the file; otherwise an empty file would pass the check
        // above. The closing quote keeps it from matching "MerchantID".
        QVERIFY(bytes.contains("\"M\""));
    }

    void damagedStoreIsSetAsideAndStartsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated JSON") << QByteArray("{\"MerchantID\": \"M-1");
        QTest::newRow("not an object") << QByteArray("[\"MerchantID\"]");
        QTest::newRow("a value that is no text") << QByteArray("{\"MerchantID\": 5}");
        // The length is given because the first byte is a zero, which would otherwise end the
        // string at once: 3 bytes and the 7 letters make 10.
        QTest::newRow("binary noise") << QByteArray("\x00\xff\x13garbage", 10);
        QTest::newRow("empty file") << QByteArray();
    }
    void damagedStoreIsSetAsideAndStartsEmpty() {
        QFETCH(QByteArray, content);
        TestServices services;
        writeFile(services.storePath(), content);
        DiagnosticCapture diagnostics;

        const auto saved = await(SharePrefence().readMerchantID());
        QVERIFY(saved.ok());
        QVERIFY(!saved.value());
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY(diagnostics.contains("set aside"));

        const auto aside = QDir(services.appDataFolder()).entryList({"store.json.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(services.appDataFolder()).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy keeps the damaged bytes exactly, down to the empty file's zero bytes.
        QCOMPARE(kept.readAll(), content);

        // And the store works again from here on.
        QCOMPARE(await(SharePrefence().Save("M", "k", "c", "1")).value(), 1);
        waitForDisk(services);
        QCOMPARE(fileEntries(services.storePath()).value("MerchantID").toString(), QStringLiteral("M"));
    }

    // Whatever the umask, and whatever an older version left: owner-only after every write.
    void storeFileIsOwnerOnly_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<uint>("umask");
        QTest::newRow("new file, umask 022") << false << 022u;
        QTest::newRow("new file, no umask") << false << 0u;
        QTest::newRow("file left readable by everyone") << true << 022u;
    }
    void storeFileIsOwnerOnly() {
        QFETCH(bool, existing);
        QFETCH(uint, umask);
        TestServices services;
        // Set before any file is written, and destroyed before services, so the old mask is back
        // when those are torn down.
        const Umask mask(umask);
        if (existing) {
            writeFile(services.storePath(), "{\"MerchantID\": \"OLD\"}");
            // Set explicitly, as the mode at creation depends on the umask: 0600 for the owner
            // plus 0040 and 0004 makes 0644.
            QVERIFY(QFile::setPermissions(services.storePath(), QFile::ReadOwner | QFile::WriteOwner |
                                                                    QFile::ReadGroup | QFile::ReadOther));
            QCOMPARE(modeOf(services.storePath()), 0644u);
        }

        QCOMPARE(await(SharePrefence().Save("M-1", "k", "c", "1")).value(), 1);
        waitForDisk(services);
        QCOMPARE(modeOf(services.storePath()), 0600u);
        // And so on every replace after it.
        auto cleared = SharePrefence().Clear();
        QCOMPARE(await(SharePrefence().Save("M-2", "k", "c", "2")).value(), 1);
        QVERIFY(await(std::move(cleared)).ok());
        QCOMPARE(fileEntries(services.storePath()).value("MerchantID").toString(), QStringLiteral("M-2"));
        QCOMPARE(modeOf(services.storePath()), 0600u);
        // Nothing else of ours in the folder is readable by others either.
        for (const auto& name : QDir(services.appDataFolder()).entryList(QDir::Files | QDir::Hidden))
            QCOMPARE(modeOf(QDir(services.appDataFolder()).filePath(name)) & 077u, 0u);
    }

    // Each damaged store is set aside; only the newest three copies are kept.
    void keepsTheNewestThreeDamagedCopies() {
        TestServices services;
        const QString unrelated = QDir(services.appDataFolder()).filePath("notes.txt");
        writeFile(unrelated, "mine");
        DiagnosticCapture diagnostics;
        for (int round = 1; round <= 5; ++round) {
            writeFile(services.storePath(), "damaged " + QByteArray::number(round));
            // A fresh store has to load the file again, so each round meets its own damaged
            // content.
            services.restartStore();
            QVERIFY(await(services.store()->ensureLoaded()).ok());
        }
        QCOMPARE(diagnostics.lines().size(), 5);

        const QDir folder(services.appDataFolder());
        // Sorted by name, which must also be the order of age for the comparison of contents below
        // to hold.
        const auto aside = folder.entryList({"store.json.damaged-*"}, QDir::Files, QDir::Name);
        QCOMPARE(aside.size(), 3);
        QStringList contents;
        for (const auto& name : aside) {
            QFile kept(folder.filePath(name));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            contents.append(QString::fromLatin1(kept.readAll()));
            QCOMPARE(modeOf(kept.fileName()), 0600u);
        }
        // Five rounds with three copies kept: those of rounds 1 and 2 are gone.
        QCOMPARE(contents, (QStringList{"damaged 3", "damaged 4", "damaged 5"}));
        QVERIFY(QFile::exists(unrelated));
    }

    void unreadableStoreFailsEachOperationUntilItCanBeRead() {
        TestServices services;
        // A folder where the file should be: it cannot be read, and it is no damage to set aside.
        QVERIFY(QDir().mkpath(services.storePath()));
        QVERIFY(!await(SharePrefence().readMerchantID()).ok());
        QVERIFY(!await(SharePrefence().Save("M", "k", "c", "1")).ok());
        QVERIFY(!await(SharePrefence().Clear()).ok());
        // The failed Save and Clear must not have replaced the folder with a file.
        QVERIFY(QFileInfo(services.storePath()).isDir());

        QVERIFY(QDir(services.storePath()).removeRecursively());
        writeFile(services.storePath(), "{\"MerchantID\": \"back\"}");
        // The store isn't restarted here, so an earlier failure to read must not stick: the next
        // operation tries again.
        QCOMPARE(*await(SharePrefence().readMerchantID()).value(), QStringLiteral("back"));
    }

    void anotherUsersStoreIsNotSeen() {
        // Each OS user has an application-data folder of their own.
        TestServices firstUser;
        await(SharePrefence().Save("FIRST", "k", "c", "1"));
        waitForDisk(firstUser);
        {
            // Created while the first user's services still live, with their id already on disk.
            TestServices secondUser;
            QVERIFY(!await(SharePrefence().readMerchantID()).value());
        }
    }

    void writesReachTheDiskInTheOrderIssued() {
        TestServices services;
        // Loaded first, so that the three changes below act on a store that is ready.
        await(services.store()->ensureLoaded());
        services.store()->setValue("MerchantID", "first");
        services.store()->clear();
        services.store()->setValue("MerchantID", "last");
        waitForDisk(services);
        // The whole object is compared: a clear that landed last would leave it empty, and "first"
        // must not win over "last".
        QCOMPARE(fileEntries(services.storePath()), (QJsonObject{{"MerchantID", "last"}}));
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"

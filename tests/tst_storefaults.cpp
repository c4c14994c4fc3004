// Saved state under faults: a writer killed mid-write, a folder that cannot be written, and
// no credential service on the session bus.
#include "TestSupport.h"
#include "core/DataSave/CredentialStore.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/DataSave/SharePref.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

using namespace testsupport;

namespace {

template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// The child mode of this program: writes the store again and again, reporting each write
// that reached the disk, until it is killed.
const char* const writerVariable = "MD_STOREFAULTS_WRITER";
const QString padding(256 * 1024, u'p');

QString mobileFor(qint64 n) {
    return QString::number(n) + padding;
}

int runWriter(const QString& path) {
    KeyValueStore store(path);
    if (!QCoro::waitFor(store.ensureLoaded()))
        return 2;
    for (qint64 n = 1;; ++n) {
        store.setValue(QStringLiteral("MerchantID"), QString::number(n));
        store.setValue(QStringLiteral("Mobile"), mobileFor(n));
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&store, &KeyValueStore::flushed, &loop, [&](bool flushed) {
            ok = flushed;
            loop.quit();
        });
        loop.exec();
        if (!ok)
            return 3;
        std::printf("%lld\n", n);
        std::fflush(stdout);
    }
}

// Everything under the folder that holds the secret in plain text.
QStringList filesHolding(const QString& folder, const QString& secret) {
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret.toUtf8()))
            found.append(file.fileName());
    }
    return found;
}

// Set up in main, before anything can reach the session bus: a home of its own, where a
// plain-text fallback would write, and a bus address on which nothing listens.
QString& isolatedHome() {
    static QString home;
    return home;
}

} // namespace

class TestStoreFaults : public QObject {
    Q_OBJECT
private slots:
    void writerKilledMidWriteLeavesAWholeFile() {
        TestServices services;
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            auto environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(writerVariable), services.storePath());
            writer.setProcessEnvironment(environment);
            writer.start(QCoreApplication::applicationFilePath(), QStringList{});
            QVERIFY(writer.waitForStarted());
            // Killed after a few writes, at a point that moves from round to round.
            QByteArray reports;
            while (reports.count('\n') < 2 + round) {
                QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
                reports += writer.readAllStandardOutput();
            }
            QTest::qSleep(round * 5);
            writer.kill();
            QVERIFY(writer.waitForFinished(5000));
            reports += writer.readAllStandardOutput();
            const auto lines = reports.trimmed().split('\n');
            const auto reported = lines.last().toLongLong();
            QVERIFY(reported > 0);

            // The next run finds one whole write, no older than the last one reported.
            DiagnosticCapture diagnostics;
            services.restartStore();
            QVERIFY(await(services.store()->ensureLoaded()).ok());
            QVERIFY2(diagnostics.lines().isEmpty(), qPrintable(diagnostics.lines().join(u'\n')));
            const auto saved = services.store()->value(QStringLiteral("MerchantID"));
            QVERIFY(saved);
            const auto n = saved->toLongLong();
            // Each round's writer counts from 1 again, so only this round's last report is
            // the floor.
            QVERIFY2(n >= reported, qPrintable(QStringLiteral("%1 < %2").arg(n).arg(reported)));
            QCOMPARE(services.store()->value(QStringLiteral("Mobile")), mobileFor(n));
        }
        const auto leftovers = QDir(services.appDataFolder()).entryList(QDir::Files | QDir::Hidden);
        qInfo("files left in the folder after eight kills: %s",
              qPrintable(leftovers.join(QStringLiteral(", "))));
        QVERIFY(QDir(services.appDataFolder()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
    }

    // Also as root, whom permissions do not stop: no folder can be made under a file. Save
    // fails, so that the sign-in does not go on as if the next start would remember it.
    void folderThatCannotBeWrittenFailsTheSave() {
        TestServices services;
        QFile blocker(QDir(services.appDataFolder()).filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        KeyValueStore store(blocker.fileName() + QStringLiteral("/MerchantDesk/store.json"));
        AppServices::instance().store = &store;
        DiagnosticCapture diagnostics;
        QSignalSpy flushed(&store, &KeyValueStore::flushed);

        const auto saved = await(SharePrefence().Save("M-9", "s3cret-key", "s3cret-content", "555"));
        QVERIFY(!saved.ok());
        QVERIFY2(saved.cause().contains(QStringLiteral("could not write ") + store.filePath()),
                 qPrintable(saved.cause()));
        QCOMPARE(flushed.size(), 1);
        QCOMPARE(flushed.first().first().toBool(), false);
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY2(diagnostics.lines().first().contains(QStringLiteral("could not write ") + store.filePath()),
                 qPrintable(diagnostics.lines().first()));
        for (const auto& text : {saved.cause(), diagnostics.lines().first()})
            QVERIFY(!text.contains(QStringLiteral("s3cret")));

        // The run goes on with what is in memory, and each Save tries the disk again.
        QCOMPARE(await(SharePrefence().readMerchantID()).value(), std::optional<QString>("M-9"));
        QCOMPARE(store.value(QStringLiteral("Mobile")), std::optional<QString>("555"));
        QVERIFY(!await(SharePrefence().Save("M-10", "k", "c", "556")).ok());
        QCOMPARE(await(SharePrefence().readMerchantID()).value(), std::optional<QString>("M-10"));
        QVERIFY(!QFileInfo::exists(store.filePath()));

        QVERIFY(blocker.remove());
        QCOMPARE(await(SharePrefence().Save("M-11", "k", "c", "557")).value(), 1);
        QVERIFY(QFileInfo::exists(store.filePath()));
    }

    void noCredentialServiceFailsTheWritesWithoutLeakingThem() {
        TestServices services;
        KeychainCredentialStore keychain(QStringLiteral("MerchantDeskTest"));
        AppServices::instance().credentials = &keychain;
        DiagnosticCapture diagnostics;
        QSignalSpy flushed(services.store(), &KeyValueStore::flushed);
        const QString key = QStringLiteral("mk-7c1d9e02");
        const QString content = QStringLiteral("ck-4b8f6a13");

        QCOMPARE(await(SharePrefence().Save("M-5", key, content, "555")).value(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(keychain.isIdle(), 20000);
        QTRY_VERIFY(!flushed.isEmpty());
        QCOMPARE(flushed.last().first().toBool(), true);

        QCOMPARE(diagnostics.lines().size(), 2);
        QVERIFY2(diagnostics.lines().at(0).startsWith(
                     QStringLiteral("Credential store: could not save MerchantKey: ")),
                 qPrintable(diagnostics.lines().at(0)));
        QVERIFY2(diagnostics.lines().at(1).startsWith(
                     QStringLiteral("Credential store: could not save ContentKey: ")),
                 qPrintable(diagnostics.lines().at(1)));
        for (const auto& line : diagnostics.lines())
            QVERIFY2(!line.contains(key) && !line.contains(content), qPrintable(line));
        QCOMPARE(filesHolding(isolatedHome(), key), QStringList());
        QCOMPARE(filesHolding(isolatedHome(), content), QStringList());
        QCOMPARE(filesHolding(services.appDataFolder(), key), QStringList());
        QCOMPARE(filesHolding(services.appDataFolder(), content), QStringList());

        // And the program goes on.
        QCOMPARE(await(SharePrefence().readMerchantID()).value(), std::optional<QString>("M-5"));
    }
};

int main(int argc, char** argv) {
    if (const auto path = qEnvironmentVariable(writerVariable); !path.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runWriter(path);
    }

    QTemporaryDir home;
    isolatedHome() = home.path();
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QDir(home.path()).filePath(QStringLiteral("no-bus")).toUtf8());

    QCoreApplication app(argc, argv);
    TestStoreFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storefaults.moc"

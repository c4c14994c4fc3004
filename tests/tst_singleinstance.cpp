// One copy of the app per user and data folder, checked with real processes: this program
// started again in its helper mode (a window like the app's, behind the real SingleInstance), and
// the real merchant-desk.

#include "ProcessCopy.h"
#include "core/Diagnostics.h"
#include "core/platform/SingleInstance.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::Copy;

namespace {

constexpr char helperFlag[] = "--instance";

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The helper: claims the folder like the app does; as the first copy it shows a minimised
// window, brings it forward when a later start asks, and reports what the window then is.
int runInstance(int argc, char** argv) {
    QApplication app(argc, argv);
    MainWindow::applyRootSettings();
    SingleInstance instance(QString::fromLocal8Bit(argv[2]));
    switch (instance.claim()) {
    case SingleInstance::Claim::HandedOver:
        say(QStringLiteral("handed over"));
        return 0;
    case SingleInstance::Claim::NoAnswer:
        say(QStringLiteral("no answer"));
        return 1;
    case SingleInstance::Claim::Unguarded:
        say(QStringLiteral("unguarded"));
        return 2;
    case SingleInstance::Claim::Primary:
        break;
    }
    auto* window = MainWindow::start(new QWidget);
    window->showMinimized();
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
        window->bringToFront();
        [[maybe_unused]] const bool active =
            QTest::qWaitFor([window] { return window->isActiveWindow(); }, 5000);
        say(QStringLiteral("brought forward: minimized=%1 visible=%2 active=%3")
                .arg(window->isMinimized())
                .arg(window->isVisible())
                .arg(window->isActiveWindow()));
    });
    say(QStringLiteral("primary"));
    return app.exec();
}

// Starting a program and its window under a loaded machine takes a while; the hand-over itself
// is bounded by its own time-out.
constexpr int startTimeoutMs = 30000;
constexpr int handOverTimeoutMs =
    static_cast<int>(std::chrono::milliseconds(SingleInstance::handOverTimeout).count());

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Socket files go to the runtime folder, which must stay short and private.
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    void secondStartBringsTheFirstForwardAndEnds() {
        Copy first(helper(), {helperFlag, dataFolder()});
        QTRY_VERIFY_WITH_TIMEOUT(first.said(QStringLiteral("primary")), startTimeoutMs);

        for (int start = 1; start <= 2; ++start) {
            Copy later(helper(), {helperFlag, dataFolder()});
            QTRY_VERIFY_WITH_TIMEOUT(later.hasEnded(), startTimeoutMs + handOverTimeoutMs);
            QVERIFY2(later.said(QStringLiteral("handed over")), qPrintable(later.output()));
            QCOMPARE(later.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(later.process().exitCode(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(first.output().count(QStringLiteral("brought forward")), start,
                                      startTimeoutMs);
        }
        QVERIFY2(first.said(QStringLiteral("brought forward: minimized=0 visible=1 active=1")),
                 qPrintable(first.output()));
        QVERIFY(!first.hasEnded());
    }

    void lockOfAKilledCopyIsTakenOver() {
        {
            Copy killed(helper(), {helperFlag, dataFolder()});
            QTRY_VERIFY_WITH_TIMEOUT(killed.said(QStringLiteral("primary")), startTimeoutMs);
            killed.process().kill();
            QVERIFY(killed.process().waitForFinished());
        }
        // What it left: the lock file and, on Unix, the socket file.
        QVERIFY(QFileInfo::exists(lockFile()));

        Copy next(helper(), {helperFlag, dataFolder()});
        QTRY_VERIFY_WITH_TIMEOUT(next.said(QStringLiteral("primary")) || next.hasEnded(),
                                 startTimeoutMs + handOverTimeoutMs);
        QVERIFY2(next.said(QStringLiteral("primary")), qPrintable(next.output()));

        // And it answers later starts in turn.
        Copy later(helper(), {helperFlag, dataFolder()});
        QTRY_VERIFY_WITH_TIMEOUT(later.hasEnded(), startTimeoutMs + handOverTimeoutMs);
        QVERIFY2(later.said(QStringLiteral("handed over")), qPrintable(later.output()));
        QTRY_VERIFY_WITH_TIMEOUT(next.said(QStringLiteral("brought forward: minimized=0 visible=1 active=1")),
                                 startTimeoutMs);
    }

    void copiesWithFoldersOfTheirOwnRunSideBySide() {
        QTemporaryDir otherFolder;
        QVERIFY(otherFolder.isValid());
        QVERIFY(SingleInstance(dataFolder()).serverName() != SingleInstance(otherFolder.path()).serverName());

        Copy first(helper(), {helperFlag, dataFolder()});
        Copy second(helper(), {helperFlag, otherFolder.path()});
        QTRY_VERIFY_WITH_TIMEOUT(first.said(QStringLiteral("primary")), startTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(second.said(QStringLiteral("primary")), startTimeoutMs);
    }

    // A copy that holds the lock but never answers (hung, or from another computer that shares
    // the folder) still keeps a second copy out, once the hand-over time is up.
    void copyThatDoesNotAnswerStillKeepsOthersOut() {
        QVERIFY(QDir().mkpath(dataFolder()));
        QLockFile held(lockFile());
        QVERIFY(held.tryLock(0));
        SingleInstance instance(dataFolder());
        QCOMPARE(instance.claim(), SingleInstance::Claim::NoAnswer);
    }

    void answersOnlyTheActivationRequest_data() {
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<bool>("activates");
        QTest::newRow("one line") << QByteArrayList{"activate\n"} << true;
        QTest::newRow("in pieces") << QByteArrayList{"acti", "vate", "\n"} << true;
        QTest::newRow("another request") << QByteArrayList{"quit\n"} << false;
        QTest::newRow("no end of line") << QByteArrayList{QByteArray(100, 'a')} << false;
        QTest::newRow("activate, then more") << QByteArrayList{"activate now\n"} << false;
    }

    void answersOnlyTheActivationRequest() {
        QFETCH(QByteArrayList, writes);
        QFETCH(bool, activates);
        SingleInstance instance(dataFolder());
        QCOMPARE(instance.claim(), SingleInstance::Claim::Primary);
        QSignalSpy activations(&instance, &SingleInstance::activationRequested);

        QLocalSocket client;
        QSignalSpy disconnected(&client, &QLocalSocket::disconnected);
        client.connectToServer(instance.serverName());
        QTRY_COMPARE(client.state(), QLocalSocket::ConnectedState);
        for (const auto& piece : writes) {
            client.write(piece);
            client.flush();
            QTest::qWait(20);
        }
        // Every request ends in the server hanging up: answered, refused, or too quiet.
        QTRY_VERIFY_WITH_TIMEOUT(!disconnected.isEmpty(), 10000);
        QCOMPARE(activations.size(), activates ? 1 : 0);
        QCOMPARE(client.readAll(), activates ? QByteArray("ok\n") : QByteArray());
    }

    // Without XDG_RUNTIME_DIR the socket's folder is the user's own, 0700, even where another
    // account has taken the usual name in the shared temporary folder first: no one else can
    // put a socket in its place, and a later start reaches this copy.
    void anotherAccountCannotTakeTheSocket_data() {
        QTest::addColumn<bool>("squatted");
        QTest::newRow("runtime folder free") << false;
        QTest::newRow("runtime folder taken by another account") << true;
    }

    void anotherAccountCannotTakeTheSocket() {
        QFETCH(bool, squatted);
        if (::geteuid() != 0)
            QSKIP("Acting as another account needs root");
        // A temporary folder open to all, as /tmp is.
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const auto runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto temp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtime);
            temp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", temp);
        });
        const auto usualName = shared.filePath(QStringLiteral("runtime-root"));
        if (squatted) {
            QCOMPARE(asNobody({"mkdir", "-m", "0777", usualName}), 0);
            QCOMPARE(QFileInfo(usualName).ownerId(), 65534u);
        }

        SingleInstance instance(dataFolder());
        QCOMPARE(instance.claim(), SingleInstance::Claim::Primary);
        const auto folder = QFileInfo(instance.serverName()).absolutePath();
        QVERIFY2(squatted != folder.startsWith(usualName), qPrintable(folder));
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, ::geteuid());
        QCOMPARE(status.st_mode & 0777, 0700u);
        // Another account can neither put its own socket there nor reach ours.
        QVERIFY(asNobody({"touch", QDir(folder).filePath("squatter")}) != 0);
        QVERIFY(asNobody({"test", "-e", instance.serverName()}) != 0);

        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("TMPDIR"), shared.path());
        QSignalSpy activations(&instance, &SingleInstance::activationRequested);
        Copy later(helper(), {helperFlag, dataFolder()}, environment);
        QTRY_VERIFY_WITH_TIMEOUT(later.hasEnded(), startTimeoutMs + handOverTimeoutMs);
        QVERIFY2(later.said(QStringLiteral("handed over")), qPrintable(later.output()));
        QCOMPARE(activations.size(), 1);
    }

    void cannotMakeItsLockWithoutAFolder() {
        const QString blocker = m_folder->filePath(QStringLiteral("a file"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QStringList lines;
        setDiagnosticSink([&lines](const QString& line) { lines << line; });
        SingleInstance instance(QDir(blocker).filePath(QStringLiteral("data")));
        const auto claim = instance.claim();
        setDiagnosticSink({});
        QCOMPARE(claim, SingleInstance::Claim::Unguarded);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Single instance: ")), qPrintable(lines.first()));
    }

    // The real app, with data folders of its own: a second start ends at once with 0 and leaves
    // the first one running.
    void secondStartOfTheAppEnds() {
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = m_folder->filePath(QString::fromLatin1(variable));
            QVERIFY(QDir().mkpath(folder));
            environment.insert(QString::fromLatin1(variable), folder);
        }
        const QString appLock = QDir(environment.value(QStringLiteral("XDG_DATA_HOME")))
                                    .filePath(QStringLiteral("MerchantDesk/MerchantDesk/merchant-desk.lock"));

        Copy first(QStringLiteral(MD_APP), {}, environment);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(appLock) || first.hasEnded(), startTimeoutMs);
        QVERIFY2(!first.hasEnded(), qPrintable(first.output()));

        Copy second(QStringLiteral(MD_APP), {}, environment);
        QTRY_VERIFY_WITH_TIMEOUT(second.hasEnded(), startTimeoutMs + handOverTimeoutMs);
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(!first.hasEnded());
    }

private:
    static QString helper() { return QCoreApplication::applicationFilePath(); }
    // Runs a command as the account "nobody"; its exit code.
    static int asNobody(const QStringList& command) {
        return QProcess::execute(QStringLiteral("setpriv"),
                                 QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--"} +
                                     command);
    }
    QString dataFolder() const { return m_folder->filePath(QStringLiteral("data")); }
    QString lockFile() const { return QDir(dataFolder()).filePath(SingleInstance::lockFileName()); }

    QTemporaryDir m_runtime{QDir::tempPath() + QStringLiteral("/md-run-XXXXXX")};
    std::unique_ptr<QTemporaryDir> m_folder;
};

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], helperFlag) == 0)
        return runInstance(argc, argv);
    QApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"

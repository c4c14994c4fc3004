/*
 * Runs the built program in a child process, lets it crash, and follows the report from the crash
 * handler through the next start to the text file a user saves. Two further tests skip the crash
 * and work on small report files written by hand with chosen times. All tests share one temporary
 * folder but keep to subfolders of their own. The save question is answered by a function
 * installed for the whole process, so it is taken out again after each test.
 */
#include "ButtonFinder.h"
#include "ProcessCopy.h"
#include "StackWindow.h"
#include "core/CrashReports.h"
#include "core/DiagnosticLog.h"
#include "ui/Components/CrashNotice.h"
#include "webcontrol/SaveLocation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace testsupport;

namespace {

// Starting the program and its window on a loaded machine takes a while.
constexpr int startTimeoutMs = 60000;

// The real program with data folders of its own.
QProcessEnvironment appEnvironment(const QString& home, const QStringList& extraVariables) {
    // The child inherits the system's environment, and then the home and XDG folders are replaced.
    // With home "/tmp/x", XDG_DATA_HOME becomes "/tmp/x/XDG_DATA_HOME", so a run here does not
    // write to the data of whoever runs the tests.
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const auto folder = QDir(home).filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    environment.insert(QStringLiteral("MD_NO_ENGINE_WARMUP"), QStringLiteral("1"));
    for (const auto& variable : extraVariables)
        environment.insert(variable, QStringLiteral("1"));
    return environment;
}

// Two of these given the same home work on the same data, which is how a second start finds what
// the first one left behind.
class App : public Copy {
public:
    explicit App(const QString& home, const QStringList& extraVariables = {})
        : Copy(QStringLiteral(MD_APP), {}, appEnvironment(home, extraVariables)) {}
};

QString dataFolder(const QString& home) {
    // Has to agree with appEnvironment(), which names each folder after its variable. A change to
    // the naming there makes the tests look for reports in the wrong place.
    return QDir(home).filePath(QStringLiteral("XDG_DATA_HOME/MerchantDesk/MerchantDesk"));
}

QString readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty text, so a missing file shows up as a failed
    // comparison in the caller.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QVERIFY returns from this helper only: a failure is recorded, but the calling test runs on to
// its next line.
void makeReport(const QString& path, const QDateTime& time) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("MDMP");
    // Written out now, so that closing does not set the time again.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

class TestCrashReports : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // The installed askers capture a local target path by reference. Left in place, they would
    // refer to a variable that ended with its test.
    void cleanup() { setSaveLocationAsker({}); }

    // The developer build's hook crashes the real program once its first screen has settled:
    // the handler leaves a report with the signal and a backtrace, the user's alone; the next
    // start tells of it once, and the notice's "Save report…" writes it with the log's last
    // lines before the crash.
    void crashLeavesAReportThatTheNextStartTellsOf() {
        const auto home = QDir(m_dir.path()).filePath(QStringLiteral("crash"));
        const auto crashes = QDir(dataFolder(home)).filePath(QStringLiteral("crashes"));
        {
            App crashing(home, {QStringLiteral("MD_DEV_CRASH_AFTER_START")});
            QTRY_VERIFY_WITH_TIMEOUT(crashing.hasEnded(), startTimeoutMs);
            // The handler has to let the signal end the process after writing the report. If it
            // left through a normal exit, the status would be NormalExit. For a crashed process on
            // Unix the exit code is the signal's number.
            QCOMPARE(crashing.process().exitStatus(), QProcess::CrashExit);
            QCOMPARE(crashing.process().exitCode(), SIGSEGV);
        }
        const auto reports = QDir(crashes).entryInfoList({QStringLiteral("crash-*.txt")}, QDir::Files);
        QCOMPARE(reports.size(), 1);
        const auto report = reports.first().filePath();
        // On Unix, Qt reports the owner's bits a second time as those of the current user, so a
        // file with mode 0600 shows both pairs.
        QCOMPARE(QFile::permissions(report), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        const auto text = readAll(report);
        QVERIFY2(text.startsWith(QStringLiteral("Merchant Desk ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nSignal 11: SIGSEGV")), qPrintable(text));
        // Everything after the first "Backtrace:" line. Without that heading the section is empty,
        // and the count below fails.
        const auto backtrace = text.section(QStringLiteral("Backtrace:\n"), 1);
        QVERIFY2(backtrace.count(QLatin1Char('\n')) >= 3, qPrintable(text));
        QVERIFY2(backtrace.contains(QStringLiteral("merchant-desk(")), qPrintable(text));

        {
            App next(home);
            const auto told =
                QStringLiteral("The last run ended in a crash: %1").arg(reports.first().fileName());
            // The wait also ends when the program dies, so a failed start is reported at once
            // instead of after the full minute. The check that follows tells the two endings
            // apart.
            QTRY_VERIFY2_WITH_TIMEOUT(next.output().contains(told) || next.hasEnded(),
                                      qPrintable(next.output()), startTimeoutMs);
            QVERIFY2(!next.hasEnded(), qPrintable(next.output()));
        }
        QCOMPARE(crashreports::unnoticed(crashes), std::nullopt);

        // Read only after the second run over the same home. The line about crashing on purpose is
        // still expected among these lines when the saved text is checked.
        const auto logLines =
            diagnosticlog::lastLines(QDir(dataFolder(home)).filePath(QStringLiteral("logs")), 200);
        StackWindow window;
        auto* screen = new QWidget;
        window.stack()->push(screen);
        QVERIFY(window.show());
        const auto target = QDir(home).filePath(QStringLiteral("saved-crash.txt"));
        setSaveLocationAsker([&](QWidget*, const SaveQuestion&) { return target; });
        QVERIFY(showCrashNotice(screen, report, logLines));
        QVERIFY(window.stack()->findChild<QWidget*>(QStringLiteral("crashNotice")));
        QVERIFY(shownButtonIn(window.stack(), QStringLiteral("Dismiss")));
        window.clickOn(shownButtonIn(window.stack(), QStringLiteral("Save report…")));
        QTRY_VERIFY(QFileInfo::exists(target));
        const auto saved = readAll(target);
        for (const auto& part : {QStringLiteral("Merchant Desk closed unexpectedly."), text,
                                 QStringLiteral("Z Crashing on purpose (MD_DEV_CRASH_AFTER_START)\n")})
            QVERIFY2(saved.contains(part), qPrintable(part + QStringLiteral(" is not in:\n") + saved));
    }

    // Only the newest reports stay; a notice is owed for the newest one made since the last.
    void keepsTheNewestReportsAndNoticesEachOnce() {
        const auto folder = QDir(m_dir.path()).filePath(QStringLiteral("kept"));
        QVERIFY(QDir().mkpath(folder));
        const auto now = QDateTime::currentDateTimeUtc();
        // Age is in minutes, so crash-1 is the newest. Three reports more than may be kept are
        // made, which gives keepNewest() something to remove.
        for (int age = 1; age <= crashreports::keptReports + 3; ++age)
            makeReport(QDir(folder).filePath(QStringLiteral("crash-%1.dmp").arg(age)),
                       now.addSecs(-60 * age));
        QCOMPARE(crashreports::unnoticed(folder), QDir(folder).filePath(QStringLiteral("crash-1.dmp")));
        crashreports::keepNewest(folder);
        QStringList kept;
        for (int age = 1; age <= crashreports::keptReports; ++age)
            kept << QStringLiteral("crash-%1.dmp").arg(age);
        // QDir::Time lists the newest first, so this one comparison checks both which reports
        // stayed and that their times were left alone.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("crash-*")}, QDir::Files, QDir::Time), kept);

        crashreports::markNoticed(folder);
        QCOMPARE(crashreports::unnoticed(folder), std::nullopt);
        // Dated five seconds past the moment the test began, and so newer than all the others. A
        // text report is owed a notice just as a dump is.
        makeReport(QDir(folder).filePath(QStringLiteral("crash-0.txt")), now.addSecs(5));
        QCOMPARE(crashreports::unnoticed(folder), QDir(folder).filePath(QStringLiteral("crash-0.txt")));
    }

    // A minidump is binary: it is copied beside the saved text, which names it.
    void minidumpIsCopiedBesideTheSavedText() {
        const auto folder = QDir(m_dir.path()).filePath(QStringLiteral("dump"));
        QVERIFY(QDir().mkpath(folder));
        const auto dump = QDir(folder).filePath(QStringLiteral("crash-1.dmp"));
        makeReport(dump, QDateTime::currentDateTimeUtc());
        StackWindow window;
        auto* screen = new QWidget;
        window.stack()->push(screen);
        QVERIFY(window.show());
        const auto target = QDir(folder).filePath(QStringLiteral("for-support.txt"));
        setSaveLocationAsker([&](QWidget*, const SaveQuestion&) { return target; });
        QCOMPARE(saveCrashReport(screen, dump, {QStringLiteral("a line")}), target);
        // The copy takes its name from the chosen target, not from the dump: for-support.txt gives
        // for-support.dmp, although the source is crash-1.dmp.
        QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("for-support.dmp"))), QStringLiteral("MDMP"));
        QVERIFY(readAll(target).contains(QStringLiteral("saved beside this file as for-support.dmp")));
    }
};

QTEST_MAIN(TestCrashReports)
#include "tst_crashreports.moc"

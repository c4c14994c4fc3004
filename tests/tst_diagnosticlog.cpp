#include "TestSupport.h"
#include "core/DiagnosticLog.h"
#include "core/Diagnostics.h"
#include "core/platform/NavigationRules.h"
#include "core/platform/PublicAddress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace testsupport;

namespace {

const QRegularExpression stampedLine(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S)"));

QString everythingIn(const QString& folder) {
    QString text;
    for (const auto& name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

} // namespace

class TestDiagnosticLog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_folder;

private slots:
    void init() {
        m_folder = QDir(m_dir.path()).filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QVERIFY(diagnosticlog::start(m_folder));
    }
    void cleanup() { diagnosticlog::stop(); }

    // The lines of a session where the address echo could not be reached and the page was
    // refused a navigation: both are in the file with their timestamps, while the sink (standard
    // output in the app) still gets the plain line; the query that carried a link code is in
    // neither.
    void keepsEachLineTimestampedAndFreeOfQueries() {
        TestServices services;
        const auto refusing = refusingTarget();
        services.settings().publicIpServiceUrl =
            QStringLiteral("http://127.0.0.1:%1/ip?token=planted-query-secret").arg(refusing.port);
        DiagnosticCapture capture;
        QCoro::waitFor(getPublicIp());
        diagnosticLine(QStringLiteral("Refused the page's navigation to %1")
                           .arg(addressForDiagnostics(
                               QStringLiteral("https://elsewhere.example/desktoplogin?planted-link-code"))));

        const auto lines = diagnosticlog::lastLines(m_folder, 10);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(QStringLiteral("Public address lookup failed")), qPrintable(lines[0]));
        QVERIFY2(
            lines[1].contains(QStringLiteral("Refused the page's navigation to https://elsewhere.example")),
            qPrintable(lines[1]));
        for (const auto& line : lines)
            QVERIFY2(stampedLine.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(capture.lines().size(), 2);
        QVERIFY(!stampedLine.match(capture.lines()[0]).hasMatch());
        QVERIFY(lines[0].endsWith(capture.lines()[0]));

        const auto onDisk = everythingIn(m_folder);
        QVERIFY(!onDisk.contains(QStringLiteral("planted-query-secret")));
        QVERIFY(!onDisk.contains(QStringLiteral("planted-link-code")));
    }

    // A line with line breaks of its own cannot pass for several lines with timestamps.
    void indentsALinesOwnLineBreaks() {
        DiagnosticCapture capture;
        diagnosticLine(QStringLiteral("first\n2020-01-01T00:00:00.000Z forged"));
        const auto lines = diagnosticlog::lastLines(m_folder, 10);
        QCOMPARE(lines.size(), 2);
        QVERIFY(stampedLine.match(lines[0]).hasMatch());
        QCOMPARE(lines[1], QStringLiteral("    2020-01-01T00:00:00.000Z forged"));
    }

    // Rotation keeps the newest lines, in as many files as it may keep, each within its size;
    // lastLines reads across the files in order.
    void rotationKeepsTheNewestFilesWithinTheirSize() {
        diagnosticlog::stop();
        QVERIFY(diagnosticlog::start(m_folder, {4096, 3}));
        DiagnosticCapture capture;
        const int count = 400;
        for (int index = 0; index < count; ++index)
            diagnosticLine(
                QStringLiteral("line %1 %2").arg(index, 4, 10, QLatin1Char('0')).arg(QString(60, u'x')));

        const auto files = QDir(m_folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files,
                 (QStringList{QStringLiteral("merchant-desk.1.log"), QStringLiteral("merchant-desk.2.log"),
                              QStringLiteral("merchant-desk.log")}));
        for (const auto& name : files)
            QVERIFY2(QFileInfo(QDir(m_folder).filePath(name)).size() <= 4096, qPrintable(name));
        const auto tail = diagnosticlog::lastLines(m_folder, 80);
        QCOMPARE(tail.size(), 80);
        for (int index = 0; index < tail.size(); ++index)
            QVERIFY2(tail[index].contains(
                         QStringLiteral("line %1 ").arg(count - 80 + index, 4, 10, QLatin1Char('0'))),
                     qPrintable(tail[index]));
        QVERIFY(!everythingIn(m_folder).contains(QStringLiteral("line 0000 ")));
    }

    // The files are the user's alone, also one that an older version left readable by others,
    // and those rotation makes.
    void filesAreTheUsersAlone() {
        diagnosticlog::stop();
        QFile old(QDir(m_folder).filePath(QString::fromLatin1(diagnosticlog::currentFileName)));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther));
        QVERIFY(diagnosticlog::start(m_folder, {2048, 2}));
        const auto userAlone =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
        QCOMPARE(old.permissions(), userAlone);
        DiagnosticCapture capture;
        for (int index = 0; index < 100; ++index)
            diagnosticLine(QString(50, u'y'));

        for (const auto& name : QDir(m_folder).entryList(QDir::Files))
            QCOMPARE(QFile::permissions(QDir(m_folder).filePath(name)), userAlone);
        QCOMPARE(QFile::permissions(m_folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeOther | QFileDevice::ExeGroup),
                 QFileDevice::Permissions{});
    }

    // What a burst of lines costs the thread that writes them (the UI thread, in the app).
    void burstOfLines() {
        diagnosticlog::stop();
        QVERIFY(diagnosticlog::start(m_folder));
        DiagnosticCapture capture;
        QElapsedTimer timer;
        timer.start();
        const int count = 10000;
        for (int index = 0; index < count; ++index)
            diagnosticLine(
                QStringLiteral("Refused the page's navigation to https://elsewhere.example/%1").arg(index));
        qInfo("%d lines in %lld ms (%.1f µs a line)", count, static_cast<long long>(timer.elapsed()),
              timer.nsecsElapsed() / 1000.0 / count);
        QCOMPARE(diagnosticlog::lastLines(m_folder, 1).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticLog)
#include "tst_diagnosticlog.moc"

#include "FakeWindowsFacts.h"
#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/PosixWindowsFacts.h"

#include <QCoroTask>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace testsupport;
using windowsfacts::RegistryValue;

namespace {

Result<DeviceIdentity> identity() {
    return QCoro::waitFor(getDeviceIdentity());
}

RegistryValue rawValue(std::uint32_t type, const QByteArray& data) {
    return RegistryValue{type, std::vector<std::uint8_t>(data.cbegin(), data.cend())};
}

QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (const QChar unit : text) {
        bytes.append(static_cast<char>(unit.unicode() & 0xff));
        bytes.append(static_cast<char>(unit.unicode() >> 8));
    }
    return bytes;
}

} // namespace

class TestDeviceIdentity : public QObject {
    Q_OBJECT
private:
    FakeWindowsFacts* facts = nullptr;
    AppServices saved;

private slots:
    void init() {
        saved = AppServices::instance();
        facts = new FakeWindowsFacts;
        AppServices::instance().deviceFacts = facts;
        resetDeviceIdentity();
    }
    void cleanup() {
        resetDeviceIdentity();
        AppServices::instance() = saved;
        delete facts;
    }

    void gathersEveryFactFromItsSource() {
        const auto gathered = identity();
        QVERIFY2(gathered.ok(), qPrintable(gathered.ok() ? QString() : gathered.cause()));
        const DeviceIdentity expected{
            QStringLiteral("DESK-7.corp.example"),
            QStringLiteral("{6F0A2C1E-8B3D-4E55-9A7C-2D1B0E9F4A11}"),
            8,
            QStringLiteral("Windows 10 Pro"),
            1,
            QStringLiteral("Shop Owner"),
            QStringLiteral("merchant"),
            19045,
            QStringLiteral("22H2"),
            QStringLiteral("2009"),
            QStringLiteral("19041.vb_release.191206-1406"),
            QStringLiteral("19041.1.amd64fre.vb_release.191206-1406"),
        };
        QCOMPARE(*gathered, expected);
    }

    void productNameFollowsTheBuildNumber_data() {
        QTest::addColumn<QString>("productName");
        QTest::addColumn<uint>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Windows 11 build") << "Windows 10 Home" << 22000u << "Windows 11 Home";
        QTest::newRow("Windows 10 build") << "Windows 10 Home" << 19045u << "Windows 10 Home";
        QTest::newRow("last Windows 10 build") << "Windows 10 Pro" << 21999u << "Windows 10 Pro";
        QTest::newRow("later build") << "Windows 10 Pro" << 26100u << "Windows 11 Pro";
        QTest::newRow("100 becomes 110") << "Edition 100" << 22631u << "Edition 110";
        QTest::newRow("every occurrence") << "Windows 10 Pro 10" << 22000u << "Windows 11 Pro 11";
        QTest::newRow("from the left, not overlapping") << "1010" << 22000u << "1111";
        QTest::newRow("nothing to replace") << "Windows Server 2022" << 22000u << "Windows Server 2022";
    }
    void productNameFollowsTheBuildNumber() {
        QFETCH(QString, productName);
        QFETCH(uint, build);
        QFETCH(QString, expected);
        facts->keys[FakeWindowsFacts::currentVersion][u"ProductName"] =
            FakeWindowsFacts::text(productName.toStdU16String());
        facts->version.buildNumber = build;
        const auto gathered = identity();
        QVERIFY(gathered.ok());
        QCOMPARE(gathered->productName, expected);
        QCOMPARE(gathered->buildNumber, build);
    }

    // A value that is missing, unreadable or not a string is empty text and no failure.
    void readsRegistryValuesAsText_data() {
        QTest::addColumn<QString>("valueName");
        QTest::addColumn<bool>("present");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        const uint sz = windowsfacts::regSz;
        QTest::newRow("missing DisplayVersion") << "DisplayVersion" << false << sz << QByteArray() << "";
        QTest::newRow("numeric MachineId")
            << "MachineId" << true << uint(windowsfacts::regDword) << QByteArray("\x2a\0\0\0", 4) << "";
        QTest::newRow("binary") << "ReleaseId" << true << uint(windowsfacts::regBinary) << utf16le("2009")
                                << "";
        QTest::newRow("multi-string") << "ReleaseId" << true << uint(windowsfacts::regMultiSz)
                                      << utf16le(QString::fromLatin1("a\0b\0\0", 5)) << "";
        QTest::newRow("expandable kept unexpanded")
            << "RegisteredOwner" << true << uint(windowsfacts::regExpandSz)
            << utf16le(QString::fromLatin1("%USERNAME%\0", 11)) << "%USERNAME%";
        QTest::newRow("link") << "BuildLab" << true << uint(windowsfacts::regLink) << utf16le("lab") << "lab";
        QTest::newRow("ends at the first NUL")
            << "MachineId" << true << sz << utf16le(QString::fromLatin1("{ID}\0stale", 10)) << "{ID}";
        QTest::newRow("no terminating NUL") << "DisplayVersion" << true << sz << utf16le("22H2") << "22H2";
        QTest::newRow("odd last byte dropped")
            << "DisplayVersion" << true << sz << utf16le("22H2") + QByteArray("\x33", 1) << "22H2";
        QTest::newRow("empty") << "DisplayVersion" << true << sz << QByteArray() << "";
        QTest::newRow("blanks kept, nothing trimmed")
            << "RegisteredOwner" << true << sz << utf16le(QString::fromLatin1("  Ow ner \0", 10))
            << "  Ow ner ";
        QTest::newRow("non-ASCII and a surrogate pair")
            << "RegisteredOwner" << true << sz << utf16le(QStringLiteral("Jos\u00e9 \U0001F600"))
            << "Jos\u00e9 \U0001F600";
    }
    void readsRegistryValuesAsText() {
        QFETCH(QString, valueName);
        QFETCH(bool, present);
        QFETCH(uint, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        const auto key =
            valueName == u"MachineId" ? FakeWindowsFacts::sqmClient : FakeWindowsFacts::currentVersion;
        auto& values = facts->keys[key];
        if (present)
            values[valueName.toStdU16String()] = rawValue(type, data);
        else
            values.erase(valueName.toStdU16String());

        const auto gathered = identity();
        QVERIFY(gathered.ok());
        const QHash<QString, QString> members{
            {QStringLiteral("MachineId"), gathered->deviceId},
            {QStringLiteral("DisplayVersion"), gathered->displayVersion},
            {QStringLiteral("ReleaseId"), gathered->releaseId},
            {QStringLiteral("RegisteredOwner"), gathered->registeredOwner},
            {QStringLiteral("BuildLab"), gathered->buildLab},
        };
        QCOMPARE(members.value(valueName), expected);
        QCOMPARE(gathered->productName, QStringLiteral("Windows 10 Pro"));
    }

    void failuresCarryTheWindowsErrorCode_data() {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<uint>("code");
        QTest::newRow("SQMClient key denied") << "sqm" << 5u;
        QTest::newRow("no CurrentVersion key") << "currentVersion" << 2u;
        QTest::newRow("computer name") << "computerName" << 234u;
        QTest::newRow("user name") << "userName" << 1332u;
    }
    void failuresCarryTheWindowsErrorCode() {
        QFETCH(QString, broken);
        QFETCH(uint, code);
        if (broken == u"sqm")
            facts->keyErrors[FakeWindowsFacts::sqmClient] = code;
        else if (broken == u"currentVersion")
            facts->keyErrors[FakeWindowsFacts::currentVersion] = code;
        else if (broken == u"computerName")
            facts->computer = {code, {}};
        else
            facts->user = {code, {}};

        const auto first = identity();
        QVERIFY(!first.ok());
        QVERIFY2(first.cause().contains(QStringLiteral("Windows error %1").arg(code)),
                 qPrintable(first.cause()));

        // Nothing was kept: the next request asks Windows again, and fails again.
        const int asked = facts->questions;
        QVERIFY(!identity().ok());
        QVERIFY(facts->questions > asked);
    }

    // Some Windows installations lack the key: like a missing value, an empty device ID,
    // said once in a diagnostic line.
    void missingMachineIdKeyReadsAsEmptyText() {
        facts->keys.erase(FakeWindowsFacts::sqmClient);
        DiagnosticCapture diagnostics;
        const auto gathered = identity();
        QVERIFY2(gathered.ok(), qPrintable(gathered.ok() ? QString() : gathered.cause()));
        QCOMPARE(gathered->deviceId, QString());
        QCOMPARE(gathered->computerName, QStringLiteral("DESK-7.corp.example"));
        QCOMPARE(gathered->productName, QStringLiteral("Windows 10 Pro"));
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY2(diagnostics.lines().first().contains(QStringLiteral("SOFTWARE\\Microsoft\\SQMClient")),
                 qPrintable(diagnostics.lines().first()));

        // Kept for the run like any other record: no second line.
        QCOMPARE(identity()->deviceId, QString());
        QCOMPARE(diagnostics.lines().size(), 1);
    }

    // The stand-in off Windows: no machine-id file is a missing key there.
    void thisSystemWithoutAMachineIdSendsItEmpty() {
        QTemporaryDir folder;
        windowsfacts::PosixWindowsFacts system(
            QFile::encodeName(folder.filePath("machine-id")).toStdString());
        DiagnosticCapture diagnostics;
        const auto gathered = gatherDeviceIdentity(system);
        QVERIFY2(gathered.ok(), qPrintable(gathered.ok() ? QString() : gathered.cause()));
        QCOMPARE(gathered->deviceId, QString());
        QCOMPARE(diagnostics.lines().size(), 1);

        QFile file(folder.filePath("machine-id"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789abcdef0123456789abcdef\n");
        file.close();
        const auto withFile = gatherDeviceIdentity(system);
        QVERIFY(withFile.ok());
        QCOMPARE(withFile->deviceId, QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(diagnostics.lines().size(), 1);
    }

    void aFailedGatheringIsRetriedByTheNextRequest() {
        facts->keyErrors[FakeWindowsFacts::sqmClient] = 5;
        QVERIFY(!identity().ok());
        facts->keyErrors.clear();
        const auto second = identity();
        QVERIFY(second.ok());
        QCOMPARE(second->deviceId, QStringLiteral("{6F0A2C1E-8B3D-4E55-9A7C-2D1B0E9F4A11}"));
    }

    void secondRequestReadsNothingAndSendsTheSameValues() {
        const auto first = identity();
        QVERIFY(first.ok());
        facts->questions = 0;
        facts->computer = {0, u"RENAMED"};
        facts->processors = 2;
        const auto second = identity();
        QVERIFY(second.ok());
        QCOMPARE(*second, *first);
        QCOMPARE(*identity(), *first);
        QCOMPARE(facts->questions, 0);

        // A new run gathers afresh.
        resetDeviceIdentity();
        QCOMPARE(identity()->computerName, QStringLiteral("RENAMED"));
    }

    void failsWithoutAFactsProvider() {
        AppServices::instance().deviceFacts = nullptr;
        QVERIFY(!identity().ok());
    }

    void thisSystemAnswersWithItsOwnValues() {
        windowsfacts::PosixWindowsFacts system;
        const auto gathered = gatherDeviceIdentity(system);
        QVERIFY2(gathered.ok(), qPrintable(gathered.ok() ? QString() : gathered.cause()));
        QCOMPARE(gathered->computerName, QHostInfo::localHostName());
        QCOMPARE(gathered->numberOfCores, quint32(::sysconf(_SC_NPROCESSORS_ONLN)));
        QVERIFY(!gathered->userName.isEmpty());
        QVERIFY(!gathered->buildLab.isEmpty());
        QCOMPARE(gathered->productType, 1u);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_deviceidentity.moc"

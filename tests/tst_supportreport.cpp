#include "BuildInfo.h"
#include "StackWindow.h"
#include "TestSupport.h"
#include "core/DataSave/SharePref.h"
#include "core/DiagnosticLog.h"
#include "core/Diagnostics.h"
#include "core/platform/NavigationRules.h"
#include "core/platform/ProxySettings.h"
#include "core/platform/WebDataLocation.h"
#include "ui/Components/AboutDialog.h"
#include "webcontrol/SaveLocation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace testsupport;

namespace {

QTemporaryDir& home() {
    static QTemporaryDir dir;
    return dir;
}

QPushButton* buttonNamed(QWidget* within, const QString& text) {
    for (auto* button : within->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSupportReport : public QObject {
    Q_OBJECT
    std::unique_ptr<StackWindow> m_window;
    QWidget* m_screen = nullptr;

private slots:
    void initTestCase() { QVERIFY(diagnosticlog::start(diagnosticlog::defaultFolder())); }
    void init() {
        m_window = std::make_unique<StackWindow>();
        m_screen = new QWidget;
        m_window->stack()->push(m_screen);
        QVERIFY(m_window->show());
    }
    void cleanup() {
        setSaveLocationAsker({});
        m_window.reset();
    }

    // The facts come from the build, Qt, the browser library and the folders the app uses.
    void aboutShowsVersionsAndWhereTheDataLives() {
        QVERIFY(showAboutDialog(m_screen));
        auto* facts = m_window->stack()->findChild<QLabel*>(QStringLiteral("aboutFacts"));
        QVERIFY(facts);
        const auto text = facts->text();
        QVERIFY2(text.contains(QStringLiteral("Merchant Desk %1").arg(QLatin1String(BuildInfo::version))),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Qt: %1").arg(QLatin1String(qVersion()))), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Qt WebEngine 6.")) &&
                     text.contains(QStringLiteral("Chromium 1")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Commit: %1").arg(QLatin1String(BuildInfo::commit))),
                 qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(
                     QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))),
                 qPrintable(text));
    }

    // Every secret a merchant's computer holds is planted where the report looks (the
    // credential store, the proxy's settings, a profile's cookies, the settings' and the log's
    // addresses); the report, saved through the save seam from the About dialog, has the facts
    // support needs and none of them.
    void supportReportHoldsTheFactsAndNoSecret() {
        TestServices services;
        const auto saved = QCoro::waitFor(
            SharePrefence().Save(QStringLiteral("merchant-7"), QStringLiteral("planted-merchant-key"),
                                 QStringLiteral("planted-content-key"), QStringLiteral("5550100")));
        QVERIFY2(saved.ok(), qPrintable(saved.ok() ? QString() : saved.cause()));
        services.settings().apiBaseUrl = QStringLiteral("http://backend.invalid/api?planted-settings-query");
        services.settings().dashboardBaseUrl = QStringLiteral("http://127.0.0.1:9");
        const auto linkCode = QStringLiteral("planted-link-code");
        const auto profile =
            webdata::folderFor(webdata::defaultStorageRoot(), webdata::storageKeyForLinkCode(linkCode));
        writeFile(QDir(profile).filePath(QStringLiteral("Cookies")), "session=planted-cookie-value");
        writeFile(
            QDir(webdata::folderFor(webdata::defaultCacheRoot(), webdata::storageKeyForLinkCode(linkCode)))
                .filePath(QStringLiteral("entry")),
            QByteArray(3000, 'c'));
        {
            DiagnosticCapture capture;
            diagnosticLine(QStringLiteral("Refused the page's navigation to %1")
                               .arg(addressForDiagnostics(
                                   QStringLiteral("http://127.0.0.1:9/desktoplogin?%1").arg(linkCode))));
            diagnosticLine(
                QStringLiteral("Opening %1 in the system's browser")
                    .arg(addressForDiagnostics(QStringLiteral("https://maps.example/?q=planted-query"))));
        }

        const auto target = QDir(home().path()).filePath(QStringLiteral("chosen/support.txt"));
        QDir().mkpath(QFileInfo(target).path());
        SaveQuestion asked;
        setSaveLocationAsker([&](QWidget*, const SaveQuestion& question) {
            asked = question;
            return target;
        });
        QVERIFY(showAboutDialog(m_screen));
        auto* save = buttonNamed(m_window->stack(), QStringLiteral("Save support report…"));
        QVERIFY(save);
        m_window->clickOn(save);
        QTRY_VERIFY(QFileInfo::exists(target));
        QVERIFY2(
            QFileInfo(asked.suggestedPath).fileName().startsWith(QStringLiteral("merchant-desk-support-")),
            qPrintable(asked.suggestedPath));

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto report = QString::fromUtf8(file.readAll());
        for (const auto& fact :
             {QStringLiteral("Merchant Desk %1").arg(QLatin1String(BuildInfo::version)),
              QStringLiteral("Chromium"), QStringLiteral("Backend: http://backend.invalid/api\n"),
              QStringLiteral("Proxy for the backend: 127.0.0.1:3128"),
              QStringLiteral("Profiles on this computer: 1"), QStringLiteral("(3000 bytes)"),
              QStringLiteral("Z Refused the page's navigation to http://127.0.0.1:9/desktoplogin\n"),
              QStringLiteral("Z Opening https://maps.example/ in the system's browser\n")})
            QVERIFY2(report.contains(fact), qPrintable(fact + QStringLiteral(" is not in:\n") + report));
        for (const auto& secret :
             {QStringLiteral("planted-merchant-key"), QStringLiteral("planted-content-key"),
              QStringLiteral("planted-proxy-password"), QStringLiteral("planted-cookie-value"), linkCode,
              QStringLiteral("planted-query"), QStringLiteral("planted-settings-query")})
            QVERIFY2(!report.contains(secret), qPrintable(secret));
    }

    // A cancelled question writes nothing; a place that cannot be written says so.
    void cancelledOrUnwritableSaveWritesNothing() {
        setSaveLocationAsker([](QWidget*, const SaveQuestion&) { return QString(); });
        QCOMPARE(saveSupportReport(m_screen), QString());
        DiagnosticCapture capture;
        setSaveLocationAsker(
            [](QWidget*, const SaveQuestion&) { return QStringLiteral("/proc/no-such-folder/report.txt"); });
        QCOMPARE(saveSupportReport(m_screen), QString());
        QVERIFY(capture.contains(QStringLiteral("A report could not be saved")));
    }
};

int main(int argc, char* argv[]) {
    // Folders of its own, and a proxy with a password, before anything reads them.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const auto folder = QDir(home().path()).filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }
    qputenv("http_proxy", "http://someone:planted-proxy-password@127.0.0.1:3128");
    qputenv("no_proxy", "");
    QCoreApplication::setOrganizationName(QStringLiteral("MerchantDesk"));
    QCoreApplication::setApplicationName(QStringLiteral("MerchantDesk"));
    proxysettings::followSystem();
    QApplication app(argc, argv);
    TestSupportReport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_supportreport.moc"

// How the browser engine composes its pages: without a graphics processor, through Qt
// Quick's software renderer instead of OpenGL on a software rasteriser.
#include "ui/platform/EngineProcess.h"
#include "ui/platform/GraphicsDevice.h"
#include "webcontrol/WebControl.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each test pairs a table of rows with a body of the same name. The rows share one process, so
// what a row writes to the environment is still there for the next unless the body sets it again.
class TestComposition : public QObject {
    Q_OBJECT
private slots:
    void overrideOrMachineDecides_data() {
        QTest::addColumn<QByteArray>("override");
        QTest::addColumn<bool>("graphicsProcessor");
        QTest::addColumn<bool>("software");
        QTest::newRow("no processor") << QByteArray() << false << true;
        QTest::newRow("processor") << QByteArray() << true << false;
        QTest::newRow("asked for software") << QByteArray("software") << true << true;
        // A known word beats the machine in both directions: here no processor is present and
        // hardware is still chosen. The unknown word "fast" has no such weight, so the same
        // machine ends in software.
        QTest::newRow("asked for hardware") << QByteArray("hardware") << false << false;
        QTest::newRow("unknown word: the machine") << QByteArray("fast") << false << true;
    }
    void overrideOrMachineDecides() {
        QFETCH(QByteArray, override);
        QFETCH(bool, graphicsProcessor);
        QFETCH(bool, software);
        QCOMPARE(chooseComposition(override, graphicsProcessor) == Composition::Software, software);
    }

    void renderNodeMeansAProcessor_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<bool>("found");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("display card only") << QStringList{"card0"} << false;
        QTest::newRow("render node") << QStringList{"card0", "renderD128"} << true;
    }
    void renderNodeMeansAProcessor() {
        QFETCH(QStringList, devices);
        QFETCH(bool, found);
        QTemporaryDir dri;
        for (const auto& name : devices) {
            // Empty files do as devices, because the check is given the folder to look in. Each
            // one is closed at the end of its round, before the folder is examined.
            QFile device(dri.filePath(name));
            QVERIFY(device.open(QIODevice::WriteOnly));
        }
        QCOMPARE(hasRenderNode(dri.path()), found);
        // A folder that does not exist means no processor, whatever the row put into the real one.
        QVERIFY(!hasRenderNode(dri.filePath("missing")));
    }

    // The choice reaches Qt Quick (which the engine follows) before the application exists;
    // a developer's own choice of renderer stands.
    void processSettingsCarryTheChoice_data() {
        QTest::addColumn<QByteArray>("override");
        QTest::addColumn<QByteArray>("developers");
        QTest::addColumn<QByteArray>("backend");
        QTest::newRow("software") << QByteArray("software") << QByteArray() << QByteArray("software");
        // qgetenv() gives an empty array for an unset variable, so an empty backend here means
        // that nothing was chosen for Qt Quick.
        QTest::newRow("hardware") << QByteArray("hardware") << QByteArray() << QByteArray();
        QTest::newRow("developer's renderer")
            << QByteArray("software") << QByteArray("rhi") << QByteArray("rhi");
    }
    void processSettingsCarryTheChoice() {
        QFETCH(QByteArray, override);
        QFETCH(QByteArray, developers);
        QFETCH(QByteArray, backend);
        qputenv("MD_COMPOSITION", override);
        // The software row leaves "software" in this process. Without the unset, the hardware row
        // would start with that value, as if a developer had chosen it, and its expected empty
        // backend would not come out.
        if (developers.isEmpty())
            qunsetenv("QT_QUICK_BACKEND");
        else
            qputenv("QT_QUICK_BACKEND", developers);
        configureWebEngineProcess(false);
        QCOMPARE(qgetenv("QT_QUICK_BACKEND"), backend);
    }
};

QTEST_GUILESS_MAIN(TestComposition)
#include "tst_composition.moc"

// The window carries the app's icon, at every size a title bar, task bar or switcher asks for.

#include "ui/MainWindow.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

class TestAppIcon : public QObject {
    Q_OBJECT
private slots:
    // At once, or (as at start-up) decoded on a thread and set a moment later.
    void windowShowsTheLogoAtEverySize_data() {
        QTest::addColumn<bool>("inBackground");
        QTest::newRow("now") << false;
        QTest::newRow("in background") << true;
    }
    void windowShowsTheLogoAtEverySize() {
        QFETCH(bool, inBackground);
        QApplication::setWindowIcon(QIcon());
        if (inBackground) {
            MainWindow::applyRootSettings(MainWindow::IconLoad::Later);
            QVERIFY(QApplication::windowIcon().isNull());
            MainWindow::loadAppIconInBackground();
            QTRY_VERIFY(!QApplication::windowIcon().isNull());
        } else {
            MainWindow::applyRootSettings();
        }
        const QIcon icon = QApplication::windowIcon();
        const auto sizes = icon.availableSizes();
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));

        // The logo's blue square, not a placeholder: its middle at the top is the logo's blue and
        // its rounded corners let the title bar show through, the small sizes included.
        for (int size : {16, 256}) {
            const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            const QColor top = image.pixelColor(size / 2, size / 16);
            QVERIFY2(top.blue() > 160 && top.red() < 60 && top.alpha() == 255, qPrintable(top.name()));
            QVERIFY(image.pixelColor(0, 0).alpha() < 32);
        }

        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowHandle()->icon().cacheKey(), icon.cacheKey());
    }
};

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"

#include "MainWindow.h"

#include "ui/Controllers/PageStack.h"
#include "ui/platform/WindowGeometry.h"
#include "ui/platform/WindowManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QThreadPool>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent)
    , m_pages(new PageStack(this))
    , m_windowManager(new WindowManager(this, this)) {
    // The title is empty; the caption belongs to the native host.
    setWindowTitle(QString());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    resize(1280, 760);
}

namespace {
QList<QImage> appIconImages() {
    QList<QImage> images;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        images.append(QImage(QStringLiteral(":/icons/png/merchant-desk-%1.png").arg(size)));
    return images;
}

QIcon iconOf(const QList<QImage>& images) {
    QIcon icon;
    for (const auto& image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}
} // namespace

void MainWindow::applyRootSettings(IconLoad iconLoad) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The toolkit's own light look, whatever the desktop's theme.
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
    if (iconLoad == IconLoad::Now)
        QApplication::setWindowIcon(appIcon());
}

void MainWindow::loadAppIconInBackground() {
    // The global pool's threads end before the application object does.
    QThreadPool::globalInstance()->start([] {
        QMetaObject::invokeMethod(
            qApp, [images = appIconImages()] { QApplication::setWindowIcon(iconOf(images)); });
    });
}

QIcon MainWindow::appIcon() {
    return iconOf(appIconImages());
}

void MainWindow::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_hideInstead && m_hideInstead()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

MainWindow* MainWindow::start(QWidget* firstScreen, const QString& geometryFile, Visibility visibility) {
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* manager = window->windowManager();
    auto limits = [window, manager] {
        manager->setMinimumSize(WindowManager::minimumWindowSize, window->devicePixelRatioF());
        manager->setMaximumSize(WindowManager::maximumWindowSize, window->devicePixelRatioF());
    };
    // initialize() finishes at once here; the limits follow it, before the first screen.
    QCoro::connect(manager->initialize(), window, limits);
    // Within the limits just set; the file is a few bytes, read before the first frame so
    // that the window does not jump after it.
    if (!geometryFile.isEmpty())
        (new WindowGeometry(window, geometryFile))->restore();
    window->pages()->push(firstScreen);
    if (visibility == Visibility::Shown)
        window->show();
    return window;
}

#include "MainWindow.h"

#include "Controllers/PageStack.h"
#include "platform/WindowManager.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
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

void MainWindow::applyRootSettings() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The toolkit's own light look, whatever the desktop's theme.
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
}

MainWindow* MainWindow::start(QWidget* firstScreen) {
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* manager = window->windowManager();
    auto limits = [window, manager] {
        manager->setMinimumSize(WindowManager::minimumWindowSize, window->devicePixelRatioF());
        manager->setMaximumSize(WindowManager::maximumWindowSize, window->devicePixelRatioF());
    };
    // initialize() finishes at once here; the limits follow it, before the first screen.
    QCoro::connect(manager->initialize(), window, limits);
    window->pages()->push(firstScreen);
    window->show();
    return window;
}

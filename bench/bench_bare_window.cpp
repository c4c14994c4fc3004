// The start-up floor: a bare Qt Widgets window of the application's size with one label,
// marked at its first paint exactly like the application ("frame QWidget <ns>").
#include "BenchSupport.h"
#include "ui/platform/FirstFrameMarker.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("MD_BENCH_FIRST_FRAME"))
        markFirstFrames({QStringLiteral("QWidget")});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Merchant Desk"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window.resize(1280, 760);
    window.show();
    bench::listen();
    QTimer::singleShot(1000, [] { bench::say(QStringLiteral("ready")); });
    return app.exec();
}

#include "BenchSupport.h"

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace bench {

namespace {

class FrameCounter : public QObject {
public:
    using QObject::QObject;
    long long frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            ++frames;
        return false;
    }
};

} // namespace

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void listen(std::function<void(const QString& command)> onCommand) {
    auto* counter = new FrameCounter(qApp);
    qApp->installEventFilter(counter);
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [=] {
        char chunk[256];
        const auto got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            notifier->setEnabled(false);
            QApplication::quit();
            return;
        }
        buffer->append(chunk, got);
        qsizetype end;
        while ((end = buffer->indexOf('\n')) >= 0) {
            const auto command = QString::fromUtf8(buffer->left(end)).trimmed();
            buffer->remove(0, end + 1);
            if (command == u"frames")
                say(QStringLiteral("frames %1").arg(counter->frames));
            else if (onCommand)
                onCommand(command);
        }
    });
}

} // namespace bench

/*
 * Chooses between hardware and software composition from an override and a yes or no about the
 * machine. On Unix other than macOS that answer comes from trying the render nodes.
 */
#include "GraphicsDevice.h"

#include <QDir>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

Composition chooseComposition(const QByteArray& override, bool graphicsProcessor) {
    if (override == "software")
        return Composition::Software;
    if (override == "hardware")
        return Composition::Hardware;
    // An empty or unknown override ends here, as does "Hardware", since the comparison minds case.
    return graphicsProcessor ? Composition::Hardware : Composition::Software;
}

bool hasRenderNode(const QString& devices) {
#ifdef Q_OS_UNIX
    // Device nodes are neither regular files nor directories; QDir lists them only with the System
    // filter.
    const auto nodes = QDir(devices).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    for (const auto& node : nodes) {
        const auto path = QDir(devices).filePath(node).toLocal8Bit();
        // A listed node may still be closed to this user; only opening it shows that.
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
#else
    Q_UNUSED(devices);
#endif
    return false;
}

#ifndef Q_OS_WIN
bool hasGraphicsProcessor() {
#ifdef Q_OS_MACOS
    return true;
#else
    return hasRenderNode();
#endif
}
#endif

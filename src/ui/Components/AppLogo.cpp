#include "AppLogo.h"

#include <QImage>

#include <future>

namespace {

std::future<QImage> pendingLogo;

QImage decodedLogo() {
    // The form the screen draws with: only copied, not converted, on the UI thread.
    return QImage(QStringLiteral(":/assets/images/logo.png"))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// An image, not a pixmap: it may outlive the application object.
const QImage& logoImage() {
    static const QImage image = pendingLogo.valid() ? pendingLogo.get() : decodedLogo();
    return image;
}

} // namespace

QPixmap appLogo() {
    return QPixmap::fromImage(logoImage());
}

AppLogoLoad::AppLogoLoad() {
    if (!pendingLogo.valid())
        pendingLogo = std::async(std::launch::async, decodedLogo);
}

AppLogoLoad::~AppLogoLoad() {
    if (pendingLogo.valid())
        pendingLogo.wait();
}

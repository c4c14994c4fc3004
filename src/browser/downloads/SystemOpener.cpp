/*
 * Passes an address to the replacement opener when one is set, otherwise to the desktop; the
 * replacement is shared by the whole process.
 */
#include "SystemOpener.h"

#include <QDesktopServices>

namespace {

SystemOpener& replacement() {
    static SystemOpener opener;
    return opener;
}

} // namespace

bool openWithSystem(const QUrl& address) {
    if (replacement())
        return replacement()(address);
    return QDesktopServices::openUrl(address);
}

SystemOpener setSystemOpener(SystemOpener opener) {
    return std::exchange(replacement(), std::move(opener));
}

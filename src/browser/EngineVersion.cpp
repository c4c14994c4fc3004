#include <QByteArray>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

// The engine's versions for the About dialog and the support report; the screens have no
// other way to them, since only this library includes Qt WebEngine. An entry point like those
// in WebEngineControl.cpp.
extern "C" Q_DECL_EXPORT const char* md_webEngineVersion() {
    static const QByteArray text =
        QByteArray("Qt WebEngine ") + qWebEngineVersion() + ", Chromium " + qWebEngineChromiumVersion();
    return text.constData();
}

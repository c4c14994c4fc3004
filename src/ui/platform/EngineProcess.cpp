#include "EngineProcess.h"

#include "core/AppSettings.h"
#include "ui/platform/GraphicsDevice.h"

#include <utility>

#ifdef MD_WEBENGINE_LOADED_LATE
#include <QGuiApplication>
#include <QOpenGLContext>

// Qt GUI exports the setter of the context that every OpenGL context of the application
// shares, but declares it only in a private header (qopenglcontext_p.h); the browser
// engine's own start-up calls it when it is linked in. Checked on Qt 6.4.2 (Debian 12).
void qt_gl_set_global_share_context(QOpenGLContext* context);
#endif

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#ifdef MD_LINUX_ACCESSIBILITY_BUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#endif

namespace {

// What the engine always starts with: it reaches no address of its own accord.
constexpr char ownEngineFlags[] =
    "--disable-background-networking --disable-component-update --disable-sync --no-first-run";

} // namespace

void configureWebEngineProcess() {
    configureWebEngineProcess(AppSettings::fromBuild().engineFlagsFromEnvironment);
}

void configureWebEngineProcess(bool flagsFromEnvironment) {
    QByteArray flags = ownEngineFlags;
    if (flagsFromEnvironment) {
        // Later flags win: the developer's own come last.
        const auto outside = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!outside.isEmpty())
            flags += ' ' + outside;
    } else {
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        // Only the dictionaries shipped beside the program: a dictionary is data the engine
        // parses in every page's process.
        qunsetenv("QTWEBENGINE_DICTIONARIES_PATH");
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
#ifdef Q_OS_UNIX
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    // The engine composes the way Qt Quick renders; a developer's own choice of renderer stands.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") &&
        chooseComposition(qgetenv("MD_COMPOSITION"), hasGraphicsProcessor()) == Composition::Software)
        qputenv("QT_QUICK_BACKEND", "software");
#ifdef MD_WEBENGINE_LOADED_LATE
    // The engine composes its pages through the OpenGL context that the application shares
    // with every other (and will not start without one, even when it composes without
    // OpenGL). Made now, it is only created with the first browser, and only where the
    // engine uses OpenGL: creating it with the application would cost the first frame as
    // long again as a bare window takes.
    if (!QOpenGLContext::globalShareContext())
        qt_gl_set_global_share_context(new QOpenGLContext);
#endif
}

bool composesInSoftware() {
    return qgetenv("QT_QUICK_BACKEND") == "software";
}

void createSharedContext() {
#ifdef MD_WEBENGINE_LOADED_LATE
    // Before the engine's libraries load: they look for the shared context at once.
    if (composesInSoftware())
        return;
    if (auto* shared = QOpenGLContext::globalShareContext(); shared && !shared->isValid()) {
        // Made before the application, it has no screen yet.
        shared->setScreen(QGuiApplication::primaryScreen());
        shared->create();
    }
#endif
}

int& engineSafeArguments(int& argc, char** argv) {
    return engineSafeArguments(argc, argv, AppSettings::fromBuild().engineFlagsFromEnvironment);
}

int& engineSafeArguments(int& argc, char** argv, bool flagsFromEnvironment) {
    if (!flagsFromEnvironment && argc > 1) {
        argc = 1;
        argv[1] = nullptr;
    }
    return argc;
}

bool assistiveTechnologyRuns() {
#ifdef MD_LINUX_ACCESSIBILITY_BUS
    const auto service = QStringLiteral("org.a11y.Bus");
    // Asked as the toolkit's own bridge asks: the bus's launcher is not started for the
    // question, and a slow answer holds the engine's start for no longer than this.
    constexpr int answerMs = 1000;
    const auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service))
        return false;
    for (const auto& property : {QStringLiteral("IsEnabled"), QStringLiteral("ScreenReaderEnabled")}) {
        auto question = QDBusMessage::createMethodCall(service, QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
        question << QStringLiteral("org.a11y.Status") << property;
        const auto answer = bus.call(question, QDBus::Block, answerMs);
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
            qvariant_cast<QDBusVariant>(answer.arguments().constFirst()).variant().toBool())
            return true;
    }
#endif
    return false;
}

void followAssistiveTechnology() {
#ifdef MD_LINUX_ACCESSIBILITY_BUS
    static bool asked = false;
    if (std::exchange(asked, true) || qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        return;
    if (assistiveTechnologyRuns())
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
#endif
}

#include "WebControl.h"

#include "AppServices.h"
#include "Diagnostics.h"
#include "platform/GraphicsDevice.h"
#include "platform/WebDataLocation.h"

#ifdef MD_WEBENGINE_LOADED_LATE
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>

#include <dlfcn.h>

// Qt GUI exports the setter of the context that every OpenGL context of the application
// shares, but declares it only in a private header (qopenglcontext_p.h); the browser
// engine's own start-up calls it when it is linked in. Checked on Qt 6.4.2 (Debian 12).
void qt_gl_set_global_share_context(QOpenGLContext* context);
#else
#include "platform/WebEngineControl.h"
#include "platform/WebProfiles.h"

extern "C" void md_prepareWebEngine();
#endif

#ifdef Q_OS_UNIX
#include <unistd.h>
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

#ifdef MD_WEBENGINE_LOADED_LATE
void createSharedContext() {
    // Before the engine's libraries load: they look for the shared context at once.
    if (composesInSoftware())
        return;
    if (auto* shared = QOpenGLContext::globalShareContext(); shared && !shared->isValid()) {
        // Made before the application, it has no screen yet.
        shared->setScreen(QGuiApplication::primaryScreen());
        shared->create();
    }
}

QString engineLibraryPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("md_webengine"));
}
#endif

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

namespace {

WebControl::Factory& factory() {
    static WebControl::Factory current;
    return current;
}

#ifdef MD_WEBENGINE_LOADED_LATE

// Stands in for the browser when its library cannot be loaded: every step fails with the
// reason, which the dashboard shows.
class UnavailableWebControl : public WebControl {
public:
    explicit UnavailableWebControl(QString reason)
        : m_reason(std::move(reason)) {}

    bool isInitialized() const override { return false; }
    QCoro::Task<std::optional<WebControlError>> initialize() override { co_return error(); }
    QCoro::Task<std::optional<WebControlError>> setBackgroundColor(quint32) override { co_return error(); }
    QCoro::Task<std::optional<WebControlError>> setPopupWindowPolicy(int) override { co_return error(); }
    QCoro::Task<std::optional<WebControlError>> loadUrl(QString) override { co_return error(); }
    QCoro::Task<std::optional<WebControlError>> reload() override { co_return error(); }
    QCoro::Task<> dispose() override { co_return; }
    void clearCookiesAndStorage() override {}
    void trigger(PageAction) override {}
    bool notificationsEnabled() const override { return false; }
    void setNotificationsEnabled(bool) override {}
    QWidget* view() const override { return nullptr; }

private:
    WebControlError error() const { return {QStringLiteral("WebEngineUnavailable"), m_reason}; }
    QString m_reason;
};

// The functions the engine's library exports (WebEngineControl.cpp).
using EngineControlMaker = WebControl* (*)();
using EngineDataRemover = void (*)(const QString& storageKey);
using EnginePreparer = void (*)();
constexpr char engineControlMaker[] = "md_createWebEngineControl";
constexpr char engineDataRemover[] = "md_removeWebData";
constexpr char enginePreparer[] = "md_prepareWebEngine";

struct EngineLibrary {
    EngineControlMaker makeControl = nullptr;
    EngineDataRemover removeData = nullptr;
    EnginePreparer prepare = nullptr;
};

// Resolved once the library is in: linked into the program (the tests) or loaded.
EngineLibrary& engineLibrary() {
    static EngineLibrary library;
    if (!library.makeControl) {
        library.makeControl = reinterpret_cast<EngineControlMaker>(::dlsym(RTLD_DEFAULT, engineControlMaker));
        library.removeData = reinterpret_cast<EngineDataRemover>(::dlsym(RTLD_DEFAULT, engineDataRemover));
        library.prepare = reinterpret_cast<EnginePreparer>(::dlsym(RTLD_DEFAULT, enginePreparer));
    }
    return library;
}

// Loading the browser engine's libraries takes several times as long as showing the first
// screen, so they come with the first browser (or the warm-up) rather than at start-up. A
// program that links the control in (the tests) has it already. Null, with the reason, when
// the library cannot be loaded.
EngineLibrary* loadEngineLibrary(QString* failure) {
    createSharedContext();
    auto& engine = engineLibrary();
    if (!engine.makeControl) {
        QLibrary library(engineLibraryPath());
        const auto maker = reinterpret_cast<EngineControlMaker>(library.resolve(engineControlMaker));
        const auto remover = reinterpret_cast<EngineDataRemover>(library.resolve(engineDataRemover));
        const auto preparer = reinterpret_cast<EnginePreparer>(library.resolve(enginePreparer));
        if (!maker || !remover || !preparer) {
            *failure = library.errorString();
            return nullptr;
        }
        engine = {maker, remover, preparer};
    }
    return &engine;
}

std::unique_ptr<WebControl> engineControl() {
    QString reason;
    const auto* engine = loadEngineLibrary(&reason);
    if (!engine) {
        diagnosticLine(QStringLiteral("The browser engine could not be loaded: %1").arg(reason));
        return std::make_unique<UnavailableWebControl>(reason);
    }
    return std::unique_ptr<WebControl>(engine->makeControl());
}

#endif

} // namespace

WebControl::WebControl(QObject* parent)
    : QObject(parent)
    , m_navigationRules(NavigationRules::current())
    , m_writesPageConsole(AppServices::instance().settings.engineFlagsFromEnvironment) {}

namespace {

std::unique_ptr<WebControl> newControl() {
    if (factory())
        return factory()();
#ifdef MD_WEBENGINE_LOADED_LATE
    return engineControl();
#else
    return std::make_unique<WebEngineControl>(WebProfiles::standard());
#endif
}

} // namespace

std::unique_ptr<WebControl> WebControl::create(const QString& link) {
    auto control = newControl();
    control->setStorageKey(
        webdata::storageKeyForLink(link, AppServices::instance().settings.dashboardBaseUrl));
    return control;
}

void WebControl::removeWebData(const QString& linkCode) {
    const auto key = webdata::storageKeyForLinkCode(linkCode);
#ifdef MD_WEBENGINE_LOADED_LATE
    if (const auto remove = engineLibrary().removeData) {
        remove(key);
        return;
    }
    // The engine has not been loaded in this run, so nothing holds the folders.
    for (const auto& root : {webdata::defaultStorageRoot(), webdata::defaultCacheRoot()})
        if (!QDir(webdata::folderFor(root, key)).removeRecursively())
            diagnosticLine(QStringLiteral("Could not delete all of a removed profile's web data"));
#else
    WebProfiles::standard().removeData(key);
#endif
}

std::optional<QString> WebControl::prepareEngine() {
#ifdef MD_WEBENGINE_LOADED_LATE
    QString reason;
    const auto* engine = loadEngineLibrary(&reason);
    if (!engine)
        return reason;
    engine->prepare();
#else
    md_prepareWebEngine();
#endif
    return std::nullopt;
}

WebControl::Factory WebControl::setFactory(Factory replacement) {
    return std::exchange(factory(), std::move(replacement));
}

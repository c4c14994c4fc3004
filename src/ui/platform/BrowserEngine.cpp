/*
 * Hands out browser controls, keeping at most one spare started ahead of its screen. A new control
 * comes from the replacement factory if one is set, otherwise from the engine, whose library may
 * first have to be loaded. The spare is started by a coroutine, becomes ready when its first
 * navigation completes, and is then either taken by createControl() or released. Releasing goes
 * through an asynchronous dispose, so a control outlives the call that gives it up. The spare, the
 * factory and the table of library functions are function-local statics shared by all of these
 * steps.
 */
#include "BrowserEngine.h"

#include "core/AppServices.h"
#include "core/Diagnostics.h"
#include "core/platform/WebDataLocation.h"
#include "ui/platform/EngineProcess.h"
#include "webcontrol/WebControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#ifdef MD_WEBENGINE_LOADED_LATE
#include <QLibrary>

#include <dlfcn.h>
#else
#include "browser/WebEngineControl.h"
#include "browser/WebProfiles.h"

extern "C" void md_prepareWebEngine();
extern "C" const char* md_webEngineVersion();
#endif

namespace {

BrowserEngine::Factory& factory() {
    static BrowserEngine::Factory current;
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
    QCoro::Task<std::optional<WebControlError>> loadUrl(QString) override { co_return error(); }
    QCoro::Task<std::optional<WebControlError>> reload() override { co_return error(); }
    // Completes at once, so disposeThenFree() handles this control like a real one.
    QCoro::Task<> dispose() override { co_return; }
    void clearCookiesAndStorage() override {}
    void trigger(PageAction) override {}
    bool notificationsEnabled() const override { return false; }
    void setNotificationsEnabled(bool) override {}
    QStringList spellingLanguages() const override { return {}; }
    void setSpellingLanguages(const QStringList&) override {}
    // There is no widget to show, so a caller must cope with null.
    QWidget* view() const override { return nullptr; }

private:
    WebControlError error() const { return {QStringLiteral("WebEngineUnavailable"), m_reason}; }
    QString m_reason;
};

// The functions the engine's library exports (WebEngineControl.cpp).
using EngineControlMaker = WebControl* (*)();
using EngineDataRemover = void (*)(const QString& storageKey);
using EnginePreparer = void (*)();
// Looked up as plain strings, so a name that differs from the exported one shows up only at run
// time, as a failed load.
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
    // Searched again on each call until the maker is found. A null removeData therefore also tells
    // removeWebData() that the engine is not in.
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
    // Both steps must come before the first resolve() below, because that is what loads the
    // library and the engine reads their results as it starts.
    followAssistiveTechnology();
    createSharedContext();
    auto& engine = engineLibrary();
    if (!engine.makeControl) {
        // Destroying a QLibrary does not unload its library, so the pointers resolved here stay
        // valid after this local object is gone.
        QLibrary library(BrowserEngine::libraryPath());
        const auto maker = reinterpret_cast<EngineControlMaker>(library.resolve(engineControlMaker));
        const auto remover = reinterpret_cast<EngineDataRemover>(library.resolve(engineDataRemover));
        const auto preparer = reinterpret_cast<EnginePreparer>(library.resolve(enginePreparer));
        // The table is filled only with all three functions. A failure is not remembered, so the
        // next call tries to load again.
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

std::unique_ptr<WebControl> newControl() {
    // Asked before the engine, so with a replacement factory the library is not loaded for a
    // control.
    if (factory())
        return factory()();
#ifdef MD_WEBENGINE_LOADED_LATE
    return engineControl();
#else
    return std::make_unique<WebEngineControl>(WebProfiles::standard());
#endif
}

// The control made ready ahead of its screen; ready once its empty page is up.
struct PreparedControl {
    std::unique_ptr<WebControl> control;
    bool ready = false;
};

PreparedControl& prepared() {
    static PreparedControl current;
    return current;
}

// Takes ownership into the coroutine's frame, so the control survives the caller, which drops the
// task and does not wait.
QCoro::Task<> disposeThenFree(std::unique_ptr<WebControl> control) {
    // With the application as parent, a control whose dispose has not finished at exit is deleted
    // along with it.
    control->setParent(QCoreApplication::instance());
    co_await control->dispose();
    // Not deleted on the spot: a set-up may still be suspended in one of its steps.
    control.release()->deleteLater();
}

// The QPointer is held by value because the control can be released and deleted while initialize()
// is suspended; it then reads null.
QCoro::Task<> startAhead(QPointer<WebControl> control) {
    const auto failure = co_await control->initialize();
    if (!control)
        co_return;
    if (failure) {
        // The dashboard meets the same failure when it opens, and says so then.
        if (prepared().control.get() == control)
            BrowserEngine::releasePrepared();
        co_return;
    }
    control->startPageAhead();
}

// Deletes the data of a web profile by its key once no window uses it.
void removeKeyData(const QString& key) {
#ifdef MD_WEBENGINE_LOADED_LATE
    // Does nothing while the library is out; removeWebData() deals with that case itself before it
    // gets here.
    if (const auto remove = engineLibrary().removeData)
        remove(key);
#else
    WebProfiles::standard().removeData(key);
#endif
}

} // namespace

std::unique_ptr<WebControl> BrowserEngine::createControl(const QString& link) {
    const auto key = webdata::storageKeyForLink(link);
    auto& spare = prepared();
    // A ready spare is taken if its key matches or if it accepts the new key. bindStorageKey()
    // comes last because it can change the control. A spare still starting is not waited for: it
    // is released below and a new control is returned.
    if (spare.control && spare.ready &&
        (spare.control->storageKey() == key || spare.control->bindStorageKey(key))) {
        // Moving the control out leaves the slot empty, and the flag must not carry over to the
        // next spare.
        spare.ready = false;
        return std::move(spare.control);
    }
    auto control = newControl();
    control->setStorageKey(key);
    releasePrepared();
    return control;
}

void BrowserEngine::prepareControl(const QString& link) {
    prepareControlOn(webdata::storageKeyForLink(link));
}

void BrowserEngine::prepareSignInControl() {
    const auto& spare = prepared();
    // Compares the kind of key, not the key itself, so a sign-in control already held is kept,
    // even one that is still starting.
    if (spare.control && webdata::isProvisionalStorageKey(spare.control->storageKey()))
        return;
    prepareControlOn(webdata::provisionalStorageKey());
}

void BrowserEngine::prepareControlOn(const QString& key) {
    auto& spare = prepared();
    if (spare.control && spare.control->storageKey() == key)
        return;
    // Empties the slot and clears the ready flag before the new control moves in.
    releasePrepared();
    spare.control = newControl();
    spare.control->setStorageKey(key);
    // Connected before startAhead(), which begins running at once. The control is also the
    // context, so the connection ends with it. A control that has been taken keeps navigating for
    // its dashboard, hence the comparison: its signals must not mark a later spare as ready.
    QObject::connect(spare.control.get(), &WebControl::loadingStateChanged, spare.control.get(),
                     [control = spare.control.get()](WebControl::LoadingState state) {
                         if (state == WebControl::LoadingState::NavigationCompleted &&
                             prepared().control.get() == control)
                             prepared().ready = true;
                     });
    startAhead(spare.control.get());
}

// Borrowed: the pointer is good only until the spare is taken or released.
const WebControl* BrowserEngine::preparedControl() {
    return prepared().control.get();
}

bool BrowserEngine::hasPreparedFor(const QString& link) {
    const auto& spare = prepared();
    // Stricter than createControl(): a ready sign-in control that could still be bound to this
    // link's key does not count.
    return spare.control && spare.ready && spare.control->storageKey() == webdata::storageKeyForLink(link);
}

bool BrowserEngine::hasPreparedSignInControl() {
    const auto& spare = prepared();
    return spare.control && spare.ready && webdata::isProvisionalStorageKey(spare.control->storageKey());
}

void BrowserEngine::releasePreparedFor(const QString& link) {
    const auto& spare = prepared();
    // The ready flag is not consulted, so a control still starting is released too.
    if (spare.control && spare.control->storageKey() == webdata::storageKeyForLink(link))
        releasePrepared();
}

void BrowserEngine::releaseSignInControl() {
    const auto& spare = prepared();
    if (spare.control && webdata::isProvisionalStorageKey(spare.control->storageKey()))
        releasePrepared();
}

void BrowserEngine::releasePrepared() {
    auto& spare = prepared();
    spare.ready = false;
    if (!spare.control)
        return;
    // Nobody will look for a provisional profile's data again.
    const auto key = spare.control->storageKey();
    release(std::move(spare.control));
    if (webdata::isProvisionalStorageKey(key))
        removeKeyData(key);
}

void BrowserEngine::release(std::unique_ptr<WebControl> control) {
    if (control)
        disposeThenFree(std::move(control));
}

void BrowserEngine::removeWebData(const QString& linkCode) {
    const auto key = webdata::storageKeyForLinkCode(linkCode);
#ifdef MD_WEBENGINE_LOADED_LATE
    // Without the engine, the files are deleted directly: the preferences file, then the profile's
    // folder under both the storage and cache roots.
    if (!engineLibrary().removeData) {
        // The engine has not been loaded in this run, so nothing holds the folders.
        const auto storageRoot = webdata::defaultStorageRoot();
        // Both paths are worked out before unbindFolders() drops the key's binding.
        const auto name = webdata::folderNameFor(storageRoot, key);
        const auto preferences = webdata::preferencesFileFor(storageRoot, key);
        // A file that was not there counts as removed.
        bool removed = !QFile::exists(preferences) || QFile::remove(preferences);
        for (const auto& root : {storageRoot, webdata::defaultCacheRoot()})
            removed = QDir(webdata::folderFor(root, name)).removeRecursively() && removed;
        webdata::unbindFolders(storageRoot, key);
        if (!removed)
            diagnosticLine(QStringLiteral("Could not delete all of a removed profile's web data"));
        return;
    }
#endif
    removeKeyData(key);
}

std::optional<QString> BrowserEngine::prepare() {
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

BrowserEngine::Factory BrowserEngine::setFactory(Factory replacement) {
    // Affects only controls made from now on; a spare already prepared stays in its slot.
    return std::exchange(factory(), std::move(replacement));
}

QString BrowserEngine::engineVersion() {
#ifdef MD_WEBENGINE_LOADED_LATE
    using VersionReader = const char* (*)();
    constexpr char versionReader[] = "md_webEngineVersion";
    // Tries the symbols already visible in the process, then the library file. Unlike
    // loadEngineLibrary(), it neither creates the shared context nor fills the function table.
    auto read = reinterpret_cast<VersionReader>(::dlsym(RTLD_DEFAULT, versionReader));
    if (!read) {
        QLibrary library(libraryPath());
        read = reinterpret_cast<VersionReader>(library.resolve(versionReader));
        if (!read)
            return QStringLiteral("unknown (%1)").arg(library.errorString());
    }
    return QString::fromUtf8(read());
#else
    return QString::fromUtf8(md_webEngineVersion());
#endif
}

QString BrowserEngine::libraryPath() {
    // QLibrary adds the platform's prefix and suffix, such as libmd_browser.so on Linux. The
    // directory is known only once the application object exists.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("md_browser"));
}

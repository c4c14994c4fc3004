#include "WebControl.h"

#include "Diagnostics.h"

#ifdef MD_WEBENGINE_LOADED_LATE
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>

#include <dlfcn.h>

// Exported by Qt GUI without a public declaration; the browser engine's own start-up uses
// the same pair when it is linked in.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);
#else
#include "platform/WebEngineControl.h"
#endif

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

void configureWebEngineProcess() {
#ifdef Q_OS_UNIX
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
#ifdef MD_WEBENGINE_LOADED_LATE
    // The engine composes its pages through the OpenGL context that the application shares
    // with every other. Made now, it is only created with the first browser: creating it
    // with the application would cost the first frame as long again as a bare window takes.
    if (!qt_gl_global_share_context())
        qt_gl_set_global_share_context(new QOpenGLContext);
#endif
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
    QWidget* view() const override { return nullptr; }

private:
    WebControlError error() const { return {QStringLiteral("WebEngineUnavailable"), m_reason}; }
    QString m_reason;
};

using EngineControlMaker = WebControl* (*)();
constexpr char engineControlMaker[] = "md_createWebEngineControl";

// Loading the browser engine's libraries takes several times as long as showing the first
// screen, so they come with the first browser rather than at start-up. A program that
// links the control in (the tests) has it already.
std::unique_ptr<WebControl> engineControl() {
    // Before the engine's libraries load: they look for the shared context at once.
    if (auto* shared = qt_gl_global_share_context(); shared && !shared->isValid()) {
        // Made before the application, it has no screen yet.
        shared->setScreen(QGuiApplication::primaryScreen());
        shared->create();
    }
    static EngineControlMaker maker = nullptr;
    if (!maker)
        maker = reinterpret_cast<EngineControlMaker>(::dlsym(RTLD_DEFAULT, engineControlMaker));
    if (!maker) {
        QLibrary library(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("md_webengine")));
        maker = reinterpret_cast<EngineControlMaker>(library.resolve(engineControlMaker));
        if (!maker) {
            const auto reason = library.errorString();
            diagnosticLine(QStringLiteral("The browser engine could not be loaded: %1").arg(reason));
            return std::make_unique<UnavailableWebControl>(reason);
        }
    }
    return std::unique_ptr<WebControl>(maker());
}

#endif

} // namespace

std::unique_ptr<WebControl> WebControl::create() {
    if (factory())
        return factory()();
#ifdef MD_WEBENGINE_LOADED_LATE
    return engineControl();
#else
    return std::make_unique<WebEngineControl>(WebEngineControl::defaultDataFolder());
#endif
}

WebControl::Factory WebControl::setFactory(Factory replacement) {
    return std::exchange(factory(), std::move(replacement));
}

/*
 * Stands in for a browser control whose set-up, loading and reloading are coroutines that all go
 * through pass(). That method logs the call, then decides whether it waits, fails or succeeds, and
 * the caller changes the fake's state only on success. So calls holds the attempts, while
 * loadedUrls and reloads hold what worked. The factory puts itself in BrowserEngine's place for
 * its lifetime and hands the earlier factory back at the end.
 */
#include "FakeWebControl.h"

#include <QCoroSignal>
#include <QMetaEnum>

namespace testsupport {

FakeWebControl::~FakeWebControl() {
    // The QPointer is null when the view has already gone, with a parent or after dispose(), and
    // deleting null does nothing.
    delete m_view.data();
}

void FakeWebControl::failStep(Step step, const QString& code, std::optional<QString> message) {
    m_failures.insert(step, WebControlError{code, std::move(message)});
}

void FakeWebControl::trigger(PageAction action) {
    calls.append(QStringLiteral("trigger:") +
                 QString::fromLatin1(QMetaEnum::fromType<PageAction>().valueToKey(static_cast<int>(action))));
    triggered.append(action);
}

void FakeWebControl::setSpellingLanguages(const QStringList& languages) {
    calls.append(QStringLiteral("setSpellingLanguages:") + languages.join(u','));
    spelling = languages;
}

void FakeWebControl::setNotificationsEnabled(bool enabled) {
    calls.append(enabled ? QStringLiteral("setNotificationsEnabled:true")
                         : QStringLiteral("setNotificationsEnabled:false"));
    notificationsOn = enabled;
}

void FakeWebControl::holdStep(Step step) {
    m_held.insert(step);
}

void FakeWebControl::releaseStep(Step step) {
    m_held.remove(step);
    emit stepReleased(step);
}

QCoro::Task<std::optional<WebControlError>> FakeWebControl::pass(Step step, const char* call) {
    calls.append(QString::fromLatin1(call));
    // Looked at after each wait and before any member, as the control may be deleted while the
    // coroutine is suspended.
    QPointer<FakeWebControl> self(this);
    // stepReleased is emitted for every step, so a held LoadUrl also wakes when Reload is
    // released, finds itself still held and waits again.
    while (m_held.contains(step)) {
        co_await qCoro(this, &FakeWebControl::stepReleased);
        if (!self)
            co_return WebControlError{QStringLiteral("Disposed"), std::nullopt};
    }
    // The order decides which error wins: disposal, then the error set by failStep(), then the
    // lack of initialization. A failing LoadUrl thus gives its own code even before initialize().
    if (disposed)
        co_return WebControlError{QStringLiteral("Disposed"), std::nullopt};
    if (m_failures.contains(step))
        co_return m_failures.value(step);
    if (step != Step::Initialize && !m_initialized)
        co_return WebControlError{QStringLiteral("NotInitialized"), std::nullopt};
    co_return std::nullopt;
}

QCoro::Task<std::optional<WebControlError>> FakeWebControl::initialize() {
    auto error = co_await pass(Step::Initialize, "initialize");
    // A repeated initialize() succeeds but keeps the first view.
    if (!error && !m_initialized) {
        m_view = new QWidget;
        m_view->setObjectName(QStringLiteral("fakeWebView"));
        m_initialized = true;
    }
    co_return error;
}

QCoro::Task<std::optional<WebControlError>> FakeWebControl::loadUrl(QString url) {
    auto error = co_await pass(Step::LoadUrl, "loadUrl");
    if (!error)
        loadedUrls.append(url);
    co_return error;
}

QCoro::Task<std::optional<WebControlError>> FakeWebControl::reload() {
    auto error = co_await pass(Step::Reload, "reload");
    if (!error)
        ++reloads;
    co_return error;
}

QCoro::Task<> FakeWebControl::dispose() {
    calls.append(QStringLiteral("dispose"));
    disposed = true;
    m_initialized = false;
    if (m_view)
        m_view->deleteLater();
    co_return;
}

FakeWebControlFactory::FakeWebControlFactory() {
    m_previous = BrowserEngine::setFactory([this]() -> std::unique_ptr<WebControl> {
        auto control = std::make_unique<FakeWebControl>();
        if (prepare)
            prepare(*control);
        // Listed after prepare, so within prepare last() is still the control made before.
        created.append(control.get());
        return control;
    });
}

FakeWebControlFactory::~FakeWebControlFactory() {
    BrowserEngine::setFactory(std::move(m_previous));
}

} // namespace testsupport

#pragma once

#include "ui/platform/BrowserEngine.h"
#include "webcontrol/WebControl.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

namespace testsupport {

// A browser control for screen tests, where the real engine is not the point: it records
// what it is asked to do, fails or waits at the steps a test names, and emits the
// browser's events when the test emits them (its signals are public: emit
// fake->urlChanged(url)).
class FakeWebControl : public WebControl {
    Q_OBJECT
public:
    enum class Step { Initialize, LoadUrl, Reload };
    Q_ENUM(Step)

    using WebControl::WebControl;
    ~FakeWebControl() override;

    // The step fails with this error from now on.
    void failStep(Step step, const QString& code, std::optional<QString> message = std::nullopt);
    void failInitialization(const QString& code, std::optional<QString> message = std::nullopt) {
        failStep(Step::Initialize, code, std::move(message));
    }
    // The step waits, once it is asked for, until releaseStep(): to look at a screen
    // while its set-up is under way.
    void holdStep(Step step);
    void releaseStep(Step step);

    bool isInitialized() const override { return m_initialized; }
    QCoro::Task<std::optional<WebControlError>> initialize() override;
    QCoro::Task<std::optional<WebControlError>> loadUrl(QString url) override;
    QCoro::Task<std::optional<WebControlError>> reload() override;
    QCoro::Task<> dispose() override;
    // Records the call; there is no web data to forget.
    void clearCookiesAndStorage() override { calls.append(QStringLiteral("clearCookiesAndStorage")); }
    // Records the action as "trigger:<name>", and in triggered.
    void trigger(PageAction action) override;
    QWidget* view() const override { return disposed ? nullptr : m_view.data(); }
    bool notificationsEnabled() const override { return notificationsOn; }
    // Records the call as "setNotificationsEnabled:<true|false>".
    void setNotificationsEnabled(bool enabled) override;
    QStringList spellingLanguages() const override { return spelling; }
    // Records the call as "setSpellingLanguages:<languages, comma-separated>".
    void setSpellingLanguages(const QStringList& languages) override;

    // What was asked, in order: "initialize", "loadUrl", "reload", "clearCookiesAndStorage", "dispose".
    // Failed and held steps count when asked.
    QStringList calls;
    // The values of the steps that succeeded.
    QStringList loadedUrls;
    QList<PageAction> triggered;
    int reloads = 0;
    bool notificationsOn = true;
    QStringList spelling{QStringLiteral("en-US")};
    bool disposed = false;

signals:
    void stepReleased(testsupport::FakeWebControl::Step step);

private:
    QCoro::Task<std::optional<WebControlError>> pass(Step step, const char* call);

    bool m_initialized = false;
    QHash<Step, WebControlError> m_failures;
    QSet<Step> m_held;
    QPointer<QWidget> m_view;
};

// While it lives, BrowserEngine::createControl() makes FakeWebControls; each is given to prepare
// first, so that a test can make the next one fail.
class FakeWebControlFactory {
public:
    FakeWebControlFactory();
    ~FakeWebControlFactory();
    FakeWebControlFactory(const FakeWebControlFactory&) = delete;
    FakeWebControlFactory& operator=(const FakeWebControlFactory&) = delete;

    std::function<void(FakeWebControl&)> prepare;
    // Every control made, oldest first; null once its owner has deleted it.
    QList<QPointer<FakeWebControl>> created;
    FakeWebControl* last() const { return created.isEmpty() ? nullptr : created.last().data(); }

private:
    BrowserEngine::Factory m_previous;
};

} // namespace testsupport

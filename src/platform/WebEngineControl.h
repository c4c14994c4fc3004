#pragma once

#include "platform/WebControl.h"

#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

class QUrl;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;

// The browser control on Qt WebEngine. Cookies, local storage and the cache live in a
// persistent profile under dataFolder, shared by every control of the process that uses
// that folder, so a merchant stays signed in from one run to the next.
class WebEngineControl : public WebControl {
    Q_OBJECT
public:
    explicit WebEngineControl(QString dataFolder, QObject* parent = nullptr);
    ~WebEngineControl() override;

    // The per-user application-data folder + "/web".
    static QString defaultDataFolder();

    bool isInitialized() const override { return m_initialized; }
    QCoro::Task<std::optional<WebControlError>> initialize() override;
    QCoro::Task<std::optional<WebControlError>> setBackgroundColor(quint32 argb) override;
    QCoro::Task<std::optional<WebControlError>> setPopupWindowPolicy(int policy) override;
    QCoro::Task<std::optional<WebControlError>> loadUrl(QString url) override;
    QCoro::Task<std::optional<WebControlError>> reload() override;
    QCoro::Task<> dispose() override;
    QWidget* view() const override;

    // For tests and diagnostics: the dashboard's page and the pop-up windows still open.
    QWebEnginePage* page() const { return m_page; }
    QList<QWidget*> popupWindows() const;

private:
    std::optional<WebControlError> notReady() const;
    void followMainPage(QWebEnginePage* page);
    void guardPage(QWebEnginePage* page);
    void answerPermissionRequest(QWebEnginePage* page, const QUrl& origin, int feature);
    void openPopup(QWebEngineNewWindowRequest& request);
    void releaseNow();

    QString m_dataFolder;
    bool m_initialized = false;
    bool m_disposed = false;
    int m_popupPolicy = OpenInNewWindow;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWebEngineView> m_view;
    QList<QPointer<QWebEngineView>> m_popups;
};

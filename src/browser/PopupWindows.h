#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class DashboardPage;
class DashboardView;
class DashboardWorkspace;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWidget;

// The windows the dashboard's pages open (a receipt, a form of the moment): each a window of
// its own on the page's profile, titled with its page's title and origin, and at most `limit`
// at once. A window is a workspace holding its view, so that what we show over the page (the
// zoom level) is a widget beside the view, which screen readers reach.
class PopupWindows : public QObject {
    Q_OBJECT
public:
    static constexpr int limit = 5;

    // Makes the page of a new window's view, as a child of that view.
    using PageMaker = std::function<DashboardPage*(QWidget* view)>;

    explicit PopupWindows(PageMaker makePage, QObject* parent = nullptr);

    // Opens the page's request in a new window, unless `limit` are open already.
    void open(QWebEngineNewWindowRequest& request);

    // The windows still open, oldest first.
    QList<DashboardWorkspace*> windows() const;
    // The page is the page of one of these windows.
    bool shows(const QWebEnginePage* page) const;

    // Closes them all once the events under way are delivered; closeNow() at once.
    void closeLater();
    void closeNow();

signals:
    // A window was opened, its page set: its view's zoom and printing follow the dashboard's.
    void opened(DashboardView* view);
    // One of the windows has gone.
    void closed();

private:
    PageMaker m_makePage;
    QList<QPointer<DashboardWorkspace>> m_windows;
};

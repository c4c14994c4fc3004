#pragma once

#include "theme/Theme.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QVBoxLayout;
class QWebEngineView;

// What a browser control places in the dashboard: its view, with the bars of ours above it
// (the downloads strip, then the find bar) and a notice laid over it when the page cannot be
// shown. The notices and bars are widgets, never HTML put into the page.
class DashboardWorkspace : public QWidget {
    Q_OBJECT
public:
    // The bars above the page, top to bottom.
    enum class Bar { Downloads, Find };

    // What lies beneath the page: its transparent parts show this.
    static constexpr QColor background = theme::surface;

    // Takes the view as a child; focus given to the workspace goes to the view.
    explicit DashboardWorkspace(QWebEngineView* view, QWidget* parent = nullptr);

    QWebEngineView* view() const { return m_view; }

    // Places a bar of ours in its row above the page; hidden bars take no room.
    void setBar(Bar bar, QWidget* widget);
    QWidget* bar(Bar bar) const;

    // Lays the notice over the page, in place of whatever it showed; null takes the notice
    // away. The workspace owns the notice; the one it replaces is deleted.
    void setNotice(QWidget* notice);
    QWidget* notice() const { return m_notice; }

private:
    QVBoxLayout* m_column = nullptr;
    QGridLayout* m_pageArea = nullptr;
    QPointer<QWebEngineView> m_view;
    QPointer<QWidget> m_bars[2];
    QPointer<QWidget> m_notice;
};

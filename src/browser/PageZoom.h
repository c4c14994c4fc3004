#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DashboardView;
class WebProfiles;
class QWidget;

// One zoom level for the dashboard's page and its pop-ups, kept in the web profile's
// preferences, so that the next run shows the pages as the merchant left them. Each change
// is shown over the page for a moment.
class PageZoom : public QObject {
    Q_OBJECT
public:
    explicit PageZoom(WebProfiles& profiles, QObject* parent = nullptr);

    // Takes the level kept for the web profile of this storage key.
    void keepFor(const QString& storageKey);
    int percent() const { return m_percent; }

    // Shows the view's page at the level, and zooms by Ctrl+wheel over it.
    void follow(DashboardView* view);
    // Lets every view go: no wheel zooms any more.
    void stop();

    // Steps in (positive) or out by our steps, or back to actual size, shown over the view.
    void step(int steps, QWidget* shownOver);
    void reset(QWidget* shownOver);
    void setPercent(int percent, QWidget* shownOver);

private:
    WebProfiles& m_profiles;
    QString m_storageKey;
    int m_percent = 100;
    QList<QPointer<DashboardView>> m_views;
};

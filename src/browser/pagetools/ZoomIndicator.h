#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>

// The zoom level shown over a page for a moment after it changed ("125 %"). It lies over the
// view, as a widget beside it in the view's parent: a web view's accessible children are its
// page's own, so a child of the view would never reach screen readers.
class ZoomIndicator : public QLabel {
    Q_OBJECT
public:
    // How long the level stays.
    static constexpr int shownMs = 1500;

    // Shows the level over the view's top right corner, in the view's own indicator (made on
    // first use), and hides it shownMs later; a new level restarts the time.
    static void flash(QWidget* view, int percent);
    // The view's indicator; null before the first flash.
    static ZoomIndicator* of(const QWidget* view);

private:
    explicit ZoomIndicator(QWidget* view);
    void place();

    // The view it is shown over; its parent is the view's parent, or the view itself where
    // that is a window of its own.
    QPointer<QWidget> m_view;

    QTimer m_hide;
};

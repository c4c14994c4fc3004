#pragma once

#include <QLabel>
#include <QTimer>

// The zoom level shown over a page for a moment after it changed ("125 %").
class ZoomIndicator : public QLabel {
    Q_OBJECT
public:
    // How long the level stays.
    static constexpr int shownMs = 1500;

    // Shows the level over the host's top right corner, in the host's own indicator (made on
    // first use), and hides it shownMs later; a new level restarts the time.
    static void flash(QWidget* host, int percent);
    // The host's indicator; null before the first flash.
    static ZoomIndicator* of(const QWidget* host);

private:
    explicit ZoomIndicator(QWidget* host);
    void place();

    QTimer m_hide;
};

#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>

// A short line over the bottom of a window for a few seconds, like a toast: "Printed on
// <printer>", or why a receipt was not printed. It is announced to screen readers.
class PrintNotice : public QLabel {
    Q_OBJECT
public:
    static constexpr int shownMs = 4000;

    // Shows the text over the widget's window, in its notice (made on first use); a new
    // text replaces the one shown and restarts the time.
    static void show(QWidget* over, const QString& text, bool failure = false);
    // The window's notice; null before the first.
    static PrintNotice* of(const QWidget* over);

private:
    explicit PrintNotice(QWidget* window);
    void place();

    QTimer m_hide;
};

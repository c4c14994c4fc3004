#pragma once

#include <QWidget>

class PageStack;
class QVariantAnimation;

// The busy overlay: one slot for the whole application, holding the overlay that is shown
// or still waiting to be shown, or nothing.
class Load {
public:
    // Shows the busy overlay above everything on the window of context, once the current
    // turn of the event loop is over. Does nothing more while one is shown or waiting.
    static void load(QWidget* context);
    // Takes the overlay away, or drops one that has not been drawn yet. Nothing happens
    // when there is none.
    static void unload();

    // Loaded but not yet inserted into a window.
    static bool isPending();
    // Inserted and covering its window.
    static bool isShown();
    // The overlay in the slot, or nothing.
    static QWidget* overlay();
};

// Covers its page stack but for a strip along the bottom, swallows every pointer event
// and keeps the keyboard from the screens beneath while a spinner turns in the middle.
class BusyOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int uncoveredStrip = 80;

    BusyOverlay();

    // Follows the size of its layer.
    void attach(PageStack* layer);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void place();

    QWidget* m_spinner;
};

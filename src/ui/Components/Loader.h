#pragma once

#include <QPointer>
#include <QWidget>

class BusyOverlay;
class PageStack;
class QVariantAnimation;

// Holds the busy overlay that it put up, for as long as it lives: going out of scope, on
// every path, it takes that overlay away, unless released. Another holder's overlay, or a
// slot that was already full, is never touched. Move-only.
class [[nodiscard]] BusyOverlayHold {
public:
    BusyOverlayHold() = default;
    BusyOverlayHold(BusyOverlayHold&& other) noexcept;
    BusyOverlayHold& operator=(BusyOverlayHold&& other) noexcept;
    BusyOverlayHold(const BusyOverlayHold&) = delete;
    BusyOverlayHold& operator=(const BusyOverlayHold&) = delete;
    ~BusyOverlayHold();

    // Takes the overlay away now.
    void hide();
    // Leaves the overlay up; whoever unloads next takes it away.
    void release();

private:
    friend class Load;
    explicit BusyOverlayHold(BusyOverlay* overlay);

    QPointer<BusyOverlay> m_overlay;
};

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
    // load, with a hold that unloads what this load put up.
    static BusyOverlayHold hold(QWidget* context);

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

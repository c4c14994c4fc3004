#pragma once

#include <QObject>

#include <functional>

class QWidget;

// "The first screen has settled": the first screen the merchant uses (login or profiles, or
// the start-up's no-connection dialog) has drawn its first frame and the event loop is idle.
// Start-up work that must not delay that frame listens for it (the window icon, the system's
// connectivity backend, the browser engine's warm-up). Once per run.
class FirstScreen : public QObject {
    Q_OBJECT
public:
    static FirstScreen& instance();

    // A screen the merchant may use first says so as it is made. The first that does counts,
    // once it has drawn its first frame; later ones change nothing.
    static void shown(QWidget* screen);

    bool hasSettled() const { return m_settled; }

signals:
    void settled();

private:
    FirstScreen() = default;

    bool m_told = false;
    bool m_settled = false;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <optional>

class QWidget;

// The main window's place from one run to the next, in a small file of ours: its normal
// geometry (without the frame, in device-independent pixels) and whether it was maximised.
// Full screen is never restored; a window closed in full screen comes back as it was before.
class WindowGeometry : public QObject {
    Q_OBJECT
public:
    struct Placement {
        QRect normal;
        bool maximized = false;
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    // Follows the window: writes its placement a moment after it moves, is resized or
    // changes state, and at once when it closes.
    WindowGeometry(QWidget* window, QString file);

    // Puts the window where the file says, within its size limits and on a screen there is
    // now, before it is shown. A file that is missing or cannot be read leaves it alone.
    void restore();
    // Writes the window's placement now; false when the file could not be written.
    bool save();

    static std::optional<Placement> read(const QString& file);
    static bool write(const QString& file, const Placement& placement);
    // The normal geometry sized within the limits, left where it is when its top edge is on
    // one of the screens' available areas, moved onto the primary one otherwise.
    static QRect fitted(const QRect& normal, const QSize& minimum, const QSize& maximum,
                        const QList<QRect>& availableAreas, const QRect& primaryArea);

    static constexpr int saveDelayMs = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Placement current() const;

    QPointer<QWidget> m_window;
    QString m_file;
    QTimer m_pendingSave;
    bool m_maximizedBeforeFullScreen = false;
};

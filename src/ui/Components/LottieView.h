#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace rlottie {
class Animation;
}

// Plays an animation in the Lottie JSON format at its own size, frame rate and length,
// looping from its first frame. Until the file is loaded, or when it cannot be, the view
// takes no room. Frames are drawn only while the view is shown.
class LottieView : public QWidget {
    Q_OBJECT
public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    // path is a Qt resource path or a file path; it is read once the view is first shown.
    explicit LottieView(QString path, QWidget* parent = nullptr);
    ~LottieView() override;

    Status status() const { return m_status; }
    // The file's own frame count and rate; zero until it is loaded.
    int frameCount() const { return m_frameCount; }
    double frameRate() const { return m_frameRate; }
    // Whether a frame timer runs: never for a still animation, nor while hidden.
    bool isPlaying() const { return m_ticker.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void statusChanged(LottieView::Status status);
    void frameRendered(int frame);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void setStatus(Status status);
    bool isStill() const { return m_frameCount <= 1 || m_frameRate <= 0; }
    void play();
    void advance();
    void render(int frame);

    QString m_path;
    bool m_loadRequested = false;
    Status m_status = Status::Loading;
    std::unique_ptr<rlottie::Animation> m_animation;
    QSize m_size;
    int m_frameCount = 0;
    double m_frameRate = 0;

    QImage m_image;
    int m_frame = -1;
    // Frames follow the clock, not the ticks, so a late tick never slows the animation.
    QElapsedTimer m_clock;
    int m_clockStartFrame = 0;
    QTimer m_ticker;
};

/*
 * Loads a Lottie animation through rlottie and loops it by rendering frames into an image that
 * painting copies to the widget. The first show queues load, which records size, frame count and
 * rate and reports the status. play then starts a timer whose ticks let advance pick the frame
 * that is due by the clock. Hiding stops the timer, and the next show resumes from the last drawn
 * frame.
 */
#include "LottieView.h"

#include <QFile>
#include <QPainter>

#include <rlottie.h>

#include <algorithm>

LottieView::LottieView(QString path, QWidget* parent)
    : QWidget(parent)
    , m_path(std::move(path)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &LottieView::advance);
}

// Defined here because deleting m_animation needs the complete rlottie::Animation, which the
// header only declares.
LottieView::~LottieView() = default;

QSize LottieView::sizeHint() const {
    return m_status == Status::Ready ? m_size : QSize(0, 0);
}

void LottieView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loadRequested) {
        m_loadRequested = true;
        // Parsing waits for the next turn of the event loop, so the page's first frame is not held up.
        QTimer::singleShot(0, this, &LottieView::load);
        return;
    }
    // A view that was hidden when load finished starts here. After a failure it stays empty, since
    // m_loadRequested lets load run just once.
    if (m_status == Status::Ready)
        play();
}

void LottieView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_ticker.stop();
}

void LottieView::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_image);
}

void LottieView::load() {
    std::unique_ptr<rlottie::Animation> animation;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        // Not cached by rlottie: the view is the only holder of the model.
        animation =
            rlottie::Animation::loadFromData(file.readAll().toStdString(), m_path.toStdString(), "", false);
    }
    size_t width = 0;
    size_t height = 0;
    if (animation)
        animation->size(width, height);
    if (!animation || width == 0 || height == 0) {
        setStatus(Status::Failed);
        return;
    }

    m_animation = std::move(animation);
    m_size = QSize(static_cast<int>(width), static_cast<int>(height));
    m_frameCount = static_cast<int>(m_animation->totalFrame());
    m_frameRate = m_animation->frameRate();
    updateGeometry();
    setStatus(Status::Ready);
    if (isVisible())
        play();
}

void LottieView::setStatus(Status status) {
    m_status = status;
    emit statusChanged(status);
}

void LottieView::play() {
    if (m_frame < 0)
        render(0);
    if (isStill())
        return;
    // Counting from the current frame leaves hidden time out of the animation.
    m_clockStartFrame = m_frame;
    m_clock.start();
    // Ticks come at least as often as frames; a tick that finds the same frame draws nothing.
    m_ticker.start(std::max(1, static_cast<int>(1000.0 / m_frameRate)));
}

void LottieView::advance() {
    const auto framesElapsed =
        static_cast<qint64>(static_cast<double>(m_clock.nsecsElapsed()) * m_frameRate / 1e9);
    // With 60 frames at 30 per second, starting from frame 50, half a second adds 15 and 65 wraps
    // to 5. The divisor is above one, because play does not start the ticker for a still
    // animation.
    const auto frame = static_cast<int>((m_clockStartFrame + framesElapsed) % m_frameCount);
    if (frame != m_frame)
        render(frame);
}

void LottieView::render(int frame) {
    const auto ratio = devicePixelRatio();
    const auto pixels = (QSizeF(m_size) * ratio).toSize();
    if (m_image.size() != pixels)
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    m_animation->renderSync(
        static_cast<size_t>(frame),
        rlottie::Surface(reinterpret_cast<uint32_t*>(m_image.bits()), static_cast<size_t>(m_image.width()),
                         static_cast<size_t>(m_image.height()), static_cast<size_t>(m_image.bytesPerLine())));
    // Set after rendering, so that paintEvent draws the physical pixels at the view's logical
    // size.
    m_image.setDevicePixelRatio(ratio);
    m_frame = frame;
    update();
    emit frameRendered(frame);
}

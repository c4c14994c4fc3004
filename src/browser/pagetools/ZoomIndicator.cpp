#include "ZoomIndicator.h"

#include "theme/Theme.h"

ZoomIndicator::ZoomIndicator(QWidget* host)
    : QLabel(host) {
    setObjectName(QStringLiteral("zoomIndicator"));
    // Over the page, not part of it: clicks go through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setFont(theme::pixelFont(font(), 15, true));
    setStyleSheet(QStringLiteral("#zoomIndicator { background: %1; color: %2; border-radius: %3px;"
                                 " padding: 6px 14px; }")
                      .arg(theme::toolbar.name(), theme::white.name())
                      .arg(theme::chipRadius));
    m_hide.setSingleShot(true);
    m_hide.setInterval(shownMs);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

ZoomIndicator* ZoomIndicator::of(const QWidget* host) {
    return host->findChild<ZoomIndicator*>(QString(), Qt::FindDirectChildrenOnly);
}

void ZoomIndicator::flash(QWidget* host, int percent) {
    auto* indicator = of(host);
    if (!indicator)
        indicator = new ZoomIndicator(host);
    const auto text = QStringLiteral("%1 %").arg(percent);
    indicator->setText(text);
    indicator->setAccessibleName(QStringLiteral("Zoom %1").arg(text));
    indicator->place();
    indicator->show();
    indicator->raise();
    indicator->m_hide.start();
}

void ZoomIndicator::place() {
    constexpr int margin = 16;
    // Clear of the page's scroll bar.
    constexpr int rightMargin = margin + 16;
    adjustSize();
    auto* host = parentWidget();
    move(qMax(0, host->width() - width() - rightMargin), margin);
}

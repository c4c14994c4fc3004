/*
 * Draws a percentage label over a view and hides it again by timer. flash() finds the label
 * through of() or makes one, then sets its text, places it and starts the timer. The parent widget
 * owns the label, so it is found among that widget's children instead of being kept in a list.
 */
#include "ZoomIndicator.h"

#include "theme/Theme.h"

namespace {
QWidget* hostOf(const QWidget* view) {
    return view->parentWidget() ? view->parentWidget() : const_cast<QWidget*>(view);
}
} // namespace

ZoomIndicator::ZoomIndicator(QWidget* view)
    : QLabel(hostOf(view))
    , m_view(view) {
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

ZoomIndicator* ZoomIndicator::of(const QWidget* view) {
    for (auto* indicator : hostOf(view)->findChildren<ZoomIndicator*>(QString(), Qt::FindDirectChildrenOnly))
        if (indicator->m_view == view)
            return indicator;
    return nullptr;
}

void ZoomIndicator::flash(QWidget* view, int percent) {
    auto* indicator = of(view);
    if (!indicator)
        indicator = new ZoomIndicator(view);
    const auto text = QStringLiteral("%1 %").arg(percent);
    indicator->setText(text);
    indicator->setAccessibleName(QStringLiteral("Zoom %1").arg(text));
    // Placed once the text is set, because the label's size follows from it.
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
    // Positions count from the parent's corner: geometry() is the view's place there, while a view
    // that is itself the parent starts at its own rect().
    const auto over = m_view == parentWidget() ? m_view->rect() : m_view->geometry();
    // In a view 800 wide at x 0, right() is 799, so a label 70 wide goes to 800 - 70 - 32 = 698;
    // qMax keeps it from starting left of a narrow view.
    move(qMax(over.left(), over.right() + 1 - width() - rightMargin), over.top() + margin);
}

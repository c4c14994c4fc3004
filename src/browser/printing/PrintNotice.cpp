/*
 * Shows a line of text near the bottom of a window and hides it by timer. show() reuses the label
 * that of() finds among the window's direct children, or makes one there, then styles, fills and
 * places it before starting the timer. The screen reader alert goes out last, when the new text is
 * already set.
 */
#include "PrintNotice.h"

#include "theme/Theme.h"

#include <QAccessible>
#include <QEvent>

PrintNotice::PrintNotice(QWidget* window)
    : QLabel(window) {
    setObjectName(QStringLiteral("printNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setFont(theme::pixelFont(font(), 15, false));
    m_hide.setSingleShot(true);
    m_hide.setInterval(shownMs);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
    QWidget::hide();
}

PrintNotice* PrintNotice::of(const QWidget* over) {
    return over ? over->window()->findChild<PrintNotice*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void PrintNotice::show(QWidget* over, const QString& text, bool failure) {
    if (!over)
        return;
    auto* notice = of(over);
    if (!notice)
        notice = new PrintNotice(over->window());
    // Styled on each call, since one label serves both failures and successes.
    notice->setStyleSheet(QStringLiteral("#printNotice { background: %1; color: %2; border-radius: %3px;"
                                         " padding: 10px 18px; }")
                              .arg((failure ? theme::error : theme::toolbar).name(), theme::white.name())
                              .arg(theme::chipRadius));
    notice->setText(text);
    notice->setAccessibleName(text);
    notice->place();
    // Qualified because the static show() hides the inherited one.
    notice->QWidget::show();
    notice->raise();
    notice->m_hide.start();
    QAccessibleEvent announced(notice, QAccessible::Alert);
    QAccessible::updateAccessibility(&announced);
}

void PrintNotice::place() {
    constexpr int margin = 24;
    const auto area = parentWidget()->rect();
    // The width limit comes before adjustSize(), so that long text wraps within the window: 800
    // wide allows 752.
    setMaximumWidth(qMax(200, area.width() - 2 * margin));
    adjustSize();
    // In a window 600 high, a notice 40 high goes to y = 599 + 1 - 40 - 24 = 536.
    move(area.center().x() - width() / 2, area.bottom() + 1 - height() - margin);
}

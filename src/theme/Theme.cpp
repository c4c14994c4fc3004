/*
 * Builds fonts, style sheet text and tooltip text from the constants in Theme.h. The button styles
 * turn colours into text with name(), or with rgba() where a hover or press is a translucent
 * overlay.
 */
#include "Theme.h"

#include <QGuiApplication>
#include <QTextDocument>

namespace theme {

QFont pixelFont(const QFont& base, qreal pixelSize, bool bold) {
    auto font = base;
    // QFont takes only pixel sizes above zero, so 0.3 rounds to 0 and becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setBold(bold);
    return font;
}

QFont pixelFont(qreal pixelSize, bool bold) {
    return pixelFont(QGuiApplication::font(), pixelSize, bold);
}

QString rgba(const QColor& color, qreal alpha) {
    // The colour's own alpha is ignored: accent at 0.08 gives "rgba(46, 125, 50, 0.08)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

QString filledButtonStyle(int horizontalPadding) {
    // Pressed follows hover because a pressed button usually matches both, and the later of two
    // equally specific rules wins.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                          " padding: 8px %4px; }"
                          "QPushButton:hover { background: %5; }"
                          "QPushButton:pressed { background: %6; }"
                          "QPushButton:disabled { background: %7; }")
        .arg(accent.name(), white.name())
        .arg(buttonRadius)
        .arg(horizontalPadding)
        .arg(accentHover.name(), accentPressed.name(), busyButton.name());
}

QString textButtonStyle() {
    // The corners are the base rule's, so that the hover and a focus ring share them.
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: none; border-radius: %2px;"
               " padding: 8px 12px; }"
               "QPushButton:hover { background: %3; }"
               "QPushButton:disabled { color: %4; }")
        .arg(accent.name())
        .arg(smallRadius)
        .arg(rgba(accent, hoverAlpha), busyButton.name());
}

QString onDarkButtonStyle(const QString& extra) {
    // extra lands inside the braces after border: none, so it must be declarations, and a border
    // in it wins.
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; %2 }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:pressed { background: %4; }")
        .arg(white.name(), extra, rgba(white, onDarkHoverAlpha), rgba(white, onDarkPressedAlpha));
}

QString focusRingStyle(const QString& selector) {
    // The :focus state makes this rule more specific than a plain QPushButton rule, so its border
    // beats border: none.
    return QStringLiteral("%1:focus { border: 2px solid %2; }").arg(selector, focusRing.name());
}

QString plainToolTip(const QString& text) {
    // Escapes the markup and returns rich text, which lets a long tooltip wrap.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace theme

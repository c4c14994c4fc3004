#include "Theme.h"

#include <QGuiApplication>
#include <QTextDocument>

namespace theme {

QFont pixelFont(int pixelSize, bool bold) {
    auto font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QString filledButtonStyle(int horizontalPadding) {
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                          " padding: 8px %3px; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:pressed { background: %5; }"
                          "QPushButton:disabled { background: %6; }")
        .arg(accent.name())
        .arg(buttonRadius)
        .arg(horizontalPadding)
        .arg(accentHover.name(), accentPressed.name(), busyButton.name());
}

QString textButtonStyle() {
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: none; padding: 8px 12px; }"
               "QPushButton:hover { background: rgba(%2, %3, %4, 0.08); border-radius: 6px; }"
               "QPushButton:disabled { color: %5; }")
        .arg(accent.name())
        .arg(accent.red())
        .arg(accent.green())
        .arg(accent.blue())
        .arg(busyButton.name());
}

QString onDarkButtonStyle(const QString& extra) {
    return QStringLiteral("QPushButton { background: transparent; color: white; border: none; %1 }"
                          "QPushButton:hover { background: rgba(255, 255, 255, 0.12); }"
                          "QPushButton:pressed { background: rgba(255, 255, 255, 0.24); }")
        .arg(extra);
}

QString plainToolTip(const QString& text) {
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace theme

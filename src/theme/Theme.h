#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QPushButton;

// The app's colours, type sizes and button looks, in one place. Screens and components
// take them from here instead of writing their own.
namespace theme {

// The green of filled buttons, progress indicators and focused labels.
inline const QColor accent(0x2e, 0x7d, 0x32);
inline const QColor accentHover(0x38, 0x8e, 0x3c);
inline const QColor accentPressed(0x1b, 0x5e, 0x20);
// Buttons that wait for a run to end.
inline const QColor busyButton(0x9e, 0x9e, 0x9e);

inline const QColor error(0xf4, 0x43, 0x36);
inline const QColor mutedText(0x61, 0x61, 0x61);
inline const QColor icon(0x42, 0x42, 0x42);
inline const QColor fieldPanel(0xe0, 0xe0, 0xe0);
inline const QColor page(0xf1, 0xf4, 0xf9);

inline const QColor toolbar(0x21, 0x21, 0x21);
inline const QColor sidePanel(0x0d, 0x2c, 0x54);
inline const QColor card(0x15, 0x65, 0xc0);
inline const QColor cardHover(0x19, 0x76, 0xd2);
inline const QColor cardPressed(0x0d, 0x47, 0xa1);
inline const QColor focusRing(0xff, 0xc1, 0x07);

// Corners of filled buttons and field panels.
constexpr int buttonRadius = 10;

// The application font at a size in logical pixels.
QFont pixelFont(int pixelSize, bool bold = false);

// A filled green button with rounded corners and a white label; grey while it waits.
QString filledButtonStyle(int horizontalPadding);
// A flat button with a green label.
QString textButtonStyle();
// A flat button with a white label on a dark surface (the dashboard's toolbar, the
// profiles screen's side panel); extra is added to its QPushButton rule.
QString onDarkButtonStyle(const QString& extra);

// Text from outside (the backend, a page) for a tooltip: Qt would render anything that
// looks like markup as rich text.
QString plainToolTip(const QString& text);

} // namespace theme

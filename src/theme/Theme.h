#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// The app's colours, type sizes, corners and button looks, in one place. Screens, components
// and the browser's own widgets take them from here instead of writing their own.
//
// Nothing here holds state: the browser's shared library and the program each carry a copy of
// these functions, and every copy gives the same answer. The embedded fonts are registered by
// the UI library (ui/Components/Fonts.h), once.
namespace theme {

// The green of filled buttons, progress indicators and focused labels.
inline constexpr QColor accent(0x2e, 0x7d, 0x32);
inline constexpr QColor accentHover(0x38, 0x8e, 0x3c);
inline constexpr QColor accentPressed(0x1b, 0x5e, 0x20);
// Buttons that wait for a run to end.
inline constexpr QColor busyButton(0x9e, 0x9e, 0x9e);

inline constexpr QColor error(0xf4, 0x43, 0x36);
inline constexpr QColor mutedText(0x61, 0x61, 0x61);
inline constexpr QColor icon(0x42, 0x42, 0x42);
inline constexpr QColor fieldPanel(0xe0, 0xe0, 0xe0);
inline constexpr QColor page(0xf1, 0xf4, 0xf9);

inline constexpr QColor toolbar(0x21, 0x21, 0x21);
inline constexpr QColor sidePanel(0x0d, 0x2c, 0x54);
inline constexpr QColor card(0x15, 0x65, 0xc0);
inline constexpr QColor cardHover(0x19, 0x76, 0xd2);
inline constexpr QColor cardPressed(0x0d, 0x47, 0xa1);
inline constexpr QColor focusRing(0xff, 0xc1, 0x07);

// Labels and icons on the dark surfaces (toolbar, side panel, cards, filled buttons).
inline constexpr QColor white(0xff, 0xff, 0xff);
// What screens, dialogs, cards and the bars over the page are drawn on.
inline constexpr QColor surface = white;

// Overlays: black (or, on a dark surface, white; on a flat button, its label's colour) laid
// over what lies beneath, at these strengths.
// The barrier behind an open dialog.
inline constexpr QColor barrier(0, 0, 0, 138);
// Behind the busy overlay's spinner.
inline constexpr QColor busyVeil(0, 0, 0, 64);
// A hovered flat button on a light surface.
constexpr qreal hoverAlpha = 0.08;
// A round icon button on a dialog card, hovered and pressed.
constexpr qreal iconHoverAlpha = 0.06;
constexpr qreal iconPressedAlpha = 0.12;
// A flat button on a dark surface, hovered and pressed.
constexpr qreal onDarkHoverAlpha = 0.12;
constexpr qreal onDarkPressedAlpha = 0.24;
// The error colour over the surface behind an error toast.
constexpr qreal errorTintAlpha = 0.4;
// The track of a linear progress indicator, in the indicator's colour.
constexpr qreal trackAlpha = 0.25;

// Corners. Filled buttons and field panels:
constexpr int buttonRadius = 10;
// Dialog cards.
constexpr int dialogRadius = 28;
// The profiles screen's side panel, on its right.
constexpr int sidePanelRadius = 24;
// Cards laid over the page (its notices).
constexpr int cardRadius = 12;
// Small labels and buttons with a background of their own (the zoom level, the side panel's
// buttons).
constexpr int chipRadius = 8;
// Flat buttons' hover and focus ring, the find field.
constexpr int smallRadius = 6;
// Progress bars.
constexpr int barRadius = 3;

// Every font of ours: base (the application's font unless given) at a size in logical pixels,
// rounded, at least 1.
QFont pixelFont(const QFont& base, qreal pixelSize, bool bold = false);
QFont pixelFont(qreal pixelSize, bool bold = false);

// color at alpha, as a style sheet writes it.
QString rgba(const QColor& color, qreal alpha);

// A filled green button with rounded corners and a white label; grey while it waits.
QString filledButtonStyle(int horizontalPadding);
// A flat button with a green label.
QString textButtonStyle();
// A flat button with a white label on a dark surface (the dashboard's toolbar, the
// profiles screen's side panel); extra is added to its QPushButton rule.
QString onDarkButtonStyle(const QString& extra);
// The ring that shows which of the buttons that selector picks has the keyboard's focus; it
// follows the button's own corners.
QString focusRingStyle(const QString& selector = QStringLiteral("QPushButton"));

// Text from outside (the backend, a page) for a tooltip: Qt would render anything that
// looks like markup as rich text.
QString plainToolTip(const QString& text);

} // namespace theme

#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

// Registers the fonts embedded in the application (Poppins and Material Icons). Safe to
// call more than once; the accessors below call it themselves. While an AppFontLoad is
// under way it waits for that load instead.
void loadAppFonts();

// Registering the fonts, with the font system's first look at the machine's own fonts, takes
// some 8 ms: the start-up has a thread do it while the first screen, which shows no text,
// waits to be drawn. The first use of a font waits for it. The load must end before the
// application object does: make this in a scope inside the application's.
class AppFontLoad {
public:
    AppFontLoad();
    AppFontLoad(AppFontLoad&&) = delete;
    ~AppFontLoad();
};

// The Poppins family, regular weight, at a size in logical pixels.
QFont poppins(qreal pixelSize);

// The Material Icons font at a size in logical pixels.
QFont materialIconFont(qreal pixelSize);
// The glyph of a Material icon by its name ("error", "home_filled"…); empty for a name
// the application does not use.
QString materialGlyph(const QString& name);

// Draws the icon centred in area, at pixelSize.
void paintMaterialIcon(QPainter& painter, const QRectF& area, const QString& name, const QColor& color,
                       qreal pixelSize);
// The icon at any size; its disabled form is greyed.
QIcon materialIcon(const QString& name, const QColor& color);
QPixmap materialPixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);

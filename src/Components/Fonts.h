#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

// Registers the fonts embedded in the application (Poppins and Material Icons). Safe to
// call more than once; the accessors below call it themselves.
void loadAppFonts();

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

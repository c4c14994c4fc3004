/*
 * Registers the embedded fonts once and draws Material icons as text in one of them. An
 * AppFontLoad may start the registration on a thread; the first call of loadAppFonts then waits
 * for that thread, or registers the fonts itself when none was started. The font accessors call
 * loadAppFonts, and icons and pixmaps both end in paintMaterialIcon, so neither is drawn before
 * the fonts are registered.
 */
#include "Fonts.h"

#include "theme/Theme.h"

#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>

#include <future>

namespace {
const auto poppinsFamily = QStringLiteral("Poppins");
const auto materialFamily = QStringLiteral("Material Icons");

// Names as the screens use them, mapped to the font's code points. Some names are
// variants the font has no glyph of its own for; they take the base glyph.
const QHash<QString, char16_t>& codepoints() {
    static const QHash<QString, char16_t> table{
        {QStringLiteral("error"), 0xe000},
        {QStringLiteral("close"), 0xe5cd},
        {QStringLiteral("computer"), 0xe30a},
        {QStringLiteral("cancel"), 0xe5c9},
        {QStringLiteral("cancel_rounded"), 0xe5c9},
        {QStringLiteral("home"), 0xe88a},
        {QStringLiteral("home_filled"), 0xe88a},
        {QStringLiteral("contact_page"), 0xf22e},
        {QStringLiteral("contact_page_rounded"), 0xf22e},
        {QStringLiteral("logout"), 0xe9ba},
        {QStringLiteral("more_vert"), 0xe5d4},
        {QStringLiteral("alternate_email"), 0xe0e6},
        {QStringLiteral("support_agent"), 0xf0e2},
        {QStringLiteral("support_agent_outlined"), 0xf0e2},
    };
    return table;
}

// Draws the glyph anew for the size and scale asked for, so an icon stays sharp where a stored
// pixmap would be stretched.
class MaterialIconEngine : public QIconEngine {
public:
    MaterialIconEngine(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        auto color = m_color;
        if (mode == QIcon::Disabled)
            color = QPalette().color(QPalette::Disabled, QPalette::WindowText);
        // The shorter side sets the glyph's size, so it fits: an area of 40 by 24 gets a glyph of
        // 24.
        paintMaterialIcon(*painter, rect, m_name, color, qMin(rect.width(), rect.height()));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // size counts as logical pixels: 24 by 24 at scale 2 makes 48 by 48 device pixels, and
        // with the ratio set below the painter still works in 24 by 24.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new MaterialIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("material"); }

private:
    QString m_name;
    QColor m_color;
};
} // namespace

namespace {
void registerAppFonts() {
    for (const auto* file :
         {":/assets/fonts/Poppins-Regular.ttf", ":/assets/fonts/MaterialIcons-Regular.ttf"}) {
        // A missing font only changes how text looks; the families fall back to the default.
        // The font database has a lock of its own: this may run on any thread.
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
}

// Both touched on the UI thread only.
std::future<void> pendingLoad;
bool loaded = false;
} // namespace

void loadAppFonts() {
    if (loaded)
        return;
    loaded = true;
    // get() waits for the thread and leaves the future invalid, so the destructor of AppFontLoad
    // has nothing left to wait for.
    if (pendingLoad.valid())
        pendingLoad.get();
    else
        registerAppFonts();
}

AppFontLoad::AppFontLoad() {
    // Does nothing when the fonts are loaded or a load is under way. launch::async insists on a
    // thread; the default policy could put the work off until the wait.
    if (!loaded && !pendingLoad.valid())
        pendingLoad = std::async(std::launch::async, registerAppFonts);
}

AppFontLoad::~AppFontLoad() {
    // wait() rather than get(): the future stays valid, so a later loadAppFonts takes its result
    // instead of registering the fonts again.
    if (pendingLoad.valid())
        pendingLoad.wait();
}

QFont poppins(qreal pixelSize) {
    loadAppFonts();
    return theme::pixelFont(QFont(poppinsFamily), pixelSize);
}

QFont materialIconFont(qreal pixelSize) {
    loadAppFonts();
    auto font = theme::pixelFont(QFont(materialFamily), pixelSize);
    // Keeps Qt from taking a glyph this font lacks from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString materialGlyph(const QString& name) {
    const auto it = codepoints().constFind(name);
    // The table's code points fit in 16 bits, so one QChar holds the glyph.
    return it == codepoints().cend() ? QString() : QString(QChar(*it));
}

void paintMaterialIcon(QPainter& painter, const QRectF& area, const QString& name, const QColor& color,
                       qreal pixelSize) {
    const auto glyph = materialGlyph(name);
    if (glyph.isEmpty())
        return;
    // The painter is the caller's; its font, pen and hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(materialIconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(area, Qt::AlignCenter, glyph);
    painter.restore();
}

QIcon materialIcon(const QString& name, const QColor& color) {
    loadAppFonts();
    return QIcon(new MaterialIconEngine(name, color));
}

QPixmap materialPixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio) {
    // 24 at a ratio of 1.5 makes 36 by 36 device pixels, drawn on in logical ones.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMaterialIcon(painter, QRectF(0, 0, pixelSize, pixelSize), name, color, pixelSize);
    return pixmap;
}

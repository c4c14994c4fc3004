/*
 * Lays out and paints the profile cards of a ProfileGrid: a shadowed surface, a computer icon, up
 * to two lines each of name and windows text, a remove button and a last login line. The grid
 * holds the fonts, the text row height and the hover and press state, which the delegate reads.
 * geometry is the common source of positions, so text fits lines to the same widths that paint
 * draws them in. Text fitting happens apart from painting: paint takes lines already broken from
 * the grid's shownText. Backgrounds and icons come from the shared pixmap cache.
 */
#include "ProfileCardDelegate.h"

#include "theme/Theme.h"
#include "ui/Components/Fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmapCache>
#include <QTextLayout>

#include <algorithm>

namespace {
const QColor& cardColor = theme::card;
const QColor& cardHoverColor = theme::cardHover;
const QColor& cardPressedColor = theme::cardPressed;
const QColor& focusColor = theme::focusRing;
const QColor windowsColor(255, 255, 255, 220);
const QColor lastLoginColor(255, 255, 255, 200);

constexpr int shadowRoom = ProfileCardDelegate::shadowRoom;
constexpr int cardRadius = 14;

// Inside a card, from the surface's room for the shadow.
constexpr int paddingLeft = 16 + shadowRoom;
constexpr int paddingTop = 14 + shadowRoom;
constexpr int paddingRight = 10 + shadowRoom;
constexpr int paddingBottom = 14 + shadowRoom;
constexpr int rowSpacing = 12;
constexpr int lineSpacing = 2;
constexpr int iconSize = 44;
constexpr int removeSize = 36;
constexpr int removeIconSize = 26;
constexpr int maxLines = 2;

QStringList trimmed(QStringList lines) {
    for (auto& line : lines)
        line = line.trimmed();
    return lines;
}

// A line break in a name would make the card's lines ambiguous: it shows as a space.
QString oneLine(QString text) {
    // Characters are replaced one for one, so the length stays the same and a carriage return with
    // a line feed becomes two spaces.
    for (auto& c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

// The lines the text breaks into at width, no more than limit + 1 of them.
QStringList brokenLines(const QString& text, const QFont& font, int width, QTextOption::WrapMode mode,
                        int limit) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // The one line beyond limit tells the caller that the text does not fit: with limit 2, three
    // results mean too long. Limit 0 yields just the first line.
    while (lines.size() <= limit) {
        auto line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// The text in at most `lines` lines of width: broken at word boundaries where that shows it
// all, anywhere where only that does.
QStringList wrappedLines(const QString& whole, const QFont& font, int width, int lines) {
    const auto text = oneLine(whole);
    const QFontMetrics metrics(font);
    // Eliding leaves a text that already fits unchanged, so this covers both the short text and
    // the single line that must be cut.
    if (lines <= 1 || metrics.horizontalAdvance(text) <= width)
        return {metrics.elidedText(text, Qt::ElideRight, width)};

    const auto atWords = brokenLines(text, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere, lines);
    if (atWords.size() <= lines)
        return trimmed(atWords);
    // Breaking at words can waste room at a line's end; filling each line to the edge may still
    // fit the whole text without an ellipsis.
    const auto anywhere = brokenLines(text, font, width, QTextOption::WrapAnywhere, lines);
    if (anywhere.size() <= lines)
        return trimmed(anywhere);
    // Too long for the lines: they are filled at word boundaries, but a long word is broken
    // rather than leave a line less than half full, and the last ends in an ellipsis.
    QStringList shown;
    auto rest = text;
    // Fills all lines but the last, which takes whatever remains. With two lines the loop runs
    // once.
    while (shown.size() < lines - 1) {
        auto length =
            brokenLines(rest, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere, 0).value(0).size();
        // At width 200, a first word 60 wide followed by one 300 wide would leave the line at 60.
        // That is under 100, so the line is broken again anywhere and takes the start of the long
        // word too.
        if (metrics.horizontalAdvance(rest.left(length).trimmed()) < width / 2)
            length = brokenLines(rest, font, width, QTextOption::WrapAnywhere, 0).value(0).size();
        shown << rest.left(length).trimmed();
        // The length counts characters of the untrimmed rest, so the cut comes before trimming;
        // the next line then starts without a space.
        rest = rest.mid(length).trimmed();
    }
    shown << metrics.elidedText(rest, Qt::ElideRight, width);
    return shown;
}

// A white Material icon, drawn once for each size.
QPixmap iconPixmap(const QString& name, int size, qreal ratio) {
    // The pixel ratio is part of the key, so screens of different density do not share a pixmap.
    const auto key = QStringLiteral("md-profile-icon:%1:%2:%3").arg(name).arg(size).arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = materialPixmap(name, size, theme::white, ratio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

int lineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

// The surface, its soft shadow falling a little downwards as from a raised surface, and
// its fill: the same for every card of a size, so drawn once and reused.
QPixmap cardBackground(QSize size, const QColor& fill, qreal ratio) {
    // Everything that changes the picture must be in the key. The fill is included because normal,
    // hovered and pressed cards differ only by it.
    const auto key = QStringLiteral("md-profile-card:%1x%2:%3:%4")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(fill.rgba())
                         .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Must match the surface in geometry, or the focus ring would not follow the drawn edge. The
    // surface sits one pixel above the middle, leaving more room for the shadow below.
    const QRectF surface =
        QRectF(QPointF(), size).adjusted(shadowRoom, shadowRoom - 1, -shadowRoom, -shadowRoom - 1);
    painter.setPen(Qt::NoPen);
    // Drawn from the widest, faintest shape inwards: the alpha starts at 10 and grows by 6 with
    // each step. The shapes overlap, so the shadow is darkest next to the card, and each is
    // shifted two pixels down.
    for (int i = shadowRoom; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 10 + 6 * (shadowRoom - i)));
        painter.drawRoundedRect(surface.adjusted(-i, -i + 2, i, i + 2), cardRadius + i, cardRadius + i);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(surface, cardRadius, cardRadius);
    // Painting has to be finished before the pixmap is handed to the cache.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

ProfileCardDelegate::ProfileCardDelegate(ProfileGrid* grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid) {}

// Derives every rectangle from the card's own, so it works in whatever coordinates the card is
// given in. The grid's m_textRowHeight must be up to date first.
CardGeometry ProfileCardDelegate::geometry(const ProfileGrid& grid, const QRect& card) {
    CardGeometry g;
    g.surface = QRectF(card).adjusted(shadowRoom, shadowRoom - 1, -shadowRoom, -shadowRoom - 1);
    const auto content = card.adjusted(paddingLeft, paddingTop, -paddingRight, -paddingBottom);
    const int rowHeight = grid.m_textRowHeight;
    const QRect row(content.left(), content.top(), content.width(), rowHeight);
    // QRect::center rounds down for even heights, hence the added one: in a row 80 high from 0 the
    // centre is 39, and 39 - 22 + 1 puts the icon at 18, with 18 pixels left below.
    g.icon = QRect(row.left(), row.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    // QRect::right is the last pixel inside, so the added one makes the button end flush with the
    // content.
    g.remove = QRect(row.right() - removeSize + 1, row.top(), removeSize, removeSize);
    const int textLeft = g.icon.right() + 1 + rowSpacing;
    // On a very narrow card the width is held at one pixel, so line breaking never gets a zero or
    // negative width.
    g.text = QRect(textLeft, row.top(), std::max(1, g.remove.left() - rowSpacing - textLeft), rowHeight);
    // The rest of the card, one line of the smallest type.
    const int lastLoginTop = row.bottom() + 1 + rowSpacing;
    g.lastLogin = QRect(content.left(), lastLoginTop, content.width(), content.bottom() + 1 - lastLoginTop);
    return g;
}

int ProfileCardDelegate::textRowHeight(const ProfileGrid& grid) {
    // Room is kept for the full two lines of both texts, whatever a profile needs, so card height
    // does not depend on the names. With line heights of 20 and 16 this gives 40 + 2 + 32 = 74,
    // which exceeds icon and button.
    const int lines =
        maxLines * lineHeight(grid.m_nameFont) + lineSpacing + maxLines * lineHeight(grid.m_windowsFont);
    return std::max({iconSize, removeSize, lines});
}

int ProfileCardDelegate::cardHeight(const ProfileGrid& grid) {
    // Adds up the same parts that geometry stacks, which leaves lastLogin exactly one line high; a
    // change to one needs the same change in the other.
    return paddingTop + grid.m_textRowHeight + rowSpacing + lineHeight(grid.m_lastLoginFont) + paddingBottom;
}

// The result depends on the card's width and the grid's fonts, so lines kept from an earlier call
// are stale once either changes.
ProfileGrid::CardText ProfileCardDelegate::text(const ProfileGrid& grid, const ProfileEntry& entry,
                                                const QRect& card) {
    const auto g = geometry(grid, card);
    return {wrappedLines(entry.LoginName, grid.m_nameFont, g.text.width(), maxLines),
            wrappedLines(entry.windows, grid.m_windowsFont, g.text.width(), maxLines),
            wrappedLines(lastLoginLine(entry), grid.m_lastLoginFont, g.lastLogin.width(), 1).value(0)};
}

QSize ProfileCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return m_grid->cardRect(index.row()).size();
}

void ProfileCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto& grid = *m_grid;
    const int row = index.row();
    if (row < 0 || row >= grid.count())
        return;
    const auto card = option.rect;
    const auto g = geometry(grid, card);
    // Hover compares just the row, so the card stays lit while the pointer is on its remove
    // button. The pressed look needs the card part itself, so pressing the button does not darken
    // the card.
    const bool hovered = grid.m_hover.row == row;
    const bool pressed =
        grid.m_pressed == ProfileGrid::Hit{row, ProfileGrid::Part::Card} && grid.m_pressedInside;

    // The painter belongs to the view and is used for other items too, so its state is put back at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const auto fill = pressed ? cardPressedColor : hovered ? cardHoverColor : cardColor;
    painter->drawPixmap(card.topLeft(),
                        cardBackground(card.size(), fill, painter->device()->devicePixelRatioF()));

    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(focusColor, 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is two pixels wide and centred on its path; moving the path in by one, and the
        // radius with it, keeps the ring's outer edge on the surface's edge.
        painter->drawRoundedRect(g.surface.adjusted(1, 1, -1, -1), cardRadius - 1, cardRadius - 1);
    }

    const auto ratio = painter->device()->devicePixelRatioF();
    painter->drawPixmap(g.icon.topLeft(), iconPixmap(QStringLiteral("computer"), iconSize, ratio));

    const bool removeHovered = grid.m_hover == ProfileGrid::Hit{row, ProfileGrid::Part::Remove};
    const bool removePressed =
        grid.m_pressed == ProfileGrid::Hit{row, ProfileGrid::Part::Remove} && grid.m_pressedInside;
    if (removeHovered || removePressed) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 255, removePressed ? 71 : 41));
        painter->drawEllipse(g.remove);
    }
    const int inset = (removeSize - removeIconSize) / 2;
    painter->drawPixmap(g.remove.topLeft() + QPoint(inset, inset),
                        iconPixmap(QStringLiteral("cancel_rounded"), removeIconSize, ratio));

    const auto& lines = grid.shownText(row);
    const QFontMetrics nameMetrics(grid.m_nameFont);
    const QFontMetrics windowsMetrics(grid.m_windowsFont);
    // Uses the lines actually shown, not the maximum, to centre the text. In a row of 74, one line
    // of 20 and one of 16 make a block of 38, which starts 18 pixels down.
    const int block = int(lines.name.size()) * nameMetrics.height() + lineSpacing +
                      int(lines.windows.size()) * windowsMetrics.height();
    int y = g.text.top() + (g.text.height() - block) / 2;
    // Each line is one run of text already fitted to its width: drawn at its baseline,
    // without the layout that drawing into a rectangle would do again.
    const auto drawLines = [&](const QStringList& texts, const QFont& font, const QFontMetrics& metrics,
                               const QColor& color) {
        painter->setFont(font);
        painter->setPen(color);
        for (const auto& line : texts) {
            painter->drawText(QPoint(g.text.left(), y + metrics.ascent()), line);
            y += metrics.height();
        }
    };
    drawLines(lines.name, grid.m_nameFont, nameMetrics, theme::white);
    y += lineSpacing;
    drawLines(lines.windows, grid.m_windowsFont, windowsMetrics, windowsColor);
    // The last login line has a fixed place below the row, so y is set anew instead of following
    // the centred block.
    y = g.lastLogin.top();
    drawLines({lines.lastLogin}, grid.m_lastLoginFont, QFontMetrics(grid.m_lastLoginFont), lastLoginColor);
    painter->restore();
}

#include "ProfileGrid.h"

#include "theme/Theme.h"
#include "ui/Components/Fonts.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace {
const QColor& cardColor = theme::card;
const QColor& cardHoverColor = theme::cardHover;
const QColor& cardPressedColor = theme::cardPressed;
const QColor& focusColor = theme::focusRing;
const QColor windowsColor(255, 255, 255, 220);
const QColor lastLoginColor(255, 255, 255, 200);

// Room around the grid, and between cards. Each card keeps room around its surface for
// its shadow, so surfaces lie gridGap apart.
constexpr int outerMargin = 24;
constexpr int shadowRoom = 4;
constexpr int gridGap = 20;
constexpr int cardSpacing = gridGap - 2 * shadowRoom;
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
constexpr int scrollStep = 20;

const auto lastLoginPrefix = QStringLiteral("Last Login: ");

QFont sizedFont(const QFont& base, int pixelSize, bool bold = false) {
    auto font = base;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QStringList trimmed(QStringList lines) {
    for (auto& line : lines)
        line = line.trimmed();
    return lines;
}

// A line break in a name would make the card's lines ambiguous: it shows as a space.
QString oneLine(QString text) {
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
    if (lines <= 1 || metrics.horizontalAdvance(text) <= width)
        return {metrics.elidedText(text, Qt::ElideRight, width)};

    const auto atWords = brokenLines(text, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere, lines);
    if (atWords.size() <= lines)
        return trimmed(atWords);
    const auto anywhere = brokenLines(text, font, width, QTextOption::WrapAnywhere, lines);
    if (anywhere.size() <= lines)
        return trimmed(anywhere);
    // Too long for the lines: they are filled at word boundaries, but a long word is broken
    // rather than leave a line less than half full, and the last ends in an ellipsis.
    QStringList shown;
    auto rest = text;
    while (shown.size() < lines - 1) {
        auto length =
            brokenLines(rest, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere, 0).value(0).size();
        if (metrics.horizontalAdvance(rest.left(length).trimmed()) < width / 2)
            length = brokenLines(rest, font, width, QTextOption::WrapAnywhere, 0).value(0).size();
        shown << rest.left(length).trimmed();
        rest = rest.mid(length).trimmed();
    }
    shown << metrics.elidedText(rest, Qt::ElideRight, width);
    return shown;
}

QString cardToolTip(const ProfileEntry& entry) {
    return entry.LoginName + u'\n' + entry.windows + u'\n' + lastLoginPrefix + entry.datetime;
}

// A white Material icon, drawn once for each size.
QPixmap iconPixmap(const QString& name, int size, qreal ratio) {
    const auto key = QStringLiteral("md-profile-icon:%1:%2:%3").arg(name).arg(size).arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = materialPixmap(name, size, Qt::white, ratio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// Where the parts of a card lie inside its rectangle.
struct CardGeometry {
    QRectF surface;
    QRect icon;
    QRect remove;
    QRect text;
    QRect lastLogin;
};

int lineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

// The surface, its soft shadow falling a little downwards as from a raised surface, and
// its fill: the same for every card of a size, so drawn once and reused.
QPixmap cardBackground(QSize size, const QColor& fill, qreal ratio) {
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
    const QRectF surface =
        QRectF(QPointF(), size).adjusted(shadowRoom, shadowRoom - 1, -shadowRoom, -shadowRoom - 1);
    painter.setPen(Qt::NoPen);
    for (int i = shadowRoom; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 10 + 6 * (shadowRoom - i)));
        painter.drawRoundedRect(surface.adjusted(-i, -i + 2, i, i + 2), cardRadius + i, cardRadius + i);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(surface, cardRadius, cardRadius);
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

// Model

void ProfileListModel::setProfiles(const QList<ProfileEntry>& profiles) {
    beginResetModel();
    m_profiles = profiles;
    endResetModel();
}

int ProfileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_profiles.size());
}

QVariant ProfileListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& entry = m_profiles.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.LoginName;
    case WindowsRole:
        return entry.windows;
    case DatetimeRole:
        return entry.datetime;
    case Qt::ToolTipRole:
        return cardToolTip(entry);
    case Qt::AccessibleTextRole:
        return QStringLiteral("Open %1").arg(entry.LoginName);
    default:
        return {};
    }
}

// Delegate

// Paints one card from its row and the grid's pointer and focus state.
class ProfileCardDelegate : public QStyledItemDelegate {
public:
    explicit ProfileCardDelegate(ProfileGrid* grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid) {}

    static CardGeometry geometry(const ProfileGrid& grid, const QRect& card) {
        CardGeometry g;
        g.surface = QRectF(card).adjusted(shadowRoom, shadowRoom - 1, -shadowRoom, -shadowRoom - 1);
        const auto content = card.adjusted(paddingLeft, paddingTop, -paddingRight, -paddingBottom);
        const int rowHeight = grid.m_textRowHeight;
        const QRect row(content.left(), content.top(), content.width(), rowHeight);
        g.icon = QRect(row.left(), row.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        g.remove = QRect(row.right() - removeSize + 1, row.top(), removeSize, removeSize);
        const int textLeft = g.icon.right() + 1 + rowSpacing;
        g.text = QRect(textLeft, row.top(), std::max(1, g.remove.left() - rowSpacing - textLeft), rowHeight);
        // The rest of the card, one line of the smallest type.
        const int lastLoginTop = row.bottom() + 1 + rowSpacing;
        g.lastLogin =
            QRect(content.left(), lastLoginTop, content.width(), content.bottom() + 1 - lastLoginTop);
        return g;
    }

    // Room for two lines of name and two of windows beside the icon.
    static int textRowHeight(const ProfileGrid& grid) {
        const int lines =
            maxLines * lineHeight(grid.m_nameFont) + lineSpacing + maxLines * lineHeight(grid.m_windowsFont);
        return std::max({iconSize, removeSize, lines});
    }

    static int cardHeight(const ProfileGrid& grid) {
        return paddingTop + grid.m_textRowHeight + rowSpacing + lineHeight(grid.m_lastLoginFont) +
               paddingBottom;
    }

    static ProfileGrid::CardText text(const ProfileGrid& grid, const ProfileEntry& entry, const QRect& card) {
        const auto g = geometry(grid, card);
        return {wrappedLines(entry.LoginName, grid.m_nameFont, g.text.width(), maxLines),
                wrappedLines(entry.windows, grid.m_windowsFont, g.text.width(), maxLines),
                wrappedLines(lastLoginPrefix + entry.datetime, grid.m_lastLoginFont, g.lastLogin.width(), 1)
                    .value(0)};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return m_grid->cardRect(index.row()).size();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto& grid = *m_grid;
        const int row = index.row();
        if (row < 0 || row >= grid.count())
            return;
        const auto card = option.rect;
        const auto g = geometry(grid, card);
        const bool hovered = grid.m_hover.row == row;
        const bool pressed =
            grid.m_pressed == ProfileGrid::Hit{row, ProfileGrid::Part::Card} && grid.m_pressedInside;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const auto fill = pressed ? cardPressedColor : hovered ? cardHoverColor : cardColor;
        painter->drawPixmap(card.topLeft(),
                            cardBackground(card.size(), fill, painter->device()->devicePixelRatioF()));

        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(focusColor, 2));
            painter->setBrush(Qt::NoBrush);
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
        drawLines(lines.name, grid.m_nameFont, nameMetrics, Qt::white);
        y += lineSpacing;
        drawLines(lines.windows, grid.m_windowsFont, windowsMetrics, windowsColor);
        y = g.lastLogin.top();
        drawLines({lines.lastLogin}, grid.m_lastLoginFont, QFontMetrics(grid.m_lastLoginFont),
                  lastLoginColor);
        painter->restore();
    }

private:
    ProfileGrid* m_grid;
};

// Accessibility: the grid is a list of card buttons, each holding its remove button. The
// interfaces are made when a screen reader asks for a card, and dropped with the list.

class ProfileRemoveAccessible;

class ProfileCardAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ProfileCardAccessible(ProfileGrid* grid, int row)
        : m_grid(grid)
        , m_row(row)
        , m_generation(grid->m_generation) {}
    ~ProfileCardAccessible() override;

    bool isValid() const override {
        return m_grid && m_grid->m_generation == m_generation && m_row < m_grid->count();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_grid && m_grid->window() ? m_grid->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid) : nullptr;
    }
    QAccessibleInterface* child(int index) const override;
    int childCount() const override { return isValid() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override {
        auto* remove = child(0);
        return remove && remove->rect().contains(x, y) ? remove : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const auto& entry = m_grid->profiles().at(m_row);
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Open %1").arg(entry.LoginName);
        case QAccessible::Description:
            return entry.windows + QStringLiteral(", ") + lastLoginPrefix + entry.datetime;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return globalRect(isValid() ? m_grid->cardRect(m_row) : QRect()); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_grid->hasFocus() && m_grid->currentIndex().row() == m_row;
        s.pressed =
            m_grid->m_pressed == ProfileGrid::Hit{m_row, ProfileGrid::Part::Card} && m_grid->m_pressedInside;
        s.hotTracked = m_grid->m_hover.row == m_row;
        s.invisible = !m_grid->isVisible();
        s.offscreen = !m_grid->viewport()->rect().intersects(m_grid->cardRect(m_row));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& name) override {
        if (!isValid())
            return;
        if (name == setFocusAction()) {
            m_grid->setCurrentIndex(m_grid->model()->index(m_row, 0));
            m_grid->setFocus(Qt::OtherFocusReason);
        } else if (name == pressAction()) {
            m_grid->open(m_row);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Return")} : QStringList();
    }

    QRect globalRect(const QRect& local) const {
        if (local.isEmpty())
            return {};
        return {m_grid->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }

    QPointer<ProfileGrid> m_grid;
    int m_row;
    int m_generation;
    mutable QAccessible::Id m_removeId = 0;
};

class ProfileRemoveAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit ProfileRemoveAccessible(const ProfileCardAccessible* card)
        : m_card(card) {}

    bool isValid() const override { return m_card->isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_card->window(); }
    QAccessibleInterface* parent() const override { return const_cast<ProfileCardAccessible*>(m_card); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return QStringLiteral("Remove %1").arg(m_card->m_grid->profiles().at(m_card->m_row).LoginName);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return m_card->globalRect(isValid() ? m_card->m_grid->removeButtonRect(m_card->m_row) : QRect());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        auto s = m_card->state();
        s.focusable = false;
        s.focused = false;
        const auto* grid = m_card->m_grid.data();
        s.pressed = isValid() &&
                    grid->m_pressed == ProfileGrid::Hit{m_card->m_row, ProfileGrid::Part::Remove} &&
                    grid->m_pressedInside;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (isValid() && name == pressAction())
            m_card->m_grid->remove(m_card->m_row);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Delete")} : QStringList();
    }

private:
    const ProfileCardAccessible* m_card;
};

ProfileCardAccessible::~ProfileCardAccessible() {
    if (m_removeId)
        QAccessible::deleteAccessibleInterface(m_removeId);
}

QAccessibleInterface* ProfileCardAccessible::child(int index) const {
    if (index != 0 || !isValid())
        return nullptr;
    if (!m_removeId)
        m_removeId = QAccessible::registerAccessibleInterface(new ProfileRemoveAccessible(this));
    return QAccessible::accessibleInterface(m_removeId);
}

int ProfileCardAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return child && m_removeId && child == QAccessible::accessibleInterface(m_removeId) ? 0 : -1;
}

class ProfileGridAccessible : public QAccessibleWidget {
public:
    explicit ProfileGridAccessible(ProfileGrid* grid)
        : QAccessibleWidget(grid, QAccessible::List) {}
    ~ProfileGridAccessible() override { dropCards(); }

    int childCount() const override { return grid() ? grid()->count() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (!grid() || index < 0 || index >= grid()->count())
            return nullptr;
        if (m_generation != grid()->m_generation) {
            dropCards();
            m_generation = grid()->m_generation;
        }
        auto id = m_cards.value(index);
        if (!id) {
            id = QAccessible::registerAccessibleInterface(new ProfileCardAccessible(grid(), index));
            m_cards.insert(index, id);
        }
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* card = dynamic_cast<const ProfileCardAccessible*>(child);
        return card && card->isValid() && card->m_grid == grid() ? card->m_row : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!grid())
            return nullptr;
        const auto index = grid()->indexAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (grid() && grid()->hasFocus() && grid()->currentIndex().isValid())
            return child(grid()->currentIndex().row());
        return QAccessibleWidget::focusChild();
    }

private:
    ProfileGrid* grid() const { return static_cast<ProfileGrid*>(widget()); }
    void dropCards() const {
        for (const auto id : std::as_const(m_cards))
            QAccessible::deleteAccessibleInterface(id);
        m_cards.clear();
    }

    mutable QHash<int, QAccessible::Id> m_cards;
    mutable int m_generation = -1;
};

namespace {
QAccessibleInterface* gridAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ProfileGrid") && object && object->isWidgetType())
        return new ProfileGridAccessible(static_cast<ProfileGrid*>(object));
    return nullptr;
}
} // namespace

// View

ProfileGrid::ProfileGrid(QWidget* parent)
    : QAbstractItemView(parent)
    , m_model(new ProfileListModel(this)) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(gridAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    setObjectName(QStringLiteral("profileGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setDragEnabled(false);
    // The page's own colour shows between the cards.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(true);
    setItemDelegate(new ProfileCardDelegate(this));
    setModel(m_model);
    measureCards();
}

void ProfileGrid::setProfiles(const QList<ProfileEntry>& profiles) {
    // The same place in the list keeps the keyboard's place, clamped to the new length.
    const int current = currentIndex().row();
    m_model->setProfiles(profiles);
    if (current >= 0 && count() > 0)
        selectionModel()->setCurrentIndex(m_model->index(std::min(current, count() - 1)),
                                          QItemSelectionModel::NoUpdate);
}

void ProfileGrid::reset() {
    ++m_generation;
    m_shown.clear();
    m_hover = {};
    m_pressed = {};
    m_pressedInside = false;
    QAbstractItemView::reset();
    updateGeometries();
    viewport()->update();
}

void ProfileGrid::measureCards() {
    m_nameFont = sizedFont(font(), 17, true);
    m_windowsFont = sizedFont(font(), 13);
    m_lastLoginFont = sizedFont(font(), 11);
    m_textRowHeight = ProfileCardDelegate::textRowHeight(*this);
    m_cardHeight = ProfileCardDelegate::cardHeight(*this);
    m_shown.clear();
}

// Geometry

int ProfileGrid::columnLeft(int column) const {
    const int available = std::max(0, viewport()->width() - 2 * outerMargin);
    return outerMargin + column * (available + cardSpacing) / columns;
}

int ProfileGrid::rowTop(int line) const {
    return outerMargin + line * (m_cardHeight + cardSpacing);
}

int ProfileGrid::contentHeight() const {
    const int lines = (count() + columns - 1) / columns;
    return lines == 0 ? 0 : rowTop(lines) - cardSpacing + outerMargin;
}

QRect ProfileGrid::cardRect(int row) const {
    if (row < 0 || row >= count())
        return {};
    const int column = row % columns;
    const int left = columnLeft(column);
    const int width = std::max(1, columnLeft(column + 1) - cardSpacing - left);
    return {left, rowTop(row / columns) - verticalOffset(), width, m_cardHeight};
}

QRect ProfileGrid::removeButtonRect(int row) const {
    const auto card = cardRect(row);
    return card.isEmpty() ? QRect() : ProfileCardDelegate::geometry(*this, card).remove;
}

ProfileGrid::CardText ProfileGrid::cardText(int row) const {
    if (row < 0 || row >= count())
        return {};
    return shownText(row);
}

const ProfileGrid::CardText& ProfileGrid::shownText(int row) const {
    const auto card = cardRect(row);
    if (auto* known = m_shown.object(row); known && known->width == card.width())
        return known->text;
    auto* made = new ShownText{card.width(), ProfileCardDelegate::text(*this, profiles().at(row), card)};
    m_shown.insert(row, made);
    return made->text;
}

ProfileGrid::Hit ProfileGrid::hitAt(const QPoint& point) const {
    const int y = point.y() + verticalOffset() - outerMargin;
    if (y < 0 || count() == 0)
        return {};
    const int line = y / (m_cardHeight + cardSpacing);
    if (y - line * (m_cardHeight + cardSpacing) >= m_cardHeight)
        return {};
    for (int column = 0; column < columns; ++column) {
        const int row = line * columns + column;
        const auto card = cardRect(row);
        if (card.isEmpty())
            break;
        if (point.x() < card.left() || point.x() > card.right())
            continue;
        if (removeButtonRect(row).contains(point))
            return {row, Part::Remove};
        return {row, Part::Card};
    }
    return {};
}

QRect ProfileGrid::visualRect(const QModelIndex& index) const {
    return index.isValid() && index.model() == m_model ? cardRect(index.row()) : QRect();
}

QModelIndex ProfileGrid::indexAt(const QPoint& point) const {
    const auto hit = hitAt(point);
    return hit.row >= 0 ? m_model->index(hit.row) : QModelIndex();
}

void ProfileGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const auto card = visualRect(index);
    if (card.isEmpty())
        return;
    auto* bar = verticalScrollBar();
    // With the gap around it, so that a card scrolled to is seen whole, shadow included.
    const int top = card.top() + verticalOffset() - cardSpacing;
    const int bottom = card.bottom() + verticalOffset() + cardSpacing;
    const int height = viewport()->height();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(top);
        break;
    case PositionAtBottom:
        bar->setValue(bottom - height + 1);
        break;
    case PositionAtCenter:
        bar->setValue((top + bottom - height) / 2);
        break;
    case EnsureVisible:
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom >= bar->value() + height)
            bar->setValue(bottom - height + 1);
        break;
    }
}

int ProfileGrid::horizontalOffset() const {
    return 0;
}

int ProfileGrid::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool ProfileGrid::isIndexHidden(const QModelIndex&) const {
    return false;
}

void ProfileGrid::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    QItemSelection selection;
    for (int row = 0; row < count(); ++row) {
        if (cardRect(row).intersects(rect))
            selection.select(m_model->index(row), m_model->index(row));
    }
    selectionModel()->select(selection, flags);
}

QRegion ProfileGrid::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const auto& index : selection.indexes())
        region += visualRect(index);
    return region;
}

void ProfileGrid::updateGeometries() {
    auto* bar = verticalScrollBar();
    bar->setSingleStep(scrollStep);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void ProfileGrid::scrollContentsBy(int dx, int dy) {
    viewport()->scroll(dx, dy);
    updateHoverFromCursor();
}

// Keyboard

QModelIndex ProfileGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int last = count() - 1;
    if (last < 0)
        return {};
    const int current = currentIndex().row();
    if (current < 0)
        return m_model->index(0);
    const int perPage = columns * std::max(1, viewport()->height() / (m_cardHeight + cardSpacing));
    int next = current;
    switch (action) {
    case MoveLeft:
    case MovePrevious:
        next = current - 1;
        break;
    case MoveRight:
    case MoveNext:
        next = current + 1;
        break;
    case MoveUp:
        next = current >= columns ? current - columns : current;
        break;
    case MoveDown:
        // Below the last full row lies the last card.
        next = current + columns <= last            ? current + columns
               : current / columns < last / columns ? last
                                                    : current;
        break;
    case MovePageUp:
        next = current - perPage;
        if (next < 0)
            next = current % columns;
        break;
    case MovePageDown:
        next = std::min(current + perPage, last);
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = last;
        break;
    }
    return m_model->index(std::clamp(next, 0, last));
}

void ProfileGrid::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().row();
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (row >= 0 && modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            event->accept();
            open(row);
            return;
        case Qt::Key_Delete:
            event->accept();
            remove(row);
            return;
        default:
            break;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}

void ProfileGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    updateCard(previous.row());
    updateCard(current.row());
    if (QAccessible::isActive() && hasFocus() && current.isValid()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

void ProfileGrid::focusInEvent(QFocusEvent* event) {
    QAbstractItemView::focusInEvent(event);
    updateCard(currentIndex().row());
}

void ProfileGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractItemView::focusOutEvent(event);
    updateCard(currentIndex().row());
}

// Pointer

void ProfileGrid::setHover(const Hit& hit) {
    if (hit == m_hover)
        return;
    const int before = m_hover.row;
    m_hover = hit;
    updateCard(before);
    updateCard(hit.row);
    viewport()->setCursor(hit.row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProfileGrid::updateHoverFromCursor() {
    const auto point = viewport()->mapFromGlobal(QCursor::pos());
    setHover(viewport()->underMouse() && viewport()->rect().contains(point) ? hitAt(point) : Hit{});
}

void ProfileGrid::updateCard(int row) {
    const auto card = cardRect(row);
    if (!card.isEmpty())
        viewport()->update(card);
}

void ProfileGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const auto hit = hitAt(event->position().toPoint());
    setHover(hit);
    m_pressed = hit;
    m_pressedInside = hit.row >= 0;
    if (hit.row >= 0) {
        selectionModel()->setCurrentIndex(m_model->index(hit.row), QItemSelectionModel::NoUpdate);
        updateCard(hit.row);
    }
    event->accept();
}

void ProfileGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click in quick succession is another press, as on a button.
    mousePressEvent(event);
}

void ProfileGrid::mouseMoveEvent(QMouseEvent* event) {
    const auto hit = hitAt(event->position().toPoint());
    setHover(hit);
    if (m_pressed.row >= 0) {
        const bool inside = hit == m_pressed;
        if (inside != m_pressedInside) {
            m_pressedInside = inside;
            updateCard(m_pressed.row);
        }
    }
    event->accept();
}

void ProfileGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const auto pressed = m_pressed;
    const bool activates = pressed.row >= 0 && hitAt(event->position().toPoint()) == pressed;
    m_pressed = {};
    m_pressedInside = false;
    updateCard(pressed.row);
    event->accept();
    if (activates)
        activate(pressed);
}

void ProfileGrid::activate(const Hit& hit) {
    if (hit.part == Part::Remove)
        remove(hit.row);
    else if (hit.part == Part::Card)
        open(hit.row);
}

void ProfileGrid::open(int row) {
    if (row < 0 || row >= count())
        return;
    // A copy: whoever listens may replace the list.
    const auto entry = profiles().at(row);
    emit openRequested(entry);
}

void ProfileGrid::remove(int row) {
    if (row < 0 || row >= count())
        return;
    const auto entry = profiles().at(row);
    emit removeRequested(entry);
}

void ProfileGrid::showToolTip(const QPoint& point, const QPoint& globalPoint) {
    const auto hit = hitAt(point);
    if (hit.row < 0) {
        QToolTip::hideText();
        return;
    }
    if (hit.part == Part::Remove) {
        QToolTip::showText(globalPoint, theme::plainToolTip(QStringLiteral("Remove")), viewport(),
                           removeButtonRect(hit.row));
        return;
    }
    QToolTip::showText(globalPoint, theme::plainToolTip(cardToolTip(profiles().at(hit.row))), viewport(),
                       cardRect(hit.row));
}

bool ProfileGrid::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        showToolTip(help->pos(), help->globalPos());
        return true;
    }
    case QEvent::Leave:
        setHover({});
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void ProfileGrid::changeEvent(QEvent* event) {
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureCards();
        updateGeometries();
        viewport()->update();
    }
}

void ProfileGrid::paintEvent(QPaintEvent* event) {
    if (count() == 0)
        return;
    const auto area = event->rect();
    const int pitch = m_cardHeight + cardSpacing;
    const int top = area.top() + verticalOffset() - outerMargin;
    const int bottom = area.bottom() + verticalOffset() - outerMargin;
    const int firstLine = std::max(0, top / pitch);
    const int lastLine = std::min((count() - 1) / columns, std::max(0, bottom) / pitch);

    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const auto current = currentIndex().row();
    for (int row = firstLine * columns; row < std::min(count(), (lastLine + 1) * columns); ++row) {
        option.rect = cardRect(row);
        if (!option.rect.intersects(area))
            continue;
        option.state &= ~QStyle::State_HasFocus;
        if (row == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&painter, option, m_model->index(row));
    }
}

/*
 * Lays profiles out as cards in four columns and turns mouse and keyboard input into requests to
 * open or remove one. Card positions are computed, not stored: cardRect leads from a row to its
 * rectangle in the viewport, hitAt from a point back to a row and part, and painting, hover,
 * tooltips and scrolling build on the two. Input changes the current index, m_hover and m_pressed,
 * and only the cards concerned are repainted. measureCards must have set the card height before
 * cards are placed, and reset drops whatever belonged to the rows of the old list.
 */
#include "ProfileGrid.h"

#include "theme/Theme.h"
#include "ui/Components/ProfileCardDelegate.h"
#include "ui/Components/ProfileGridAccessible.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace {
// Room around the grid, and between cards. Each card keeps room around its surface for
// its shadow, so surfaces lie gridGap apart.
constexpr int outerMargin = 24;
constexpr int gridGap = 20;
// Cards include their shadow room, so the space between card rectangles is smaller than the gap
// seen: 20 - 2 * 4 = 12, and 4 + 12 + 4 gives 20 between surfaces.
constexpr int cardSpacing = gridGap - 2 * ProfileCardDelegate::shadowRoom;
constexpr int scrollStep = 20;

} // namespace

// View

ProfileGrid::ProfileGrid(QWidget* parent)
    : QAbstractItemView(parent)
    , m_model(new ProfileListModel(this)) {
    // A function-local static runs its initialiser once per process, so the factory is installed
    // with the first grid and not again for later ones.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(profileGridAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    setObjectName(QStringLiteral("profileGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    // The view uses only the current index, as the keyboard's place; clicks and keys select
    // nothing.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setDragEnabled(false);
    // The page's own colour shows between the cards.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    // Without tracking, move events would arrive only while a button is held, and hover would not
    // follow the pointer.
    viewport()->setMouseTracking(true);
    setItemDelegate(new ProfileCardDelegate(this));
    setModel(m_model);
    measureCards();
}

// The current row is read before the model changes, since a model reset clears the current index.
// With row 7 current and a new list of 3, row 2 becomes current; with an empty list or no earlier
// current row, none is set.
void ProfileGrid::setProfiles(const QList<ProfileEntry>& profiles) {
    // The same place in the list keeps the keyboard's place, clamped to the new length.
    const int current = currentIndex().row();
    m_model->setProfiles(profiles);
    if (current >= 0 && count() > 0)
        selectionModel()->setCurrentIndex(m_model->index(std::min(current, count() - 1)),
                                          QItemSelectionModel::NoUpdate);
}

// Hover, press and cached text are all keyed by row number, and the same number now means another
// profile. Clearing m_pressed also keeps a button release after the change from acting on a card
// that was never pressed. The scroll range is renewed last, from the new count.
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

// The delegate is handed the grid itself, so the fonts are set before it is asked for heights. The
// text cache must go too: its entries are checked against the card width only and would outlive a
// font change.
void ProfileGrid::measureCards() {
    m_nameFont = theme::pixelFont(font(), 17, true);
    m_windowsFont = theme::pixelFont(font(), 13);
    m_lastLoginFont = theme::pixelFont(font(), 11);
    m_textRowHeight = ProfileCardDelegate::textRowHeight(*this);
    m_cardHeight = ProfileCardDelegate::cardHeight(*this);
    m_shown.clear();
}

// Geometry

int ProfileGrid::columnLeft(int column) const {
    // One spacing is added so that four equal steps cover four cards and four gaps, the last gap
    // falling into the margin. A viewport 1000 wide gives (952 + 12) / 4 = 241 a step: cards start
    // at 24, 265, 506 and 747, each 229 wide, and the last ends at 976. Multiplying before
    // dividing spreads leftover pixels over the columns.
    const int available = std::max(0, viewport()->width() - 2 * outerMargin);
    return outerMargin + column * (available + cardSpacing) / columns;
}

int ProfileGrid::rowTop(int line) const {
    return outerMargin + line * (m_cardHeight + cardSpacing);
}

int ProfileGrid::contentHeight() const {
    // Rounds up, so 9 cards take (9 + 3) / 4 = 3 lines. The top of the line after the last, less
    // its spacing, is where the last card ends; the bottom margin follows.
    const int lines = (count() + columns - 1) / columns;
    return lines == 0 ? 0 : rowTop(lines) - cardSpacing + outerMargin;
}

QRect ProfileGrid::cardRect(int row) const {
    if (row < 0 || row >= count())
        return {};
    const int column = row % columns;
    const int left = columnLeft(column);
    // At least one pixel wide, because callers take an empty rectangle to mean that the row does
    // not exist. In a very narrow viewport the difference would fall below zero.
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

// The cache owns the entries, and inserting under a known row deletes the old one. The returned
// reference therefore holds only until a later call inserts; cardText hands out a copy instead.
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
        // The last line may be short; its first missing card ends the search.
        if (card.isEmpty())
            break;
        // The line is already known to be hit, so only x is compared. QRect::right() is the last
        // pixel inside, hence the strict comparison.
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
    // QRect::bottom() is the last pixel inside, which is why the cases below add 1: to show a
    // bottom of 711 in a viewport 600 high, the bar goes to 112 and pixels 112 to 711 are seen.
    // The bar itself clamps values outside its range.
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
    // Content shorter than the viewport gives a range of 0 to 0, so there is nothing to scroll.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void ProfileGrid::scrollContentsBy(int dx, int dy) {
    viewport()->scroll(dx, dy);
    // Scrolling moves cards under a resting pointer without a mouse move, so the hovered card has
    // to be looked up again.
    updateHoverFromCursor();
}

// Keyboard

QModelIndex ProfileGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int last = count() - 1;
    if (last < 0)
        return {};
    const int current = currentIndex().row();
    // With no current card yet, whichever movement key comes first leads to the first card.
    if (current < 0)
        return m_model->index(0);
    // A page is as many full lines as fit, and at least one: 600 pixels at 112 a line make 5
    // lines, or 20 cards.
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
    // A page beyond the top stops on the first line in the same column: from row 6 with 8 to a
    // page, -2 becomes row 2.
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
    // Keypad keys carry a modifier of their own, which is masked out so that Enter there works
    // like Return. With Ctrl, Shift or Alt held, the key goes to the base class.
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
    // An invalid index has row -1, which updateCard passes over, so neither side needs a test
    // here.
    updateCard(previous.row());
    updateCard(current.row());
    // Announced only while the grid has the focus, so that a change of list elsewhere does not
    // pull a screen reader here. The child number is the row, as ProfileGridAccessible counts its
    // children.
    if (QAccessible::isActive() && hasFocus() && current.isValid()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

void ProfileGrid::focusInEvent(QFocusEvent* event) {
    QAbstractItemView::focusInEvent(event);
    // paintEvent marks the current card as focused only while the grid has the focus, so gaining
    // or losing it changes that card's look.
    updateCard(currentIndex().row());
}

void ProfileGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractItemView::focusOutEvent(event);
    updateCard(currentIndex().row());
}

// Pointer

void ProfileGrid::setHover(const Hit& hit) {
    // Row and part are both compared: moving from a card onto its own remove button is a change
    // and repaints, while moving within one part costs nothing.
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
    // A press only records what it hit and makes that card current. The request goes out on
    // release, so a press can still be called off by moving away.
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
        // The part counts as well as the row: a press on the remove button of row 5 that slides
        // onto the rest of card 5 is no longer inside, and is inside again on return.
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
    // The press is copied and cleared before anything is activated, because a listener may replace
    // the list or run its own event loop. A reset during the press leaves row -1, and the release
    // then does nothing.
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
    // Copied for the same reason as in open: the signal passes a reference, which must survive a
    // change of the list.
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
        // The rectangle is relative to the viewport, the widget passed with it; the tip disappears
        // once the pointer leaves it.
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
    // No move event follows once the pointer is outside, so the hovered card would otherwise stay
    // lit.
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
        // Measured first, since the scroll range is worked out from the card height.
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
        // One option serves all the cards, so the focus flag of the card before must be cleared.
        option.state &= ~QStyle::State_HasFocus;
        if (row == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&painter, option, m_model->index(row));
    }
}

#pragma once

#include "ui/Components/ProfileGrid.h"

#include <QRect>
#include <QRectF>
#include <QStyledItemDelegate>

// Where the parts of a card lie inside its rectangle.
struct CardGeometry {
    QRectF surface;
    QRect icon;
    QRect remove;
    QRect text;
    QRect lastLogin;
};

// Paints one card of a ProfileGrid from its row and the grid's pointer and focus state, and
// knows where the card's parts lie and how its text is fitted to them.
class ProfileCardDelegate : public QStyledItemDelegate {
public:
    // Each card keeps this room around its surface for its shadow.
    static constexpr int shadowRoom = 4;

    explicit ProfileCardDelegate(ProfileGrid* grid);

    static CardGeometry geometry(const ProfileGrid& grid, const QRect& card);
    // Room for two lines of name and two of windows beside the icon.
    static int textRowHeight(const ProfileGrid& grid);
    static int cardHeight(const ProfileGrid& grid);
    // The card's lines as its present width shows them.
    static ProfileGrid::CardText text(const ProfileGrid& grid, const ProfileEntry& entry, const QRect& card);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    ProfileGrid* m_grid;
};

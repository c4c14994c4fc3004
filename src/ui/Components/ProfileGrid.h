#pragma once

#include "ui/Components/ProfileListModel.h"

#include <QAbstractItemView>
#include <QCache>
#include <QFont>
#include <QList>
#include <QStringList>

// The profiles as cards, four to a row in list order, scrolling vertically. Only the cards
// in view are painted and nothing is kept per card, so a list of thousands costs what a
// screenful does. A click on a card outside its remove button, Enter or Space asks for the
// profile to be opened; a click on the remove button or Delete asks for its removal.
// Screen readers see each card as a button "Open <name>" holding a button "Remove <name>".
class ProfileGrid : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int columns = 4;

    explicit ProfileGrid(QWidget* parent = nullptr);

    void setProfiles(const QList<ProfileEntry>& profiles);
    const QList<ProfileEntry>& profiles() const { return m_model->profiles(); }
    int count() const { return int(profiles().size()); }

    // In viewport coordinates: the card with the room for its shadow, and its remove button.
    // Empty for a row that does not exist.
    QRect cardRect(int row) const;
    QRect removeButtonRect(int row) const;

    // What a card shows at its present width: the name and the windows line wrap to two
    // lines and are elided only beyond.
    struct CardText {
        QStringList name;
        QStringList windows;
        QString lastLogin;
    };
    CardText cardText(int row) const;

    // What a click, a key or a screen reader's press on the card asks for.
    void open(int row);
    void remove(int row);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;

signals:
    void openRequested(const ProfileEntry& entry);
    void removeRequested(const ProfileEntry& entry);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class ProfileCardDelegate;
    friend class ProfileGridAccessible;
    friend class ProfileCardAccessible;
    friend class ProfileRemoveAccessible;

    enum class Part { None, Card, Remove };
    struct Hit {
        int row = -1;
        Part part = Part::None;
        bool operator==(const Hit&) const = default;
    };

    Hit hitAt(const QPoint& point) const;
    void setHover(const Hit& hit);
    void updateHoverFromCursor();
    void updateCard(int row);
    void activate(const Hit& hit);
    void showToolTip(const QPoint& point, const QPoint& globalPoint);

    // The lines of a card as its present width shows them, worked out once.
    const CardText& shownText(int row) const;
    int columnLeft(int column) const;
    int rowTop(int line) const;
    int contentHeight() const;
    void measureCards();

    ProfileListModel* m_model;
    // Fonts and the card height follow the view's font; the columns its width.
    QFont m_nameFont;
    QFont m_windowsFont;
    QFont m_lastLoginFont;
    int m_textRowHeight = 0;
    int m_cardHeight = 0;
    // The lines of the cards last shown, with the width they were fitted to.
    struct ShownText {
        int width;
        CardText text;
    };
    mutable QCache<int, ShownText> m_shown{256};
    Hit m_hover;
    Hit m_pressed;
    // While a press lasts: whether the pointer is still on the part it pressed.
    bool m_pressedInside = false;
    // Changes with every new list, so that what screen readers hold of the old one stops
    // answering.
    int m_generation = 0;
};

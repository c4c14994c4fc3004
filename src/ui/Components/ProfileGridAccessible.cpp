/*
 * Presents the profile grid to screen readers as a tree of three levels: the list, its cards and
 * each card's remove button. Qt reaches it through the factory at the end; from there child()
 * leads down, and each level registers the interfaces below it and keeps their ids. Cards store a
 * row and the list generation rather than profile data, and read the grid at each question.
 * Actions go back through the grid's open and remove, the same way as clicks and keys. Once the
 * generation has moved on, cards report themselves invalid, and the next child() on the list
 * deletes them.
 */
#include "ProfileGridAccessible.h"

#include "ui/Components/ProfileGrid.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QScrollBar>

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
        // The row alone is not enough, since a new list may also have a row 3 holding another
        // profile. A card made in generation 3 stays invalid from generation 4 on, whatever the
        // list's length.
        return m_grid && m_grid->m_generation == m_generation && m_row < m_grid->count();
    }
    // Cards are not QObjects, so Qt cannot find their interfaces by object; they are registered
    // and looked up by id instead.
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
    // Takes screen coordinates, as rect() returns them. Null means that the point is not on the
    // remove button.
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
            return entry.windows + QStringLiteral(", ") + lastLoginLine(entry);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return globalRect(isValid() ? m_grid->cardRect(m_row) : QRect()); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Returns before the lines below, which use m_grid and would fail once the grid is gone.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_grid->hasFocus() && m_grid->currentIndex().row() == m_row;
        // A press on the remove button does not count as one on the card, and the state drops
        // while the pointer has slid off the pressed part.
        s.pressed =
            m_grid->m_pressed == ProfileGrid::Hit{m_row, ProfileGrid::Part::Card} && m_grid->m_pressedInside;
        // Only the row is compared, so the card stays hot while the pointer is over its remove
        // button.
        s.hotTracked = m_grid->m_hover.row == m_row;
        s.invisible = !m_grid->isVisible();
        s.offscreen = !m_grid->viewport()->rect().intersects(m_grid->cardRect(m_row));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The caller gets a void pointer and casts it back to the action interface. With two base
        // classes that part lies at another address than the object, so the cast here must name
        // it.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& name) override {
        if (!isValid())
            return;
        if (name == setFocusAction()) {
            // The card becomes current before the grid takes the focus, so the focus arrives on
            // this card and not on the one before.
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
        // Tested before m_grid is used: rect() passes an empty rectangle for an invalid card,
        // whose grid may no longer exist.
        if (local.isEmpty())
            return {};
        return {m_grid->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }

    // Becomes null when the grid is destroyed, which isValid, window and parent check for.
    QPointer<ProfileGrid> m_grid;
    int m_row;
    int m_generation;
    // Zero until the remove button is first asked for; mutable because child() is const.
    mutable QAccessible::Id m_removeId = 0;
};

// The remove button inside a card. It has no row or generation of its own but asks its card, and
// the plain pointer holds because the card's destructor deletes this interface.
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
        // Visibility, validity and hover are taken over from the card. The button cannot take the
        // focus itself: the keyboard stays on the card, where Delete does the button's work.
        auto s = m_card->state();
        s.focusable = false;
        s.focused = false;
        const auto* grid = m_card->m_grid.data();
        // Validity comes first, as grid may be null here. The press is worked out afresh because
        // the card's own flag stands for Part::Card.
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
    // Deletes the button along with its registration, so no id is left leading to an interface
    // whose card is gone.
    if (m_removeId)
        QAccessible::deleteAccessibleInterface(m_removeId);
}

QAccessibleInterface* ProfileCardAccessible::child(int index) const {
    if (index != 0 || !isValid())
        return nullptr;
    // Made at the first request and registered once; later calls return the same interface through
    // its id.
    if (!m_removeId)
        m_removeId = QAccessible::registerAccessibleInterface(new ProfileRemoveAccessible(this));
    return QAccessible::accessibleInterface(m_removeId);
}

int ProfileCardAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Compares with the button already made, and does not make one just to answer.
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
        // Ids are filed by row, so without this the id of an old card would be returned for the
        // same row of the new list, and that card answers as invalid.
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
        // An interface of another kind, a null pointer, a card of an earlier list and one of
        // another grid all give -1.
        const auto* card = dynamic_cast<const ProfileCardAccessible*>(child);
        return card && card->isValid() && card->m_grid == grid() ? card->m_row : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!grid())
            return nullptr;
        // The point comes in screen coordinates and indexAt expects the viewport's. Between cards
        // the index is invalid and there is no child.
        const auto index = grid()->indexAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // The keyboard focus is held by the grid widget, so the current card is named as the
        // focused child in its place.
        if (grid() && grid()->hasFocus() && grid()->currentIndex().isValid())
            return child(grid()->currentIndex().row());
        return QAccessibleWidget::focusChild();
    }

private:
    // Null once the widget is gone, so the callers test it. The cast holds because the constructor
    // accepts only a ProfileGrid.
    ProfileGrid* grid() const { return static_cast<ProfileGrid*>(widget()); }
    // Const, with mutable members, because child() has to call it. Deleting a card also deletes
    // its remove button.
    void dropCards() const {
        for (const auto id : std::as_const(m_cards))
            QAccessible::deleteAccessibleInterface(id);
        m_cards.clear();
    }

    mutable QHash<int, QAccessible::Id> m_cards;
    // The grid counts generations from 0, so -1 matches none and the first child() call takes over
    // the grid's number.
    mutable int m_generation = -1;
};

// Qt asks installed factories by class name; null leaves the object to the others. The name and
// widget checks are what the cast to ProfileGrid rests on.
QAccessibleInterface* profileGridAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ProfileGrid") && object && object->isWidgetType())
        return new ProfileGridAccessible(static_cast<ProfileGrid*>(object));
    return nullptr;
}

#pragma once

#include <QFrame>
#include <QScrollArea>

#include <functional>

class QPushButton;
class Route;
class RunGate;

// Scrolls its content vertically, and only when it is given less height than the content
// asks for: its size hint is the content's whole size.
class VerticalScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit VerticalScrollArea(QWidget* content, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// The card of the add-user dialog: a close button, the title "Add User" and the credential
// form block, which scrolls when the window is too low for it. It has no action buttons;
// Submit runs the opening screen's own handler.
class AddUserDialog : public QFrame {
    Q_OBJECT
public:
    explicit AddUserDialog(std::function<void()> onSubmit, QWidget* parent = nullptr);

    QPushButton* closeButton() const { return m_close; }
    QPushButton* submitButton() const;
    VerticalScrollArea* scrollArea() const { return m_scroll; }

protected:
    // Esc closes the dialog as its close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* m_close;
    VerticalScrollArea* m_scroll;
};

// Clears the four shared credential holders and opens the add-user dialog above the screen
// of context, with onSubmit behind its Submit button, which looks busy while submission
// runs. A tap outside does not close it. Returns at once with the dialog's route, or
// nothing when context is on no stack.
Route* openAddUserDialog(QWidget* context, std::function<void()> onSubmit, RunGate* submission = nullptr);

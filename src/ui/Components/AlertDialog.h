#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class Route;

struct AlertButton {
    QString label;
    // Runs when the button is pressed, before the dialog closes.
    std::function<void()> action;
    enum class Style { Filled, Text } style = Style::Filled;
};

// The card of a modal alert dialog: a title, some content and its buttons. Each button
// runs its action and then closes the dialog.
class AlertDialog : public QFrame {
    Q_OBJECT
public:
    AlertDialog(const QString& title, QWidget* content, const QList<AlertButton>& buttons,
                QWidget* parent = nullptr);

    // Opens card above the screen of context. A tap outside it closes it only when
    // dismissOnOutsideTap says so. Returns the dialog's route, or nothing when context
    // is on no stack.
    static Route* open(QWidget* context, AlertDialog* card, bool dismissOnOutsideTap);

    // A text for the dialog's content, selectable like any text a merchant may want to copy.
    static QWidget* contentText(const QString& text);
};

// The message dialog: a title, a text and one filled green button.
Route* showMessageDialog(QWidget* context, const QString& title, const QString& content,
                         const QString& buttonLabel, bool dismissOnOutsideTap,
                         std::function<void()> action = {});

// The message dialog "Message" / "No Internet Connection" with one button, which runs action
// first when there is one. A tap outside does not close it.
Route* showNoInternetDialog(QWidget* context, const QString& buttonLabel, std::function<void()> action = {});

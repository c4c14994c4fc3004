#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace testsupport {

// The push button inside widget that the merchant or a screen reader knows by name: its text
// or its accessible name. Nothing when there is none, or no widget.
inline QPushButton* buttonIn(const QWidget* widget, const QString& name) {
    if (!widget)
        return nullptr;
    for (auto* button : widget->findChildren<QPushButton*>()) {
        if (button->text() == name || button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

// As buttonIn, among the buttons that show: a hidden one of the same name is not the one to press.
inline QPushButton* shownButtonIn(const QWidget* widget, const QString& name) {
    if (!widget)
        return nullptr;
    for (auto* button : widget->findChildren<QPushButton*>()) {
        if ((button->text() == name || button->accessibleName() == name) && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace testsupport

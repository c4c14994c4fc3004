#pragma once

// A window holding a page stack, for the widget tests. Header-only: md_testsupport links
// no widgets.

#include "ui/Controllers/PageStack.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

namespace testsupport {

class StackWindow {
public:
    explicit StackWindow(QSize size = {1280, 760})
        : m_window(std::make_unique<QWidget>()) {
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_stack = new PageStack;
        layout->addWidget(m_stack);
        m_window->resize(size);
    }

    bool show() {
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    QWidget* window() const { return m_window.get(); }
    PageStack* stack() const { return m_stack; }
    // Deletes the window with everything on it.
    void destroy() { m_window.reset(); }

    // A real click through the window at a point of the stack, hit-tested like a merchant's.
    void clickAt(QPoint point) const {
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          m_stack->mapTo(m_window.get(), point));
    }
    void clickOn(const QWidget* widget) const { clickAt(widget->mapTo(m_stack, widget->rect().center())); }

private:
    std::unique_ptr<QWidget> m_window;
    PageStack* m_stack = nullptr;
};

} // namespace testsupport

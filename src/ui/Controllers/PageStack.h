#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

class PageStack;

// One entry of the navigation stack: a full-window page holding a screen, or a modal
// dialog drawn over the pages beneath (a barrier with a card in its middle).
class Route : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Page, Dialog };

    Kind kind() const { return m_kind; }
    QWidget* content() const { return m_content; }
    bool dismissOnOutsideTap() const { return m_dismissOnOutsideTap; }
    bool isFinished() const { return m_finished; }

    ~Route() override;

signals:
    // Emitted once, when the route leaves the stack, with the value it hands back (an
    // invalid QVariant when it was removed rather than popped).
    void closed(const QVariant& result);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PageStack;
    Route(Kind kind, QWidget* content, bool dismissOnOutsideTap, PageStack* stack);
    void finish(const QVariant& result);
    void placeContent();

    Kind m_kind;
    QPointer<QWidget> m_content;
    bool m_dismissOnOutsideTap = false;
    bool m_finished = false;
};

// The window's stack of pages and dialogs, with an overlay layer above all of them for
// toasts and the busy overlay. Owns its routes and, through them, their screens.
class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);

    // The stack that holds context, or nothing when context is not on one.
    static PageStack* of(const QWidget* context);

    Route* push(QWidget* screen);
    Route* pushReplacingAll(QWidget* screen);
    Route* pushDialog(QWidget* card, bool dismissOnOutsideTap);
    // Removes route, handing back result. False when it is no longer on the stack.
    bool pop(Route* route, const QVariant& result = {});

    // The route that holds widget, or nothing.
    Route* routeOf(const QWidget* widget) const;
    QList<Route*> routes() const;
    Route* top() const;
    // The screen of the topmost full page.
    QWidget* topScreen() const;
    // Whether screen is that of the topmost full page of its stack.
    static bool isTopScreen(const QWidget* screen);

    // The overlay layer: widgets placed here cover the whole stack and stay above every
    // page and dialog, the latest on top.
    void addOverlay(QWidget* overlay);
    void removeOverlay(QWidget* overlay);
    QList<QWidget*> overlays() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    Route* insert(Route* route);
    void removeRoute(Route* route, const QVariant& result);
    void restack();

    QList<QPointer<Route>> m_routes;
    QList<QPointer<QWidget>> m_overlays;
};

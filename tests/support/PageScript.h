#pragma once

#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <optional>

namespace testsupport {

// Runs a script in the page and waits for its value; "<no answer>" when there is none.
// A script run this way is not a user gesture to the engine.
inline QVariant evaluate(QWebEnginePage* page, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 5000))
        return QStringLiteral("<no answer>");
    return **result;
}

// The centre of the element with this id, in the view's coordinates; null when none.
inline QPoint elementCentre(QWebEnginePage* page, const QString& id) {
    const auto centre =
        evaluate(page, QStringLiteral("(function () { const e = document.getElementById('%1');"
                                      " if (!e) return null; const r = e.getBoundingClientRect();"
                                      " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                           .arg(id))
            .toList();
    return centre.size() == 2 ? QPoint(centre[0].toInt(), centre[1].toInt()) : QPoint();
}

// The widget that takes a web view's input: the engine's own widget, at the end of the
// chain of focus proxies from the view or the workspace that holds it.
inline QWidget* inputTarget(QWidget* view) {
    while (view->focusProxy())
        view = view->focusProxy();
    return view;
}

// Waits until the page receives the view's mouse events, which a moment after a load it
// may not yet: pointer moves are not user gestures, so this leaves the page's user
// activation alone.
inline bool waitForInput(QWidget* view, QWebEnginePage* page) {
    evaluate(page, QStringLiteral("window.mdPointerSeen = false; document.addEventListener('mousemove',"
                                  " () => window.mdPointerSeen = true, {once: true})"));
    int step = 0;
    return QTest::qWaitFor(
        [&] {
            // A move needs a new position each time. Sent to the view's own window: a move
            // on the widget would move the cursor, and reach whichever window lies on top.
            const int offset = ++step % 2;
            QTest::mouseMove(view->window()->windowHandle(),
                             inputTarget(view)->mapTo(view->window(), QPoint(3 + offset, 3 + offset)));
            return evaluate(page, QStringLiteral("window.mdPointerSeen")).toBool();
        },
        10000);
}

// A merchant's click on the element with this id: a real mouse click on the view.
inline bool clickElement(QWidget* view, QWebEnginePage* page, const QString& id,
                         Qt::MouseButton button = Qt::LeftButton) {
    if (!waitForInput(view, page))
        return false;
    const auto centre = elementCentre(page, id);
    if (centre.isNull())
        return false;
    QTest::mouseClick(inputTarget(view), button, {}, centre);
    return true;
}

} // namespace testsupport

#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineFindTextResult;
class QWebEngineView;

// The bar above the page that finds text in it: a field, the count of matches ("3 of 12"),
// next and previous. Enter and F3 go to the next match, with Shift to the previous; Esc
// closes the bar, takes the highlight away and gives the page its focus back.
class FindBar : public QFrame {
    Q_OBJECT
public:
    explicit FindBar(QWebEngineView* view, QWidget* parent = nullptr);

    // Shows the bar with its field focused and its text selected, and finds that text again:
    // the page may have changed since.
    void open();
    // Hides the bar and clears the highlight.
    void dismiss();

    void findNext();
    void findPrevious();

    QLineEdit* field() const { return m_field; }
    // "3 of 12", "No matches", or empty while the field is.
    QString countText() const;

signals:
    // A search has answered and the count shows its result.
    void countShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void find(bool backward);
    void showCount(const QString& text, const QWebEngineFindTextResult& result);

    QPointer<QWebEngineView> m_view;
    QLineEdit* m_field = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
};

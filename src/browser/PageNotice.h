#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// What the dashboard's browser lays over its page when the page cannot be shown: a card
// with a title, a detail in plain words and one button, on a plain background that hides
// whatever the page left behind. A screen reader finds it as an alert named by its title;
// its button takes the focus when the notice is shown, so Enter or Space presses it.
class PageNotice : public QWidget {
    Q_OBJECT
public:
    enum class Kind { PageStopped, Unreachable, CertificateRefused };
    Q_ENUM(Kind)

    PageNotice(Kind kind, const QString& title, const QString& detail, const QString& buttonText,
               QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString title() const;
    QString detail() const;
    QPushButton* button() const { return m_button; }

signals:
    void buttonPressed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Kind m_kind;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_button = nullptr;
};

// Why a page could not be reached, in plain words, from the engine's network error code.
QString unreachableReason(int netErrorCode);

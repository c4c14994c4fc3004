#pragma once

#include <QWidget>

// Placeholder until the dashboard is built: records the link it opens.
class homePage : public QWidget {
    Q_OBJECT
public:
    explicit homePage(QString link, QWidget* parent = nullptr);
    const QString& link() const { return m_link; }

private:
    QString m_link;
};

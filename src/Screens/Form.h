#pragma once

#include <QWidget>

// Placeholder until this screen is built.
class merchantForm : public QWidget {
    Q_OBJECT
public:
    explicit merchantForm(QWidget* parent = nullptr);
};

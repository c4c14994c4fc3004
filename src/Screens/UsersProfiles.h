#pragma once

#include <QWidget>

// Placeholder until this screen is built.
class UserProfiles : public QWidget {
    Q_OBJECT
public:
    explicit UserProfiles(QWidget* parent = nullptr);
};

#include "UsersProfiles.h"

UserProfiles::UserProfiles(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("User profiles"));
}

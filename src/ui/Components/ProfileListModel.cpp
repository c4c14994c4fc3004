/*
 * Supplies a view with one row per profile and builds the text shown for it. setProfiles() swaps
 * the whole list inside a model reset, and data() then answers one role at a time from it.
 */
#include "ProfileListModel.h"

QString lastLoginLine(const ProfileEntry& entry) {
    return QStringLiteral("Last Login: ") + entry.datetime;
}

QString cardToolTip(const ProfileEntry& entry) {
    return entry.LoginName + u'\n' + entry.windows + u'\n' + lastLoginLine(entry);
}

void ProfileListModel::setProfiles(const QList<ProfileEntry>& profiles) {
    beginResetModel();
    m_profiles = profiles;
    endResetModel();
}

int ProfileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_profiles.size());
}

QVariant ProfileListModel::data(const QModelIndex& index, int role) const {
    // An index that is invalid, from another model or past the last row gets an empty value, which
    // keeps at() below within its range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& entry = m_profiles.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.LoginName;
    case WindowsRole:
        return entry.windows;
    case DatetimeRole:
        return entry.datetime;
    case Qt::ToolTipRole:
        return cardToolTip(entry);
    case Qt::AccessibleTextRole:
        return QStringLiteral("Open %1").arg(entry.LoginName);
    default:
        return {};
    }
}

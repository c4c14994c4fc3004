#pragma once

#include "core/Controllers/ServerReply.h"

#include <QAbstractListModel>
#include <QList>

// The profiles of the profiles screen, one row each, replaced as a whole.
class ProfileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        WindowsRole = Qt::UserRole + 1,
        DatetimeRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setProfiles(const QList<ProfileEntry>& profiles);
    const QList<ProfileEntry>& profiles() const { return m_profiles; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // The name as display text, the card's whole text as its tooltip and "Open <name>" as
    // its accessible text.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<ProfileEntry> m_profiles;
};

// A card's last line ("Last Login: <time>"), and its whole text as its tooltip shows it.
QString lastLoginLine(const ProfileEntry& entry);
QString cardToolTip(const ProfileEntry& entry);

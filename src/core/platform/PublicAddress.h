#pragma once

#include <QCoroTask>
#include <QString>

// The body of the address echo's reply, as text and unchanged, whatever its status. Never
// fails: when no reply can be had, its body is larger than 4 KiB or cannot be decoded,
// writes a description of the failure as a diagnostic line and yields that description
// instead.
QCoro::Task<QString> getPublicIp();

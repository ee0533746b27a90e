// SPDX-License-Identifier: GPL-3.0-or-later
#include "session.h"

#include <QElapsedTimer>

namespace Session {

// Gives the layer its clock and fills in an Address, whose setters check first and on refusal keep
// the earlier value; Host and Connect later test which parts are set.
qint64 Now()
{
    // Started once, by the first call, so times count from there on every thread.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

Result Address::SetSP(const QString& provider)
{
    if (provider != TcpIpProvider)
        return Result::BadServiceProvider;
    hasProvider_ = true;
    return Result::Ok;
}

Result Address::AddComponent(const QString& key, qint32 value)
{
    // Checked before the cast, which would turn 65536 into 0; 0 itself passes, for an ephemeral
    // port.
    if (key != KeyPort || value < 0 || value > 65535)
        return Result::InvalidParameter;
    port_ = quint16(value);
    return Result::Ok;
}

Result Address::AddComponent(const QString& key, const QString& value)
{
    if (key != KeyHostname)
        return Result::InvalidParameter;
    hostname_ = value;
    return Result::Ok;
}

std::unique_ptr<Address> Root::CreateAddress()
{
    return std::make_unique<Address>();
}

} // namespace Session

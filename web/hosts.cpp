// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts.h"

#include <QHostInfo>

#include <algorithm>

namespace {

// Names compare as DNS compares them: in any case, and with or without the root's dot.
QByteArray Normal(QByteArrayView name)
{
    if (name.endsWith('.'))
        name.chop(1);
    return name.toByteArray().toLower();
}

} // namespace

AllowedHosts::AllowedHosts(const QStringList& names, Addresses addresses)
    : addresses_(std::move(addresses))
{
    const QString self = QHostInfo::localHostName();
    for (const QString& name :
         QStringList{QStringLiteral("localhost"), self, self + QStringLiteral(".local")} + names) {
        if (!name.isEmpty())
            names_.append(Normal(name.toUtf8()));
    }
}

bool AllowedHosts::allows(QByteArrayView host) const
{
    const QHostAddress address(QString::fromLatin1(host));
    if (address.isNull())
        return names_.contains(Normal(host));
    // Loopback is this machine's without asking, also when the asking fails (it takes a socket
    // of its own).
    if (address.isLoopback())
        return true;
    const QList<QHostAddress> own = addresses_();
    return std::any_of(own.begin(), own.end(),
                       [&address](const QHostAddress& each) { return each.isEqual(address); });
}

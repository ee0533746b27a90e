// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts.h"

#include "request.h"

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

QByteArray AllowedHosts::reachable(const QByteArray& field) const
{
    const std::optional<QByteArray> host = Request::HostOf(field);
    if (!host || (*host != "localhost" && !QHostAddress(QString::fromLatin1(*host)).isLoopback()))
        return field;
    const QList<QHostAddress> own = addresses_();
    const auto isNetworks = [](const QHostAddress& address) {
        return !address.isLoopback() && !address.isLinkLocal() && address.scopeId().isEmpty();
    };
    auto found = std::find_if(own.begin(), own.end(), [&](const QHostAddress& address) {
        return isNetworks(address) && address.protocol() == QAbstractSocket::IPv4Protocol;
    });
    if (found == own.end())
        found = std::find_if(own.begin(), own.end(), isNetworks);
    if (found == own.end())
        return field;
    // The port, with its colon, after the host or its closing bracket; HostOf has checked it.
    const qsizetype colon = field.indexOf(':', field.startsWith('[') ? field.indexOf(']') : 0);
    const QByteArray port = colon >= 0 ? field.sliced(colon) : QByteArray();
    const QByteArray address = found->toString().toLatin1();
    return (found->protocol() == QAbstractSocket::IPv6Protocol ? '[' + address + ']' : address) +
           port;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QStringList>

#include <functional>

// The hosts a request may name in its Host field: this machine's own, and those an operator adds
// for a reverse proxy in front (--allow-host). A page on any other name that happens to resolve
// here (DNS rebinding) is refused.
class AllowedHosts
{
public:
    using Addresses = std::function<QList<QHostAddress>()>;

    // localhost, this machine's host name with and without .local, the given names, a loopback
    // address, and every address that addresses() gives: asked on each request, as the
    // machine's may change.
    explicit AllowedHosts(const QStringList& names = {},
                          Addresses addresses = &QNetworkInterface::allAddresses);

    // A host part as Request::HostOf gives it.
    bool allows(QByteArrayView host) const;
    // A Host field that a phone on the network reaches this machine by: as it is, except that a
    // loopback host (localhost, 127.x, [::1]) is this machine's first address on a network, IPv4
    // before IPv6, with the same port; a loopback address in a QR code is of no use to a phone.
    QByteArray reachable(const QByteArray& field) const;

private:
    QList<QByteArray> names_;
    Addresses addresses_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "constants.h"
#include "frame.h"

#include <QtEndian>

#include <QByteArray>
#include <QTcpSocket>

#include <vector>

// A whole frame as it goes on the wire.
QByteArray Frame(Session::Wire::Kind kind, const QByteArray& body = {});
QByteArray Hello(const QString& name, const QUuid& guid = Velmar::ApplicationGuid);

// A peer that speaks raw bytes, to say what no well-behaved client would.
struct RawPeer
{
    QTcpSocket socket;
    QByteArray received;

    explicit RawPeer(quint16 port);
    void send(const QByteArray& bytes);
    bool waitClosed(int timeoutMs = 5000);
};

// One frame, or a hello and a frame, of each kind that breaks the wire protocol.
struct Violation
{
    const char* what;
    QByteArray bytes;
};
std::vector<Violation> Violations();

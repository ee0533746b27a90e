// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace Session {

// Failures carry one of these numbers: negative, in a facility of our own, so that they read like
// the codes a user may search for. The table in results.cpp gives each its description.
enum class Result : qint32 {
    Ok = 0,
    PortInUse = qint32(0x80560001u),
    HostNotFound = qint32(0x80560002u),
    ConnectionRefused = qint32(0x80560003u),
    SessionFull = qint32(0x80560004u),
    ApplicationDiffers = qint32(0x80560005u),
    TimedOut = qint32(0x80560006u),
    NoConnection = qint32(0x80560007u),
    BadServiceProvider = qint32(0x80560008u),
    VersionMismatch = qint32(0x80560009u),
    ConnectionLost = qint32(0x8056000Au),
    ProtocolViolation = qint32(0x8056000Bu),
    InvalidPlayer = qint32(0x8056000Cu),
    InvalidAddress = qint32(0x8056000Du),
    InvalidParameter = qint32(0x8056000Eu),
    AlreadyActive = qint32(0x8056000Fu),
    NotReady = qint32(0x80560010u),
    Cancelled = qint32(0x80560011u),
    NetworkError = qint32(0x80560012u),
};

QString Description(Result result);
// "Error #", the number in signed decimal, ": ", the description: what every error box shows.
QString ErrorText(Result result);

} // namespace Session

// SPDX-License-Identifier: GPL-3.0-or-later
#include "results.h"

namespace Session {

namespace {

// Turns a result code into text for the user: a constant table pairs codes with English sentences,
// Description searches it, and ErrorText puts the number in front of what Description returns.
// Nothing here keeps state, so either function can be called at any time.
struct Entry
{
    Result result;
    const char* description;
};

// Found by the stored code and not by position, so rows may stand in any order; a code without a
// row gets the fallback text.
constexpr Entry Table[] = {
    {Result::Ok, "The operation succeeded."},
    {Result::PortInUse, "The port is already in use by another program."},
    {Result::HostNotFound, "The host name could not be found."},
    {Result::ConnectionRefused, "The host refused the connection: no server is running there."},
    {Result::SessionFull, "The session is full."},
    {Result::ApplicationDiffers, "The host runs a different application."},
    {Result::TimedOut, "The connection timed out."},
    {Result::NoConnection, "There is no connection to the session."},
    {Result::BadServiceProvider, "The service provider is not supported."},
    {Result::VersionMismatch, "The host speaks another version of the protocol."},
    {Result::ConnectionLost, "The connection was lost."},
    {Result::ProtocolViolation, "The other side broke the protocol."},
    {Result::InvalidPlayer, "There is no such player in the session."},
    {Result::InvalidAddress, "The address lacks a component that the operation needs."},
    {Result::InvalidParameter, "An argument is not valid."},
    {Result::AlreadyActive, "The session is already hosted or connected."},
    {Result::NotReady, "The session has not been set up for this operation."},
    {Result::Cancelled, "The operation was cancelled."},
    {Result::NetworkError, "The network could not be reached."},
};

} // namespace

QString Description(Result result)
{
    for (const Entry& entry : Table) {
        if (entry.result == result)
            return QString::fromLatin1(entry.description);
    }
    return QStringLiteral("Unknown error.");
}

QString ErrorText(Result result)
{
    // The cast makes the number signed: PortInUse, 0x80560001, gives "Error #-2141847551: The port
    // is already in use by another program."
    return QStringLiteral("Error #%1: %2").arg(qint32(result)).arg(Description(result));
}

} // namespace Session

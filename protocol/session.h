// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"
#include "results.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUuid>

#include <memory>
#include <optional>

// The session layer: one server hosts a session, clients join it, and every message travels whole
// and in order. Everything runs on the thread's event loop and reports to a registered handler.
namespace Session {

class Server;
class Client;

inline const QString TcpIpProvider = QStringLiteral("CLSID_DP8SP_TCPIP");
inline const QString KeyPort = QStringLiteral("port");
// Whom a client reaches; on a server, the one address it listens on.
inline const QString KeyHostname = QStringLiteral("hostname");

inline constexpr quint32 SessionClientServer = 0x1; // application description flag
inline constexpr quint32 InfoName = 0x1;            // client info carries a name
inline constexpr quint32 SendGuaranteed = 0x08;
inline constexpr quint32 SendNoLoopback = 0x20;
inline constexpr quint32 OperationSync = 0x80000000;
inline constexpr quint32 CancelAllOperations = 0x8000;
inline constexpr qint32 AllPlayers = 0;
using Wire::MaxMessageSize;

// Sessions run on one event loop and call their handler directly, so each is used only from the
// thread that made it; debug builds check.
inline void AssertOwnThread([[maybe_unused]] const QObject* session)
{
    Q_ASSERT_X(session->thread() == QThread::currentThread(), "Session",
               "used from a thread other than its own");
}

// Every event a session can raise. A handler overrides those it acts on; the rest return at once.
// A handler may send or close from inside any event, but must not destroy the object raising it,
// and must not block or run an event loop of its own (a box, a prompt, a wait): what it has to
// wait for it defers to the event loop. The layer survives one that does all the same: what it
// sends meanwhile goes out at the next sweep at the latest, and neither side takes the other for
// silent.
//
// A send returns before its bytes go out: each peer's are held and written in one go, those sent
// while a read's frames are handled once they all are, those sent from anywhere else (a timer, a
// click) once the event loop has run what was already due.
class DirectPlay8Event
{
public:
    virtual ~DirectPlay8Event() = default;

    virtual void AddRemovePlayerGroup() {}
    virtual void AppDesc() {}
    virtual void AsyncOpComplete() {}
    virtual void ConnectComplete(Result) {}
    virtual void CreateGroup() {}
    virtual void CreatePlayer(qint32 /*playerId*/) {}
    virtual void DestroyGroup() {}
    virtual void DestroyPlayer(qint32 /*playerId*/) {}
    virtual void EnumHostsQuery() {}
    virtual void EnumHostsResponse() {}
    virtual void HostMigrate() {}
    virtual void IndicateConnect() {}
    virtual void IndicatedConnectAborted() {}
    virtual void InfoNotify() {}
    // On a client the sender is always the host, given as AllPlayers. The data points into the
    // session's read buffer and is valid for the call only; a handler that keeps it copies it.
    virtual void Receive(QByteArrayView /*data*/, qint32 /*senderId*/) {}
    virtual void SendComplete() {}
    virtual void TerminateSession(Result) {}
};

struct ApplicationDescription
{
    quint32 flags = 0;
    QUuid guid;
    qint32 maxPlayers = 0; // 0: no limit
    QString sessionName;
};

struct PlayerInfo
{
    quint32 flags = 0;
    QString name;
};

// The session layer's clock: milliseconds, monotonic, so that a change of the system clock moves
// no time limit. What every limit of the layer, and of a program's own, is timed by.
qint64 Now();

// A listener that cannot accept for want of descriptors or memory rests this long before it tries
// again: the connection stays queued, and trying at once would only fail again and again.
inline constexpr int AcceptPauseMs = 100;

// Time limits; tests shorten them, the programs keep the defaults.
struct Timings
{
    int handshakeMs = 10'000;
    int keepAliveMs = 5'000;
    int silenceMs = 20'000;
};

// Where to host or whom to reach: a service provider and its components.
class Address
{
public:
    Result SetSP(const QString& provider);
    Result AddComponent(const QString& key, qint32 value);
    Result AddComponent(const QString& key, const QString& value);

    bool hasProvider() const { return hasProvider_; }
    std::optional<quint16> port() const { return port_; }
    std::optional<QString> hostname() const { return hostname_; }

private:
    bool hasProvider_ = false;
    std::optional<quint16> port_;
    std::optional<QString> hostname_;
};

// The root object; it only makes the others.
class Root
{
public:
    std::unique_ptr<Server> CreateServer();
    std::unique_ptr<Client> CreateClient();
    std::unique_ptr<Address> CreateAddress();
};

} // namespace Session

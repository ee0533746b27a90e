// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ws_client.h"

#include <QByteArray>
#include <QByteArrayView>

// The client's side of a WebSocket (RFC 6455) on a blocking socket, for the measuring client: the
// opening handshake a page of the gateway's own host makes, frames out, and frames in cut where
// they were read.
namespace PageSocket {

using WsClient::Opcode;

class Connection
{
public:
    // Opens ws://127.0.0.1:port/play as a page of that host would; the program ends with a
    // message when the answer is not a WebSocket's.
    explicit Connection(quint16 port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Whole frames, as WsClient::Frame() makes them, with a mask of zeros: a server unmasks it all
    // the same, so it costs the server what any frame does and the client nothing. The mask
    // guards proxies that a page could fool, and nothing stands between the two on loopback.
    void send(QByteArrayView wire);
    // What has come; wait: until something comes. False once the peer has closed.
    bool receive(bool wait);
    // The next whole frame that has come, other than a ping, which it answers, or a pong; the
    // payload points into the buffer and stays valid until the next call of either.
    bool next(Opcode& opcode, QByteArrayView& payload);
    // Ends the connection as a page that is shut says goodbye: a close frame, then the socket.
    void close();
    // Ends it as a page that is killed does: the socket alone, without a close frame.
    void drop();

private:
    bool needMore();

    int fd_;
    QByteArray buffer_; // bytes [start_, end_) have come and are not handed out yet
    qsizetype start_ = 0;
    qsizetype end_ = 0;
};

} // namespace PageSocket

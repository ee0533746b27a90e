// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "page_socket.h"
#include "speech.h"

#include <memory>

// Velmar_Web's page messages (docs/protocol.md) as the page's script speaks them: one JSON object
// a WebSocket text message to the gateway, and from it a text message of one or more, a line
// each; a browser's seat held through a drop, as a reloaded page asks for it.
class Page final : public Speech
{
public:
    // open() makes the WebSocket.
    explicit Page(quint16 port);

    QByteArray hello(const QString& name) override;
    QByteArray move(const Messages::Board& board, int cell) override;
    LineTemplate line(const QString& typed) override;
    void send(QByteArrayView wire) override;
    bool receive(bool wait) override;
    bool next(Heard& heard) override;

    // What the gateway gave on the join to hold the seat by; empty when it gave nothing.
    const QString& token() const { return token_; }
    // The bytes that ask for the seat the token holds.
    QByteArray resume() const;
    // A WebSocket to the gateway, in place of the one there is: a page loaded again opens one.
    void open();
    // The WebSocket ends as a page that is shut ends it, or as one that is killed.
    void close();
    void drop();

private:
    bool read(QByteArrayView text, Heard& heard);

    quint16 port_;
    std::unique_ptr<PageSocket::Connection> socket_;
    QByteArrayView unread_; // the lines of the last message not yet read, in socket_'s buffer
    QString token_;
};

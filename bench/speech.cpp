// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech.h"

#include "constants.h"
#include "frame.h"
#include "page_socket.h"
#include "session.h"
#include "sockets.h"

#include <enet/enet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Messages;

namespace {

using Session::Wire::FrameReader;
using Session::Wire::Kind;

// A minute, after which a peer that stays silent counts as stuck; Tcp leaves the same limit to
// Sockets::Connect.
constexpr int PatienceMs = 60'000;
// A line holds 40 characters, the sender's name and ":>" among them, and ends with its number.
constexpr qsizetype LineLength = 40;
// The number has a fixed width, zeros in front, so that ChatLine can find it by counting back from
// the end of the line.
constexpr qsizetype Digits = 10;
const QString Closing = QStringLiteral("end");

// Since it never returns, callers carry on below it as if the failed case could not occur.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_raw_client: %s\n", what);
    std::exit(EXIT_FAILURE);
}

// What carries the frames.
class Carrier
{
public:
    virtual ~Carrier() = default;
    // The bytes that carry one frame, or many.
    virtual QByteArray wrap(QByteArray frames) { return frames; }
    virtual void send(QByteArrayView wire) = 0;
    // What has come, into the reader; wait: until something comes. False once the peer has gone.
    virtual bool receive(FrameReader& reader, bool wait) = 0;
};

// A TCP stream may cut a frame anywhere; the reader holds the pieces until a frame is whole.
class Tcp final : public Carrier
{
public:
    explicit Tcp(quint16 port) : fd_(Sockets::Connect(port)) {}

    void send(QByteArrayView wire) override
    {
        if (!Sockets::SendAll(fd_, wire.data(), size_t(wire.size())))
            Fail("send");
    }

    bool receive(FrameReader& reader, bool wait) override
    {
        constexpr qsizetype Chunk = 256 * 1024;
        // Received straight into the reader's own room; commit then says how much of it was
        // filled.
        const qsizetype got = Sockets::Receive(fd_, reader.space(Chunk), Chunk, wait);
        reader.commit(std::max<qsizetype>(got, 0));
        // Only 0 means the peer has closed. With wait false, -1 says that nothing had come: it
        // commits no bytes and still returns true.
        return got != 0;
    }

private:
    int fd_;
};

class Enet final : public Carrier
{
public:
    explicit Enet(quint16 port)
    {
        // Without an address the host is a client only. It has one peer and one channel, and the
        // two noughts set no bandwidth limit.
        if (enet_initialize() != 0 || !(host_ = enet_host_create(nullptr, 1, 1, 0, 0)))
            Fail("ENet");
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        // This only begins the handshake; the connection stands once the service call below
        // reports the connect event.
        peer_ = enet_host_connect(host_, &address, 1, 0);
        ENetEvent event;
        if (!peer_ || enet_host_service(host_, &event, PatienceMs) <= 0 ||
            event.type != ENET_EVENT_TYPE_CONNECT)
            Fail("ENet connect");
    }

    void send(QByteArrayView wire) override
    {
        // ENet copies the bytes into the packet, so the caller may change or drop wire afterwards.
        // Reliable packets on one channel arrive in order, which lets the receiver treat them as
        // one stream.
        enet_peer_send(
            peer_, 0,
            enet_packet_create(wire.data(), size_t(wire.size()), ENET_PACKET_FLAG_RELIABLE));
        // Without the flush the packet would wait for the next service call, and a move timed from
        // its sending would include that delay.
        enet_host_flush(host_);
    }

    bool receive(FrameReader& reader, bool wait) override
    {
        ENetEvent event;
        const int got = enet_host_service(host_, &event, wait ? PatienceMs : 0);
        if (got < 0 || (got == 0 && wait))
            Fail("ENet went quiet");
        // The service call yields one event at most; the loop then takes those already queued,
        // without waiting again.
        for (int more = got; more > 0; more = enet_host_check_events(host_, &event)) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                return false;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                reader.append(QByteArrayView(reinterpret_cast<const char*>(event.packet->data),
                                             qsizetype(event.packet->dataLength)));
                // A received packet belongs to the receiver, and is destroyed only after the
                // reader has taken its bytes.
                enet_packet_destroy(event.packet);
            }
        }
        return true;
    }

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

// Each frame in a binary message of its own, as a page would send it; what comes is the byte
// stream again, however the bridge cut it into messages.
class WebSocketBinary final : public Carrier
{
public:
    explicit WebSocketBinary(quint16 port) : socket_(port) {}

    QByteArray wrap(QByteArray frames) override
    {
        return WsClient::Frame(WsClient::Opcode::Binary, frames);
    }

    void send(QByteArrayView wire) override { socket_.send(wire); }

    bool receive(FrameReader& reader, bool wait) override
    {
        if (!socket_.receive(wait))
            return false;
        WsClient::Opcode opcode;
        QByteArrayView payload;
        while (socket_.next(opcode, payload)) {
            if (opcode == WsClient::Opcode::Close)
                return false;
            // A continuation carries on the payload of the message before it, so its bytes simply
            // join the stream.
            if (opcode != WsClient::Opcode::Binary && opcode != WsClient::Opcode::Continuation)
                Fail("a bridge sent what is not Velmar's frames");
            reader.append(payload);
        }
        return true;
    }

private:
    PageSocket::Connection socket_;
};

// Speaks Velmar's frames over whichever carrier it is given. It learns as it listens: the accept
// frame gives the player's id, and a roster then gives the symbol that id plays. So hello() must
// come before line(), which uses the name, and a roster must have been read through next() before
// move().
class VelmarFrames final : public Speech
{
public:
    explicit VelmarFrames(std::unique_ptr<Carrier> carrier) : carrier_(std::move(carrier)) {}

    QByteArray hello(const QString& name) override
    {
        name_ = name;
        return carrier_->wrap(Session::Wire::EncodeFrame(
            Kind::Connect,
            Session::Wire::EncodeConnect({Velmar::ApplicationGuid, Session::InfoName, name})));
    }

    QByteArray move(const Board& board, int cell) override
    {
        // A move sends the whole board with the player's symbol added, not the cell's number. The
        // cell must be 0 to 8: NextCell's -1 would index far outside the board.
        Board moved = board;
        moved[size_t(cell)] = symbol_;
        return carrier_->wrap(Session::Wire::EncodeFrame(Kind::Data, NewMove(moved)));
    }

    LineTemplate line(const QString& typed) override
    {
        // The line's code units end the message, and so the frame.
        const QByteArray wire =
            carrier_->wrap(Session::Wire::EncodeFrame(Kind::Data, NewChat(name_, typed)));
        // Text travels as UTF-16, so each digit takes two bytes, the low one first.
        return {wire, wire.size(), 2};
    }

    void send(QByteArrayView wire) override { carrier_->send(wire); }

    bool receive(bool wait) override { return carrier_->receive(reader_, wait); }

    bool next(Heard& heard) override
    {
        Kind kind;
        QByteArrayView body;
        for (;;) {
            const auto status = reader_.next(kind, body);
            if (status == FrameReader::Status::Violation)
                Fail("a frame out of bounds");
            // An unfinished frame stays in the reader, and next() can go on with it after another
            // receive().
            if (status == FrameReader::Status::NeedMore)
                return false;
            if (kind == Kind::Reject)
                Fail("not accepted");
            if (kind == Kind::Accept && Session::Wire::DecodeInt(body, ownId_)) {
                heard.what = Heard::What::Joined;
                return true;
            }
            if (kind == Kind::Data && read(body, heard))
                return true;
        }
    }

private:
    // Sets only the fields that go with heard.what, except that a chat line replaces heard
    // entirely; a caller that reuses heard must not read the others. False only when the body
    // lacks even its type byte, and next() then passes on to the following frame.
    bool read(QByteArrayView body, Heard& heard)
    {
        qsizetype offset = 0;
        quint8 type = 0;
        if (!ReadBytes(body, type, offset))
            return false;
        if (type == PACKET_CHAT) {
            QByteArrayView units;
            if (!ReadStringUnits(body, units, offset))
                Fail("a chat message cut short");
            heard = ChatLine(units, 2);
            return true;
        }
        if (type == PACKET_BOARD && ReadTurn(body, heard.board, nextId_, offset)) {
            heard.what = Heard::What::Board;
            heard.mine = nextId_ == ownId_;
            return true;
        }
        if (type == PACKET_PLAYERLIST && ReadPlayerList(body, entries_, offset)) {
            for (const PlayerEntry& entry : entries_) {
                // A roster without this player leaves the symbol as it was.
                if (entry.PlayerId == ownId_)
                    symbol_ = entry.Symbol;
            }
            heard.what = Heard::What::Players;
            heard.players = int(entries_.size());
            return true;
        }
        // A board or roster that does not decode also ends up here, as Other.
        heard.what = type == PACKET_GAMEOVER ? Heard::What::GameOver : Heard::What::Other;
        return true;
    }

    std::unique_ptr<Carrier> carrier_;
    FrameReader reader_;
    QString name_;
    qint32 ownId_ = 0;
    qint32 nextId_ = 0;
    quint8 symbol_ = 0;
    QList<PlayerEntry> entries_;
};

} // namespace

// Any carrier name but "enet" and "ws" means TCP.
std::unique_ptr<Speech> Frames(const char* carrier, quint16 port)
{
    if (std::strcmp(carrier, "enet") == 0)
        return std::make_unique<VelmarFrames>(std::make_unique<Enet>(port));
    if (std::strcmp(carrier, "ws") == 0)
        return std::make_unique<VelmarFrames>(std::make_unique<WebSocketBinary>(port));
    return std::make_unique<VelmarFrames>(std::make_unique<Tcp>(port));
}

Heard ChatLine(QByteArrayView text, qsizetype stride)
{
    // Counted from the end, so the sender's name and the filler do not matter. A line of 40 units
    // at stride 2 is 80 bytes: the digits start at 80 - 20 = 60 and the tag at 60 - 6 = 54.
    const qsizetype digitsAt = text.size() - stride * Digits;
    const qsizetype tagAt = digitsAt - stride * Closing.size();
    if (tagAt < 0)
        Fail("a line that no chatter sent");
    Heard heard;
    heard.what = Heard::What::Chat;
    for (qsizetype at = digitsAt; at < text.size(); at += stride)
        heard.number = heard.number * 10 + (text[at] - '0');
    // Filler stands before the number of every other line, and is never the tag's last letter.
    heard.closing = text[digitsAt - stride] == Closing.back().toLatin1();
    // For an ordinary line closing is already false, and the loop does not run.
    for (qsizetype i = 0; heard.closing && i < Closing.size(); ++i)
        heard.closing = text[tagAt + stride * i] == Closing[i].toLatin1();
    return heard;
}

QString Typed(const QString& name, bool closing, qint64 number)
{
    const QString tag = closing ? Closing : QString();
    const QString digits = QStringLiteral("%1").arg(number, int(Digits), 10, QLatin1Char('0'));
    // For the name "Ann" and number 42 without the tag, 40 - 3 - 2 - 0 - 10 = 25 fillers precede
    // 0000000042; with "Ann:>" that makes 40 characters. The closing line has 22 fillers and then
    // the tag.
    return QString(LineLength - name.size() - 2 - tag.size() - Digits, u'x') + tag + digits;
}

// Changes the line in place: 0000000199 becomes 0000000200 after three steps. Nothing stops it at
// the first digit, so the number must not be all nines.
void CountUp(char* digitsEnd, qsizetype stride)
{
    // As a counter's wheels turn: nines become noughts until a digit takes the one.
    for (char* digit = digitsEnd - stride;; digit -= stride) {
        if (*digit != '9') {
            ++*digit;
            return;
        }
        *digit = '0';
    }
}

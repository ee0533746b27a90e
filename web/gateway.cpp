// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway.h"

#include "answer.h"
#include "socket.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connection has this long to send its request's head and take the answer, or to become a
// browser's.
constexpr int HeadPatienceMs = 10'000;
// A few at a time, so that the browsers already in are served between batches.
constexpr int AcceptBatch = 16;
// How long the listener rests when accept fails for want of descriptors or memory.
constexpr int AcceptRestMs = 250;
// Descriptors kept for the listener, Qt's own, the standard streams and a name lookup.
constexpr rlim_t ReservedDescriptors = 16;

// In tables mode a table server holds two of the gateway's descriptors, its output's pipe and its
// process's; a table's two pages and their two links to it hold four more.
constexpr rlim_t ServerDescriptors = 2;
constexpr rlim_t TableDescriptors = 4 + ServerDescriptors;

// The descriptors beyond those kept.
rlim_t SpareDescriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return RLIM_INFINITY;
    return limit.rlim_cur > ReservedDescriptors ? limit.rlim_cur - ReservedDescriptors : 0;
}

// Each browser may hold two descriptors, its own and its session's: the bound on sockets is cut to
// what the descriptor limit leaves for them, so that the gateway never runs out itself.
int SocketBound(int wanted, rlim_t spare)
{
    return spare == RLIM_INFINITY ? wanted : int(std::clamp<rlim_t>(spare / 2, 1, rlim_t(wanted)));
}

// Tables mode: as many tables as the descriptors hold with room for as many pages again on their
// way in, a table's worth at the least.
int TableBound(const Tables::Settings& tables, rlim_t spare)
{
    const rlim_t warm = ServerDescriptors * rlim_t(tables.warm);
    if (spare == RLIM_INFINITY)
        return tables.count;
    const rlim_t fit = spare > warm ? (spare - warm) / (TableDescriptors + 2) : 0;
    return int(std::clamp<rlim_t>(fit, 1, rlim_t(tables.count)));
}

Gateway::Settings Fitted(Gateway::Settings settings)
{
    if (settings.tables.count > 0)
        settings.tables.count = TableBound(settings.tables, SpareDescriptors());
    return settings;
}

// Failures of the connection being accepted alone: the next may be taken at once (accept(2)).
bool IsOwnFailure(int error)
{
    constexpr int Own[] = {EINTR,      ECONNABORTED, EPROTO,     EPERM,
                           ENETDOWN,   ENOPROTOOPT,  EHOSTDOWN,  ENONET,
                           EOPNOTSUPP, EHOSTUNREACH, ENETUNREACH};
    return std::find(std::begin(Own), std::end(Own), error) != std::end(Own);
}

} // namespace

Gateway::Gateway(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(Fitted(settings)), journal_(settings.journal),
      hosts_(settings.allowedHosts),
      socketBound_(SocketBound(settings.bounds.sockets, SpareDescriptors())),
      unseatedBound_(settings.bounds.unseated)
{
    if (const int count = settings_.tables.count; count > 0) {
        tables_ = std::make_unique<Tables>(settings_.tables, journal_);
        // Its two pages and what its server and their links take; the pages on their way in
        // besides, as many as there are tables.
        const rlim_t spare = SpareDescriptors();
        const rlim_t servers = ServerDescriptors * rlim_t(count + settings_.tables.warm);
        const int wanted = 2 * count + settings_.bounds.sockets;
        socketBound_ = SocketBound(
            wanted, spare == RLIM_INFINITY || spare <= servers ? spare : spare - servers);
        unseatedBound_ = std::clamp(count, settings_.bounds.unseated, socketBound_);
        if (count < settings.tables.count)
            journal_.note(QStringLiteral("%1 tables at once, as many as its open files allow (see "
                                         "LimitNOFILE or ulimit -n)")
                              .arg(count));
    }

    acceptAgain_.setSingleShot(true);
    acceptAgain_.setInterval(AcceptRestMs);
    connect(&acceptAgain_, &QTimer::timeout, this, [this] { acceptor_->setEnabled(true); });
}

quint16 Gateway::listen(quint16 port)
{
    listener_.setListenBacklogSize(SOMAXCONN);
    if (!listener_.listen(settings_.listen, port))
        return 0;
    // Qt's own accepting asks again at once, on every turn of the loop, while accept fails, and
    // taking a connection from it wakes it again: it stays paused, and the gateway accepts.
    listener_.pauseAccepting();
    acceptor_ = new QSocketNotifier(listener_.socketDescriptor(), QSocketNotifier::Read, this);
    connect(acceptor_, &QSocketNotifier::activated, this, &Gateway::acceptConnections);
    return listener_.serverPort();
}

qint64 Gateway::unfinishedBytes() const
{
    qint64 bytes = 0;
    for (const auto& browser : browsers_)
        bytes += browser->unfinishedBytes();
    return bytes;
}

qint64 Gateway::unsentBytes() const
{
    qint64 bytes = 0;
    for (const auto& browser : browsers_)
        bytes += browser->unsentBytes();
    return bytes;
}

void Gateway::acceptConnections()
{
    for (int taken = 0; taken < AcceptBatch; ++taken) {
        const int fd =
            ::accept4(int(acceptor_->socket()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (!IsOwnFailure(errno)) {
            // Out of descriptors or memory: asking again at once would only spin.
            acceptor_->setEnabled(false);
            acceptAgain_.start();
            return;
        }
    }
}

void Gateway::admit(int fd)
{
    if (int(requests_.size()) >= settings_.bounds.requests || connections() >= socketBound_) {
        ::close(fd);
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    ++sockets_;
    requests_.push_back(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        --sockets_;
        std::erase(requests_, socket);
    });
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Qt reads no more than a head's worth before it is answered.
    socket->setReadBufferSize(Request::MaxHeadSize);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(HeadPatienceMs, socket, [this, socket] {
        if (socket->parent() == this)
            socket->abort();
    });
}

// The head is only looked at until it has come whole: it may come in pieces.
void Gateway::readRequest(QTcpSocket* socket)
{
    const Request::Head head = Request::Parse(socket->peek(Request::MaxHeadSize));
    if (head.status == Request::Head::Status::Incomplete)
        return;
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    std::erase(requests_, socket);
    const Reply reply = Answer(head, hosts_, tables_ != nullptr);
    if (reply.upgrade)
        return upgrade(socket, head.size, reply);
    socket->write(reply.bytes);
    socket->disconnectFromHost();
}

// From the answer on, the connection is the browser's: its descriptor, and whatever came after
// the head.
void Gateway::upgrade(QTcpSocket* socket, qsizetype headSize, const Reply& reply)
{
    if (unseated() >= unseatedBound_) {
        socket->write(Busy());
        socket->disconnectFromHost();
        return;
    }
    const int fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    socket->skip(headSize);
    const QByteArray early = socket->readAll();
    // It closes its own descriptor; the connection goes on on the copy.
    socket->abort();
    socket->deleteLater();
    if (fd < 0 || !Session::Socket::Prepare(fd)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    auto browser = std::make_unique<Browser>(fd, settings_.browser);
    Browser* raw = browser.get();
    raw->setPage(reply.page);
    connect(raw, &Browser::named, this,
            [this, raw](const Commands::Join& join) { seat(raw, join); });
    connect(raw, &Browser::resuming, this,
            [this, raw](const QString& token) { resume(raw, token); });
    // Not from inside its own signal.
    connect(
        raw, &Browser::closed, this, [this, raw] { remove(raw); }, Qt::QueuedConnection);
    connect(raw, &Browser::holding, this, [this, raw] { boundUnfinished(raw); });
    browsers_.push_back(std::move(browser));
    raw->start(reply.bytes, early);
}

// In tables mode, at the table the page asked for, which may refuse it.
void Gateway::seat(Browser* browser, const Commands::Join& join)
{
    Seat::Settings settings{settings_.serverHost, settings_.serverPort, settings_.holdMs,
                            settings_.browser.silenceMs};
    Tables::Table* table = nullptr;
    if (tables_) {
        const auto placed = tables_->place(join, browser->peer());
        if (const auto* refusal = std::get_if<Commands::Refusal>(&placed)) {
            browser->send(Commands::Refused(*refusal));
            return browser->end();
        }
        table = std::get<Tables::Table*>(placed);
        settings = tables_->seatSettings(*table, settings, browser->page());
    }
    auto& seat = seats_.emplace_back(
        std::make_unique<Seat>(Messages::CutName(join.name), browser, settings, journal_));
    Seat* raw = seat.get();
    // Not from inside its player's own signal.
    connect(
        raw, &Seat::over, this, [this, raw] { removeSeat(raw); }, Qt::QueuedConnection);
    if (table)
        tables_->sit(table, raw);
}

// Every seat's token is compared, each in constant time, so that how long the search takes
// tells nothing of the tokens.
void Gateway::resume(Browser* browser, const QString& text)
{
    const std::optional<Token> token = Token::FromText(text);
    Seat* found = nullptr;
    for (const auto& seat : seats_) {
        if (token && seat->matches(*token))
            found = seat.get();
    }
    if (found)
        return found->resume(browser);
    journal_.note(QStringLiteral("a page came back to a seat that is no more, or never was"));
    browser->send(Commands::NoSeat());
    browser->end();
}

void Gateway::remove(Browser* browser)
{
    std::erase_if(browsers_, [browser](const auto& each) { return each.get() == browser; });
}

void Gateway::removeSeat(Seat* seat)
{
    if (tables_)
        tables_->leave(seat);
    std::erase_if(seats_, [seat](const auto& each) { return each.get() == seat; });
}

// Over the bound, those that hold part of a message go, the newest first.
void Gateway::boundUnfinished(Browser* reading)
{
    if (reading->unfinishedBytes() == 0)
        return;
    qint64 held = unfinishedBytes();
    for (auto each = browsers_.rbegin();
         held > settings_.bounds.unfinishedBytes && each != browsers_.rend(); ++each) {
        if (const qint64 bytes = (*each)->unfinishedBytes(); bytes > 0) {
            held -= bytes;
            (*each)->abort();
        }
    }
}

int Gateway::unseated() const
{
    return int(std::count_if(browsers_.begin(), browsers_.end(),
                             [](const auto& browser) { return !browser->isSeated(); }));
}

int Gateway::connections() const
{
    const auto away = std::count_if(seats_.begin(), seats_.end(),
                                    [](const auto& seat) { return seat->isAway(); });
    return sockets_ + int(browsers_.size()) + int(away);
}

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

// Each browser may hold two descriptors, its own and its session's: the bound on sockets is cut to
// what the descriptor limit leaves for them, so that the gateway never runs out itself.
int SocketBound(int wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const rlim_t spare =
        limit.rlim_cur > ReservedDescriptors ? limit.rlim_cur - ReservedDescriptors : 0;
    return int(std::clamp<rlim_t>(spare / 2, 1, rlim_t(wanted)));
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
    : QObject(parent), settings_(settings), journal_(settings.journal),
      hosts_(settings.allowedHosts), socketBound_(SocketBound(settings.bounds.sockets))
{
    acceptAgain_.setSingleShot(true);
    acceptAgain_.setInterval(AcceptRestMs);
    connect(&acceptAgain_, &QTimer::timeout, this, [this] { acceptor_->setEnabled(true); });
}

quint16 Gateway::listen(quint16 port)
{
    listener_.setListenBacklogSize(SOMAXCONN);
    if (!listener_.listen(QHostAddress::Any, port))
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
    const Reply reply = Answer(head, hosts_);
    if (reply.upgrade)
        return upgrade(socket, head.size, reply.bytes);
    socket->write(reply.bytes);
    socket->disconnectFromHost();
}

// From the answer on, the connection is the browser's: its descriptor, and whatever came after
// the head.
void Gateway::upgrade(QTcpSocket* socket, qsizetype headSize, const QByteArray& answer)
{
    if (unseated() >= settings_.bounds.unseated) {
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
    connect(raw, &Browser::named, this, [this, raw](const QString& name) { seat(raw, name); });
    connect(raw, &Browser::resuming, this,
            [this, raw](const QString& token) { resume(raw, token); });
    // Not from inside its own signal.
    connect(
        raw, &Browser::closed, this, [this, raw] { remove(raw); }, Qt::QueuedConnection);
    connect(raw, &Browser::holding, this, [this, raw] { boundUnfinished(raw); });
    browsers_.push_back(std::move(browser));
    raw->start(answer, early);
}

void Gateway::seat(Browser* browser, const QString& name)
{
    const Seat::Settings settings{settings_.serverHost, settings_.serverPort, settings_.holdMs,
                                  settings_.browser.silenceMs};
    auto& seat = seats_.emplace_back(
        std::make_unique<Seat>(Messages::CutName(name), browser, settings, journal_));
    Seat* raw = seat.get();
    // Not from inside its player's own signal.
    connect(
        raw, &Seat::over, this, [this, raw] { removeSeat(raw); }, Qt::QueuedConnection);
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

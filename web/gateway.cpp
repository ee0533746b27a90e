// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway.h"

#include "answer.h"

#include <algorithm>
#include <map>

#include <sys/resource.h>
#include <unistd.h>

namespace {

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

// An IPv4 peer as itself, not as the mapped address a dual-stack listener gives it.
QHostAddress PeerAddress(const sockaddr_storage& from)
{
    const QHostAddress address(reinterpret_cast<const sockaddr*>(&from));
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

int Count(const std::vector<std::unique_ptr<Browser>>& browsers, Browser::Stage stage)
{
    return int(std::count_if(browsers.begin(), browsers.end(),
                             [stage](const auto& browser) { return browser->stage() == stage; }));
}

} // namespace

Gateway::Gateway(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(Fitted(settings)), journal_(settings.journal),
      hosts_(settings.allowedHosts),
      socketBound_(SocketBound(settings.bounds.sockets, SpareDescriptors())),
      unseatedBound_(settings.bounds.unseated),
      listener_([this](int fd, const sockaddr_storage& from) { admit(fd, PeerAddress(from)); })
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
}

quint16 Gateway::listen(quint16 port)
{
    const QByteArray at = settings_.listen == QHostAddress(QHostAddress::Any)
                              ? QByteArray()
                              : settings_.listen.toString().toLatin1();
    return listener_.listen(port, at) == 0 ? listener_.port() : 0;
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

// A connection's head is read by the browser it may become.
void Gateway::admit(int fd, const QHostAddress& from)
{
    makeRoom(Browser::Stage::Head, settings_.bounds.requests);
    for (const Browser::Stage stage : {Browser::Stage::Replying, Browser::Stage::Head}) {
        if (connections() >= socketBound_)
            makeRoom(stage, 0);
    }
    if (connections() >= socketBound_) {
        ::close(fd);
        return;
    }
    auto browser = std::make_unique<Browser>(fd, from, settings_.browser);
    if (browser->stage() == Browser::Stage::Gone)
        return;
    Browser* raw = browser.get();
    connect(raw, &Browser::requested, this,
            [this, raw](const Request::Head& head) { answer(raw, head); });
    connect(raw, &Browser::named, this,
            [this, raw](const Commands::Join& join) { seat(raw, join); });
    connect(raw, &Browser::resuming, this,
            [this, raw](const QString& token) { resume(raw, token); });
    // Not from inside its own signal.
    connect(
        raw, &Browser::closed, this, [this, raw] { remove(raw); }, Qt::QueuedConnection);
    connect(raw, &Browser::holding, this, [this, raw] { boundUnfinished(raw); });
    browsers_.push_back(std::move(browser));
}

// From the answer on, a WebSocket's connection is the page's, and whatever came after the head
// its first frames. Those that have named themselves and wait for their seat are not let go.
void Gateway::answer(Browser* browser, const Request::Head& head)
{
    const Reply reply = Answer(head, hosts_, tables_ != nullptr);
    if (!reply.upgrade)
        return browser->reply(reply.bytes);
    const int named = unseated() - Count(browsers_, Browser::Stage::Unnamed);
    makeRoom(Browser::Stage::Unnamed, unseatedBound_ - named);
    if (unseated() >= unseatedBound_)
        return browser->reply(Busy());
    browser->setPage(reply.page);
    browser->upgrade(reply.bytes);
}

// Room for one more connection at stage, as a web server's per-client limit makes it: where they
// number bound, the oldest of the address that holds the most goes, so that one address's
// connections on their way in make room for another's by their own going.
void Gateway::makeRoom(Browser::Stage stage, int bound)
{
    std::map<QString, std::vector<Browser*>> byAddress; // each in the order they came
    int all = 0;
    for (const auto& browser : browsers_) {
        if (browser->stage() == stage) {
            byAddress[browser->from().toString()].push_back(browser.get());
            ++all;
        }
    }
    if (all < bound || byAddress.empty())
        return;
    const auto most =
        std::max_element(byAddress.begin(), byAddress.end(), [](const auto& a, const auto& b) {
            return a.second.size() < b.second.size();
        });
    most->second.front()->abort();
}

// In tables mode, at the table the page asked for, which may refuse it.
void Gateway::seat(Browser* browser, const Commands::Join& join)
{
    Seat::Settings settings{settings_.serverHost, settings_.serverPort, settings_.holdMs,
                            settings_.browser.silenceMs};
    Tables::Table* table = nullptr;
    if (tables_) {
        const auto placed = tables_->place(join, browser->from());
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
    return int(std::count_if(browsers_.begin(), browsers_.end(), [](const auto& browser) {
        const Browser::Stage stage = browser->stage();
        return !browser->isSeated() &&
               (stage == Browser::Stage::Unnamed || stage == Browser::Stage::Introduced);
    }));
}

int Gateway::connections() const
{
    const auto away = std::count_if(seats_.begin(), seats_.end(),
                                    [](const auto& seat) { return seat->isAway(); });
    const auto connected =
        std::count_if(browsers_.begin(), browsers_.end(),
                      [](const auto& browser) { return browser->isConnected(); });
    return int(connected) + int(away);
}

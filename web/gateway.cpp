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
    : QObject(parent), settings_(settings), journal_(settings.journal),
      hosts_(settings.allowedHosts), socketBound_(SocketBound(settings.bounds.sockets)),
      listener_([this](int fd, const sockaddr_storage& from) { admit(fd, PeerAddress(from)); })
{}

quint16 Gateway::listen(quint16 port)
{
    return listener_.listen(port) == 0 ? listener_.port() : 0;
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
    connect(raw, &Browser::named, this, [this, raw](const QString& name) { seat(raw, name); });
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
    const Reply reply = Answer(head, hosts_);
    if (!reply.upgrade)
        return browser->reply(reply.bytes);
    const auto& bounds = settings_.bounds;
    const int named = unseated() - Count(browsers_, Browser::Stage::Unnamed);
    makeRoom(Browser::Stage::Unnamed, bounds.unseated - named);
    if (unseated() >= bounds.unseated)
        return browser->reply(Busy());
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

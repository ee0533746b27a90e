// SPDX-License-Identifier: GPL-3.0-or-later
#include "tables.h"

#include "bot.h"
#include "programs.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// What a table server may say before its port, or instead of it: kept for the journal, this much.
constexpr qsizetype MostSaid = 1024;

// A client's address as its tables are counted: an IPv6 host has its /64 to choose from.
QHostAddress Client(const QHostAddress& address)
{
    bool mapped = false;
    address.toIPv4Address(&mapped);
    if (address.protocol() != QAbstractSocket::IPv6Protocol || mapped)
        return address;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes);
}

// The server's last line that is not its port, as the journal may show it.
QString LastLine(const QByteArray& said)
{
    const QList<QByteArray> lines = said.trimmed().split('\n');
    return Printable(QString::fromUtf8(lines.last().trimmed()));
}

} // namespace

struct Tables::Server
{
    QProcess* process = nullptr; // the gateway's child; it goes once it has ended
    quint16 port = 0;            // 0 until it listens
    QByteArray said;             // what it said before its port
};

struct Tables::Table
{
    int number = 0;
    TableCode code = TableCode::Make();
    std::unique_ptr<Server> server;
    std::optional<Levels::Level> level; // against the computer
    std::unique_ptr<Bot> computer;
    bool computerJoined = false;
    std::vector<QPointer<Seat>> seats;   // in the order they sat, the computer's not among them
    std::vector<QPointer<Seat>> waiting; // not yet told to join
    QString lost; // why, once a seat lost its session and the server is asked to end

    QString name() const { return QStringLiteral("table %1").arg(number); }
    // Whether a seat that sits now may join: the server listens, and the computer has joined.
    bool isOpen() const { return server->port != 0 && (!level || computerJoined); }
    int players() const { return int(seats.size()) + (level ? 1 : 0); }
};

Tables::Bucket::Bucket() : Bucket(Rate{}) {}

Tables::Bucket::Bucket(Rate rate) : rate_(rate), tokens_(rate.burst)
{
    clock_.start();
}

bool Tables::Bucket::take()
{
    refill();
    if (tokens_ < 1)
        return false;
    tokens_ -= 1;
    return true;
}

bool Tables::Bucket::isFull()
{
    refill();
    return tokens_ >= rate_.burst;
}

void Tables::Bucket::refill()
{
    tokens_ = std::min<double>(rate_.burst,
                               tokens_ + double(clock_.restart()) * rate_.perSecond / 1000.0);
}

Tables::Tables(const Settings& settings, const Journal& journal, QObject* parent)
    : QObject(parent), settings_(settings), journal_(journal), starts_(settings.starts),
      madeInAll_(settings.made), joins_(settings.joins)
{
    // After the loop has started, so that the gateway listens first.
    QTimer::singleShot(0, this, &Tables::warmUp);
}

// The gateway is ending: its servers end with it, now.
Tables::~Tables()
{
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished();
    }
}

std::variant<Tables::Table*, Commands::Refusal> Tables::place(const Commands::Join& join,
                                                              const QHostAddress& from)
{
    using Commands::Refusal;
    std::optional<Levels::Level> computer;
    if (join.computer) {
        computer = Levels::FromName(*join.computer);
        if (!computer)
            return Refusal::NoTable;
    } else if (!join.table) {
        return Refusal::NoTable;
    } else if (*join.table != QStringLiteral("new")) {
        if (!joins_.take())
            return Refusal::Busy;
        // Every table's code is compared, each in constant time, as the seats' tokens are.
        const std::optional<TableCode> code = TableCode::FromText(*join.table);
        Table* found = nullptr;
        for (const auto& table : tables_) {
            if (code && table->code.matches(*code))
                found = table.get();
        }
        if (!found)
            return Refusal::NoTable;
        if (found->players() >= 2)
            return Refusal::TableFull;
        return found;
    }
    if (busy() >= settings_.count || !allowMade(from))
        return Refusal::Busy;
    Table* table = make(computer);
    if (!table)
        return Refusal::Busy;
    return table;
}

Seat::Settings Tables::seatSettings(const Table& table, Seat::Settings settings,
                                    const QByteArray& page) const
{
    settings.serverHost = QStringLiteral("127.0.0.1");
    settings.serverPort = 0;
    settings.table = table.name();
    settings.code = table.code.text();
    settings.invite = QString::fromLatin1(page) + QStringLiteral("t/") + settings.code;
    return settings;
}

void Tables::sit(Table* table, Seat* seat)
{
    table->seats.emplace_back(seat);
    if (table->isOpen())
        seat->join(table->server->port);
    else
        table->waiting.emplace_back(seat);
}

void Tables::leave(Seat* seat)
{
    const auto at = std::find_if(tables_.begin(), tables_.end(), [seat](const auto& table) {
        return std::find(table->seats.begin(), table->seats.end(), seat) != table->seats.end();
    });
    if (at == tables_.end() || !(*at)->lost.isEmpty())
        return;
    Table& table = **at;
    std::erase(table.seats, seat);
    std::erase(table.waiting, seat);
    // One who never sat down leaves a table that has somebody else waiting for a game.
    if (!seat->hasJoined() && !table.seats.empty())
        return;
    const QString name = Printable(seat->name());
    QString why;
    switch (seat->ending()) {
    case Seat::End::HoldRanOut:
        why = name + QStringLiteral(" did not come back before the hold ran out");
        break;
    case Seat::End::Lost:
        // Most often its server has ended: how it ended tells which it was (onEnded).
        table.lost = name + QStringLiteral(" lost the session");
        table.server->process->terminate();
        QTimer::singleShot(Programs::StopMs, table.server->process, &QProcess::kill);
        return;
    case Seat::End::Refused:
        why = name + QStringLiteral(" was refused");
        break;
    case Seat::End::Left:
    case Seat::End::Closed:
        why = name + QStringLiteral(" left");
        break;
    }
    for (const QPointer<Seat>& other : std::vector(table.seats)) {
        if (other)
            other->close(Commands::Left(seat->name()));
    }
    over(table, why);
}

Tables::Table* Tables::make(std::optional<Levels::Level> computer)
{
    auto table = std::make_unique<Table>();
    const auto ready = std::find_if(warm_.begin(), warm_.end(),
                                    [](const auto& server) { return server->port != 0; });
    if (!warm_.empty()) {
        // One that listens already, else the one started first.
        const auto taken = ready != warm_.end() ? ready : warm_.begin();
        table->server = std::move(*taken);
        warm_.erase(taken);
    } else if (!(table->server = start())) {
        return nullptr;
    }
    table->number = ++made_;
    table->level = computer;
    Table* raw = tables_.emplace_back(std::move(table)).get();
    note(raw->name() + QStringLiteral(" made"));
    if (raw->server->port != 0)
        open(*raw);
    warmUp();
    return raw;
}

// A child that dies with the gateway, however the gateway ends: the parent's death signal, and
// a look at who the parent is for a gateway that died before the child could ask for it.
std::unique_ptr<Tables::Server> Tables::start()
{
    if (!starts_.take())
        return nullptr;
    auto server = std::make_unique<Server>();
    Server* raw = server.get();
    auto* process = new QProcess(this);
    raw->process = process;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    const pid_t gateway = ::getpid();
    process->setChildProcessModifier([gateway] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != gateway)
            ::_exit(1);
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, raw] { onOutput(raw); });
    connect(process, &QProcess::finished, this, [this, raw] { onEnded(raw); });
    // Once the server has its place: a program that is not there fails inside start().
    connect(
        process, &QProcess::errorOccurred, this,
        [this, raw](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                onEnded(raw);
        },
        Qt::QueuedConnection);
    process->start(settings_.program, {QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--listen"), QStringLiteral("127.0.0.1")});
    return server;
}

// As many ahead as are wanted and the tables leave room for; only when a table is made, so that a
// server that cannot start is not started again and again.
void Tables::warmUp()
{
    while (int(warm_.size()) < std::min(settings_.warm, settings_.count - busy())) {
        std::unique_ptr<Server> server = start();
        if (!server)
            return;
        warm_.push_back(std::move(server));
    }
}

// Its first line is its port, once it listens; what it says after that is not kept.
void Tables::onOutput(Server* server)
{
    const QByteArray bytes = server->process->readAllStandardOutput();
    if (server->port != 0)
        return;
    server->said = (server->said + bytes).right(MostSaid);
    for (qsizetype end; (end = server->said.indexOf('\n')) >= 0;) {
        bool number = false;
        const uint port = server->said.first(end).trimmed().toUInt(&number);
        if (number && port > 0 && port <= 65535) {
            server->port = quint16(port);
            server->said.clear();
            if (Table* table = tableOf(server))
                open(*table);
            return;
        }
        if (server->said.indexOf('\n', end + 1) < 0)
            return;
        server->said.remove(0, end + 1);
    }
}

// On its own: it failed to start, or ended by itself. Its table is gone; the other tables play on.
void Tables::onEnded(Server* server)
{
    const bool started = server->port != 0;
    const QString why =
        !server->said.trimmed().isEmpty() ? LastLine(server->said) : server->process->errorString();
    Table* table = tableOf(server);
    if (!table) {
        const auto warm = std::find_if(warm_.begin(), warm_.end(),
                                       [server](const auto& each) { return each.get() == server; });
        if (warm == warm_.end())
            return;
        if (!started)
            note(QStringLiteral("a table server did not start: ") + why);
        stop(std::move(*warm));
        warm_.erase(warm);
        return;
    }
    // Asked to end, it ends cleanly; else it ended by itself.
    const bool asked = !table->lost.isEmpty() &&
                       server->process->exitStatus() == QProcess::NormalExit &&
                       server->process->exitCode() == 0;
    if (asked)
        note(table->name() + QStringLiteral(" over: ") + table->lost);
    else
        note(table->name() + (started ? QStringLiteral(": its server ended by itself")
                                      : QStringLiteral(": its server did not start: ") + why));
    // Those not yet in have no server; those in lose their session as it closes.
    for (const QPointer<Seat>& seat : std::vector(table->waiting)) {
        if (seat)
            seat->join(0);
    }
    const auto at = std::find_if(tables_.begin(), tables_.end(),
                                 [table](const auto& each) { return each.get() == table; });
    stop(std::move(table->server));
    tables_.erase(at);
}

// The server listens, or the computer has joined it: who waits joins, the computer first.
void Tables::open(Table& table)
{
    if (table.level && !table.computer) {
        Bot::Settings settings;
        settings.level = *table.level;
        table.computer = std::make_unique<Bot>(settings);
        Bot* bot = table.computer.get();
        // Not from inside its player's own signal.
        // Not from inside its player's own signal; by number, as the table may be gone by then.
        connect(
            bot, &Bot::joined, this,
            [this, number = table.number] {
                if (Table* at = find(number)) {
                    at->computerJoined = true;
                    note(at->name() + QStringLiteral(": the computer seated"));
                    open(*at);
                }
            },
            Qt::QueuedConnection);
        connect(
            bot, &Bot::finished, this,
            [this, number = table.number](const QString& why) {
                if (Table* at = find(number))
                    computerLost(*at, why);
            },
            Qt::QueuedConnection);
        bot->start(table.server->port);
    }
    if (!table.isOpen())
        return;
    for (const QPointer<Seat>& seat : std::exchange(table.waiting, {})) {
        if (seat)
            seat->join(table.server->port);
    }
}

// Its seats have no game without it.
void Tables::computerLost(Table& table, const QString& why)
{
    for (const QPointer<Seat>& seat : std::vector(table.waiting)) {
        if (seat)
            seat->join(0);
    }
    for (const QPointer<Seat>& seat : std::vector(table.seats)) {
        if (seat)
            seat->close(Commands::Lost());
    }
    over(table, QStringLiteral("the computer could not play on: ") + why);
}

void Tables::over(Table& table, const QString& why)
{
    note(table.name() + QStringLiteral(" over: ") + why);
    if (table.computer)
        table.computer->leave();
    const auto at = std::find_if(tables_.begin(), tables_.end(),
                                 [&table](const auto& each) { return each.get() == &table; });
    stop(std::move(table.server));
    // Its bot may be inside its own signal: it goes from the loop.
    if (Bot* bot = table.computer.release())
        bot->deleteLater();
    tables_.erase(at);
    warmUp();
}

// SIGTERM, and SIGKILL should it linger; the gateway does not wait for it.
void Tables::stop(std::unique_ptr<Server> server)
{
    QProcess* process = server->process;
    process->disconnect(this);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    process->terminate();
    QTimer::singleShot(Programs::StopMs, process, &QProcess::kill);
}

Tables::Table* Tables::find(int number)
{
    const auto at = std::find_if(tables_.begin(), tables_.end(),
                                 [number](const auto& table) { return table->number == number; });
    return at == tables_.end() ? nullptr : at->get();
}

Tables::Table* Tables::tableOf(const Server* server)
{
    const auto at = std::find_if(tables_.begin(), tables_.end(), [server](const auto& table) {
        return table->server.get() == server;
    });
    return at == tables_.end() ? nullptr : at->get();
}

// Within the rate in all and from that client's address; the addresses whose rate has come back
// whole are forgotten, so that what is kept is bounded by the rate in all.
bool Tables::allowMade(const QHostAddress& from)
{
    for (auto each = madeBy_.begin(); each != madeBy_.end();)
        each = each->isFull() ? madeBy_.erase(each) : std::next(each);
    const QHostAddress client = Client(from);
    auto bucket = madeBy_.find(client);
    if (bucket == madeBy_.end())
        bucket = madeBy_.insert(client, Bucket(settings_.madeByAddress));
    return bucket->take() && madeInAll_.take();
}

void Tables::note(const QString& what) const
{
    journal_.note(what);
}

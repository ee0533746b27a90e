// SPDX-License-Identifier: GPL-3.0-or-later
// A chat client for the relay benchmark. The sender sends 40-character lines as fast as the server
// takes them (a fixed number may be on their way at once) for a given time, then a closing line
// that holds the count; every client, the sender included, checks that each line came exactly once
// and in order, and reports the lines per second it received.
// Usage: bench_chatter PORT send SECONDS | bench_chatter PORT receive
#include "figures.h"
#include "joining.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace mdlChatter {

constexpr qsizetype LineLength = 40;
constexpr qint64 InFlight = 1'000;
constexpr int PatienceMs = 120'000;
const QString Prefix = QStringLiteral("bench:>");
const QString Closing = QStringLiteral("end");

Velmar::Player* Client = nullptr;
const char* Role = "receiver";
bool Sending = false;
double Seconds = 0;
qint64 Deadline = 0;
qint64 Sent = 0;
qint64 Echoed = 0;
qint64 FirstAt = 0;
qint64 LastAt = 0;
qint64 Received = 0;
qint64 Duplicated = 0;
qint64 OutOfOrder = 0;
qint64 Highest = -1;
std::vector<bool> Seen;

// "bench:>", ten digits, then filler up to the line length.
QString Line(const QString& tag, qint64 number)
{
    return (Prefix + tag + QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0')))
        .leftJustified(LineLength, u'x');
}

void SendLine(const QString& line)
{
    if (!Client->chat(line))
        mdlJoining::Fail("send");
}

void TopUp()
{
    if (!Sending)
        return;
    while (Sent - Echoed < InFlight) {
        if (mdlFigures::NowNs() >= Deadline) {
            Sending = false;
            SendLine(Line(Closing, Sent));
            return;
        }
        SendLine(Line({}, Sent++));
    }
}

void Report(qint64 total)
{
    const auto figure = [](const char* name, double value) {
        mdlFigures::Print((std::string(Role) + '_' + name).c_str(), value);
    };
    const double seconds = double(LastAt - FirstAt) / 1e9;
    figure("lines", double(Received));
    figure("lines_per_s", seconds > 0 ? double(Received) / seconds : 0);
    figure("lost", double(total - (Received - Duplicated)));
    figure("duplicated", double(Duplicated));
    figure("out_of_order", double(OutOfOrder));
    Client->leave();
    QCoreApplication::quit();
}

void Take(qint64 number)
{
    LastAt = mdlFigures::NowNs();
    if (Received++ == 0)
        FirstAt = LastAt;
    if (number >= qint64(Seen.size()))
        Seen.resize(size_t(number + 1) * 2);
    if (Seen[size_t(number)])
        ++Duplicated;
    Seen[size_t(number)] = true;
    if (number < Highest)
        ++OutOfOrder;
    Highest = std::max(Highest, number);
}

void ReceiveChat(const QString& line)
{
    if (!line.startsWith(Prefix))
        mdlJoining::Fail("a line that no chatter sent");
    const QStringView rest = QStringView(line).mid(Prefix.size());
    if (rest.startsWith(Closing))
        return Report(rest.mid(Closing.size(), 10).toLongLong());
    Take(rest.left(10).toLongLong());
    if (std::strcmp(Role, "sender") == 0) {
        ++Echoed;
        TopUp();
    }
}

void Joined()
{
    Deadline = mdlFigures::NowNs() + qint64(Seconds * 1e9);
    TopUp();
}

} // namespace mdlChatter

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        mdlJoining::Fail("usage: bench_chatter PORT send SECONDS | bench_chatter PORT receive");
    if (std::strcmp(argv[2], "send") == 0) {
        mdlChatter::Role = "sender";
        mdlChatter::Sending = true;
        mdlChatter::Seconds = std::atof(argc > 3 ? argv[3] : "5");
    }
    Velmar::Player player;
    mdlChatter::Client = &player;
    QObject::connect(&player, &Velmar::Player::chatReceived, mdlChatter::ReceiveChat);
    mdlJoining::Join(player, quint16(std::atoi(argv[1])), QString::fromLatin1(mdlChatter::Role));
    QObject::connect(&player, &Velmar::Player::joined, mdlChatter::Joined);
    QTimer::singleShot(mdlChatter::PatienceMs, [] { mdlJoining::Fail("the relay took too long"); });
    return app.exec();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The real Velmar_Bot against the real server on the game's port, with a player of the test's own.
#include "levels.h"
#include "named_case.h"
#include "player.h"
#include "programs.h"
#include "recorder.h"
#include "server_messages.h"
#include "server_process.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace Messages;

namespace {

// Runs the bot as a process of its own and judges it from outside, by its exit status, its
// standard error and what a server tells a second player. The option tests need the process alone.
// The AgainstTheBot tests start a server and join the watcher before the bot, and where whole
// games are played a Referee answers the boards. The solo tests let the bot start a server and a
// client itself, then follow those children by process id until they are gone.
const QString Bot = QStringLiteral(VELMAR_BOT_BINARY);

struct Ended
{
    int code = -1;
    QString errors;
};

// Runs the bot to its end, at most timeoutMs.
Ended RunBot(const QStringList& arguments, int timeoutMs = 20'000)
{
    QProcess bot;
    bot.start(Bot, arguments);
    EXPECT_TRUE(bot.waitForStarted());
    EXPECT_TRUE(WaitFor([&] { return bot.state() == QProcess::NotRunning; }, timeoutMs));
    // A crash leaves no meaningful exit code, so -1 stands for it and cannot pass for the 1 or 2
    // that the tests expect.
    return {bot.exitStatus() == QProcess::NormalExit ? bot.exitCode() : -1,
            QString::fromLocal8Bit(bot.readAllStandardError())};
}

struct OptionCase : Cases::Named
{
    QStringList arguments;
    const char* named; // in the first line
};

class Options : public ::testing::TestWithParam<OptionCase>
{};

TEST_P(Options, ABadOneIsNamedOnOneLineThenTheUsageAndExitStatusTwo)
{
    const Ended run = RunBot(GetParam().arguments);
    EXPECT_EQ(run.code, 2);
    // Qt may warn of the environment before it.
    const QString first =
        run.errors.mid(run.errors.indexOf(QStringLiteral("Velmar_Bot:"))).section(u'\n', 0, 0);
    // Of "warning\nVelmar_Bot: bad\nUsage: x" the line checked is "Velmar_Bot: bad", so an option
    // that only the usage text mentions does not count.
    EXPECT_TRUE(first.contains(QLatin1String(GetParam().named))) << qPrintable(run.errors);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Usage:"))) << qPrintable(run.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Bad, Options,
    ::testing::Values(
        OptionCase{{"Unknown"}, {QStringLiteral("--colour")}, "colour"},
        OptionCase{{"Level"}, {QStringLiteral("--level"), QStringLiteral("hard")}, "--level"},
        OptionCase{{"NegativeDelay"}, {QStringLiteral("--delay=-1")}, "--delay"},
        OptionCase{{"WordDelay"}, {QStringLiteral("--delay"), QStringLiteral("soon")}, "--delay"},
        OptionCase{{"MissingValue"}, {QStringLiteral("--name")}, "name"},
        OptionCase{{"EmptyHost"}, {QStringLiteral("--host=")}, "--host"},
        OptionCase{{"Positional"}, {QStringLiteral("extra")}, "extra"},
        OptionCase{
            {"SoloWithHost"}, {QStringLiteral("--solo"), QStringLiteral("--host=h")}, "--host"}),
    Cases::ByName);

// A plain TEST can share the fixture's name, because the parameterized cases are registered as
// Bad/Options.
TEST(Options, HelpAndVersionSayWhatTheyShouldAndExitZero)
{
    QProcess bot;
    bot.start(Bot, {QStringLiteral("--version")});
    ASSERT_TRUE(bot.waitForFinished());
    EXPECT_EQ(bot.exitCode(), 0);
    EXPECT_TRUE(bot.readAllStandardOutput().startsWith("Velmar_Bot "));
    bot.start(Bot, {QStringLiteral("--help")});
    ASSERT_TRUE(bot.waitForFinished());
    EXPECT_EQ(bot.exitCode(), 0);
    const QByteArray help = bot.readAllStandardOutput();
    for (const char* option : {"--host", "--name", "--level", "--delay", "--solo"})
        EXPECT_TRUE(help.contains(option)) << option;
}

TEST(NoServer, EndsWithALineAndAFailureStatus)
{
    // Without arguments the bot looks for a server at its defaults, so this holds only while none
    // is running there.
    const Ended run = RunBot({});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("cannot join"))) << qPrintable(run.errors);
}

// The server, the bot as a process, and the test's own player.
class AgainstTheBot : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    void TearDown() override
    {
        bot.kill();
        bot.waitForFinished();
    }

    void StartBot(const QStringList& arguments = {QStringLiteral("--delay"), QStringLiteral("0")})
    {
        // The bot's errors go straight to the test's own output, so they cannot be read back from
        // this QProcess.
        bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bot.start(Bot, arguments);
        ASSERT_TRUE(bot.waitForStarted());
    }

    void Join(Velmar::Player& player, const QString& name)
    {
        // The spy exists before the join, so a board that comes at once is not missed. Waiting for
        // that board also settles the order of joining: a player joined next comes after this one.
        QSignalSpy boards(&player, &Velmar::Player::boardChanged);
        ASSERT_TRUE(player.join(QStringLiteral("127.0.0.1"), Velmar::Port, name));
        ASSERT_TRUE(WaitFor([&] { return !boards.isEmpty(); }, 10'000)) << qPrintable(name);
    }

    // Members are destroyed in reverse order, so the watcher goes first and the server last.
    ServerProcess server{QStringLiteral(VELMAR_SERVER_BINARY)};
    QProcess bot;
    Velmar::Player watcher;
};

// Plays games to their end as chooser says, checking every board the bot's moves leave.
struct Referee
{
    Referee(Velmar::Player& player, std::function<int(const Board&)> choose)
        : me(player), chooser(std::move(choose))
    {
        Watch();
    }

    Velmar::Player& me;
    std::function<int(const Board&)> chooser;
    QStringList results;
    int botMoves = 0;
    // The board as of the last message or of our own last move, so that the next comparison shows
    // only what the bot did.
    Board last = EmptyBoard;

    void Watch()
    {
        QObject::connect(&me, &Velmar::Player::gameOver,
                         [this](const QString& r) { results << r; });
        QObject::connect(&me, &Velmar::Player::boardChanged, [this] { Check(); });
    }

    // A board that hands the turn to us after the bot moved: one cell more, the bot's symbol.
    void Check()
    {
        const Board& now = me.board();
        // An empty board starts a new game. Comparing it with the finished one would report every
        // cleared cell as a wrong change, so it only replaces last.
        if (now == EmptyBoard) {
            last = now;
            return MoveIfMine();
        }
        int changed = 0;
        for (size_t cell = 0; cell < now.size(); ++cell) {
            if (now[cell] == last[cell])
                continue;
            ++changed;
            EXPECT_EQ(last[cell], EmptyCell);
            // Symbols are 0 and 1, so 1 minus ours is the bot's. If we are 0 and hold cell 0, a
            // new board with 1 in cell 4 gives one change, from empty to 1.
            EXPECT_EQ(now[cell], quint8(1 - me.symbol()));
        }
        // A board that leaves the turn with the bot, such as the server's echo of our move, may
        // show no change; one that gives us the turn must show exactly one.
        if (me.myTurn()) {
            EXPECT_EQ(changed, 1);
            botMoves += changed;
        }
        last = now;
        MoveIfMine();
    }

    void MoveIfMine()
    {
        // The move waits for the event loop, so that the player is not called again from inside
        // its own signal. The turn may have passed by then and is asked for once more.
        if (me.myTurn())
            QTimer::singleShot(0, &me, [this] {
                if (me.myTurn() && me.move(chooser(me.board())))
                    last = me.board();
            });
    }
};

int FirstFree(const Board& board)
{
    // With cells 0 to 2 taken this gives 3. A full board gives its size, which is no cell, so the
    // caller must have a free one.
    return int(std::find(board.begin(), board.end(), EmptyCell) - board.begin());
}

TEST_F(AgainstTheBot, PlaysWholeGamesOpeningOrNotWithLegalBoardsOnly)
{
    Join(watcher, QStringLiteral("Ann"));
    Referee referee{watcher, FirstFree};
    StartBot();
    ASSERT_TRUE(WaitFor([&] { return referee.results.size() >= 4; }, 20'000))
        << referee.results.size();
    // Check tests a bot's move only where it sees one; this count shows that the games were not
    // passed without such checks.
    EXPECT_GT(referee.botMoves, 4);
    // Perfect never lets the first free cell win.
    for (const QString& result : referee.results)
        EXPECT_NE(result, QStringLiteral("Ann won the game!"));
}

TEST_F(AgainstTheBot, PerfectAgainstPerfectIsAlwaysATie)
{
    Join(watcher, QStringLiteral("Ann"));
    // The fixed seed makes the generator give the same sequence in each run. The chooser refers to
    // it, so it is declared before the referee.
    std::mt19937 random(3);
    Referee referee{watcher, [&](const Board& board) {
                        return Levels::ChooseMove(Levels::Level::Perfect, board, watcher.symbol(),
                                                  quint8(1 - watcher.symbol()), random);
                    }};
    StartBot();
    // Ties: each game is opened by the player who did not open the one before.
    ASSERT_TRUE(WaitFor([&] { return referee.results.size() >= 6; }, 20'000));
    for (const QString& result : referee.results)
        EXPECT_EQ(result, QStringLiteral("The game ended in a tie"));
}

TEST_F(AgainstTheBot, ARefusedJoinEndsIt)
{
    Velmar::Player bob;
    Join(watcher, QStringLiteral("Ann"));
    Join(bob, QStringLiteral("Bob"));
    StartBot();
    // The two places are taken, so the refusal comes from the server's process and needs no event
    // loop here while this call blocks.
    ASSERT_TRUE(bot.waitForFinished(15'000));
    EXPECT_EQ(bot.exitCode(), 1);
}

TEST_F(AgainstTheBot, AServerEndedMidGameEndsIt)
{
    Join(watcher, QStringLiteral("Ann"));
    StartBot({QStringLiteral("--delay"), QStringLiteral("60000")});
    // Nobody moves for Ann, so the game cannot reach its end before the server is killed.
    ASSERT_TRUE(WaitFor([&] { return watcher.roster().size() == 2; }, 10'000));
    server.Kill();
    ASSERT_TRUE(bot.waitForFinished(15'000));
    EXPECT_EQ(bot.exitCode(), 1);
}

TEST_F(AgainstTheBot, ARosterOfThreeEntriesEndsIt)
{
    Velmar::Player bob;
    Join(watcher, QStringLiteral("Ann"));
    Join(bob, QStringLiteral("Bob"));
    bob.leave();
    // The bot takes the place Bob left, as the third entry of the roster.
    for (int attempt = 0; attempt < 20; ++attempt) {
        StartBot();
        ASSERT_TRUE(bot.waitForFinished(15'000));
        // A bot that comes before the server has noticed Bob's leaving may be refused, and the
        // roster does not grow; the next attempt tries again.
        if (WaitFor([&] { return watcher.roster().size() >= 3; }, 2'000))
            break;
    }
    // Exit status 1 is also that of a refused join, so the roster has to show that the bot did get
    // in.
    EXPECT_EQ(watcher.roster().size(), 3);
    EXPECT_EQ(bot.exitCode(), 1);
}

TEST_F(AgainstTheBot, SigtermLeavesTheSessionAndExitsZero)
{
    Join(watcher, QStringLiteral("Ann"));
    StartBot();
    // The signal must find the bot in the session, not still starting or joining.
    ASSERT_TRUE(WaitFor([&] { return watcher.roster().size() == 2; }, 10'000));
    ASSERT_EQ(::kill(pid_t(bot.processId()), SIGTERM), 0);
    ASSERT_TRUE(bot.waitForFinished(10'000));
    // SIGTERM left to its default action would count as a crash exit, so this shows that the bot
    // handled it.
    EXPECT_EQ(bot.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bot.exitCode(), 0);
}

// The processes a process started and that still run.
QList<qint64> Children(qint64 pid)
{
    QList<qint64> children;
    // Linux keeps this list per thread; the id given twice picks the main thread. For a process
    // that is gone the file does not open and the list stays empty.
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : file.readAll().simplified().split(' ')) {
            // Splitting an empty text yields one empty entry, which would otherwise become child
            // 0.
            if (!child.isEmpty())
                children << child.toLongLong();
        }
    }
    return children;
}

bool Alive(qint64 pid)
{
    // Signal 0 is not delivered, it only tests whether the process can be signalled. An ended
    // process that nobody has reaped still counts as alive, so callers wait for the change.
    return ::kill(pid_t(pid), 0) == 0;
}

class Solo : public ::testing::Test
{
protected:
    void TearDown() override
    {
        solo.kill();
        solo.waitForFinished();
    }

    // Started, with its server and its client running beside it and the bot on the server.
    void Start()
    {
        // The server of an earlier test may still be letting go of the port.
        ASSERT_TRUE(Programs::AwaitPortFree(Velmar::Port));
        solo.setProcessChannelMode(QProcess::ForwardedChannels);
        solo.start(Bot, {QStringLiteral("--solo")});
        ASSERT_TRUE(solo.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return Children(solo.processId()).size() == 2; }, 15'000));
        // Kept now, because the list can no longer be read once the bot has ended.
        children = Children(solo.processId());
        Velmar::Player player;
        QSignalSpy rosters(&player, &Velmar::Player::rosterChanged);
        ASSERT_TRUE(player.join(QStringLiteral("127.0.0.1"), Velmar::Port, QStringLiteral("Ann")));
        ASSERT_TRUE(WaitFor([&] { return !rosters.isEmpty(); }, 10'000));
        // The computer joined first; the client behind its prompts has not.
        EXPECT_EQ(player.roster().constFirst().Name, QStringLiteral("Computer"));
    }

    void ExpectNothingLeft()
    {
        // The bot must end first; its children and the port then get a little longer, as they may
        // take a moment to go.
        ASSERT_TRUE(solo.waitForFinished(15'000));
        for (const qint64 child : children)
            EXPECT_TRUE(WaitFor([child] { return !Alive(child); }, 5'000)) << child;
        EXPECT_TRUE(WaitFor([] { return Programs::PortIsFree(Velmar::Port); }, 5'000));
    }

    QProcess solo;
    QList<qint64> children;
};

TEST_F(Solo, ClosingTheClientEndsTheBotAndItsServer)
{
    Start();
    // The client is whichever child is not the server on the port.
    for (const qint64 child : children) {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(child));
        ASSERT_TRUE(command.open(QIODevice::ReadOnly));
        // The arguments in cmdline are separated by NUL bytes, which the byte search passes over.
        // If no child matched, nothing would be killed and the wait for the bot's end would fail.
        if (command.readAll().contains("Velmar_Client"))
            ::kill(pid_t(child), SIGKILL); // as a crash would
    }
    ExpectNothingLeft();
}

TEST_F(Solo, SigtermEndsEverythingItStarted)
{
    Start();
    // Only the bot gets the signal, so ending the server and the client is left to it.
    ASSERT_EQ(::kill(pid_t(solo.processId()), SIGTERM), 0);
    ExpectNothingLeft();
    EXPECT_EQ(solo.exitCode(), 0);
}

TEST(SoloPortTaken, SaysSoAndStartsNothing)
{
    QTcpServer taken;
    // Listening fails while an earlier server still holds the port, so it is tried until it
    // succeeds.
    ASSERT_TRUE(WaitFor([&] { return taken.listen(QHostAddress::Any, Velmar::Port); }, 60'000));
    QProcess solo;
    solo.start(Bot, {QStringLiteral("--solo")});
    ASSERT_TRUE(solo.waitForFinished(10'000));
    EXPECT_EQ(solo.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(solo.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("port 4000"))) << qPrintable(errors);
    EXPECT_TRUE(Children(solo.processId()).isEmpty());
}

// Its own server, beside a copy of the bot, that starts and ends without listening, while
// another program takes the port meanwhile: the bot says that its server ended and never joins
// the other.
TEST(SoloServerEnds, SaysSoAndJoinsNoOtherServerOnThePort)
{
    ASSERT_TRUE(Programs::AwaitPortFree(Velmar::Port));
    const QTemporaryDir folder;
    const QString bot = folder.filePath(QStringLiteral("Velmar_Bot"));
    ASSERT_TRUE(QFile::copy(Bot, bot));
    // It ends once the other program has the port, as the file taken says.
    const QString taken = folder.filePath(QStringLiteral("taken"));
    QFile server(folder.filePath(QStringLiteral("Velmar_Server")));
    ASSERT_TRUE(server.open(QIODevice::WriteOnly));
    // The script loops until the file exists and then exits, without ever opening a port.
    server.write("#!/bin/sh\nuntil [ -e '" + QFile::encodeName(taken) +
                 "' ]; do sleep 0.05; done\n");
    // Closing writes out what is still buffered, so that the shell finds the whole script.
    server.close();
    // The shell opens the script itself, so it must be readable as well as executable.
    ASSERT_TRUE(server.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    QProcess solo;
    solo.start(bot, {QStringLiteral("--solo")});
    ASSERT_TRUE(solo.waitForStarted());
    // A running child shows that the bot is past its check of the port. Taken any earlier, the
    // port would bring the error of the test above instead.
    ASSERT_TRUE(WaitFor([&] { return Children(solo.processId()).size() == 1; }));

    QTcpServer foreign;
    ASSERT_TRUE(foreign.listen(QHostAddress::Any, Velmar::Port));
    // Opening for writing creates the file, and its mere existence is what releases the script;
    // the temporary closes it at once.
    ASSERT_TRUE(QFile(taken).open(QIODevice::WriteOnly));
    ASSERT_TRUE(solo.waitForFinished(10'000));
    EXPECT_EQ(solo.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(solo.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("The server ended before it took connections.")))
        << qPrintable(errors);
    // The bot has ended, so a connection it had made would already be queued here and no waiting
    // time is needed.
    EXPECT_FALSE(foreign.waitForNewConnection(0));
}

} // namespace

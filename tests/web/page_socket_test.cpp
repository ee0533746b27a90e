// SPDX-License-Identifier: GPL-3.0-or-later
// A page's WebSocket at its edges, spoken byte by byte: pings both ways, closes from either side,
// messages in fragments and in the head's own segment, and what makes the gateway fail it.
#include "gateway_fixture.h"
#include "mdlDirectPlay.h"
#include "named_case.h"
#include "raw_browser.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QtEndian>

#include <deque>

namespace {

using enum WebSocket::Opcode;

constexpr quint32 Mask = 0x5A17C0DE;

QByteArray CloseBody(quint16 code, const QByteArray& reason = {})
{
    QByteArray body(2, '\0');
    qToBigEndian(code, body.data());
    return body + reason;
}

// A close frame's code; 0 where it has none.
int CodeOf(const ServerFrame& frame)
{
    return frame.payload.size() < 2 ? 0 : qFromBigEndian<quint16>(frame.payload.constData());
}

int Count(const std::vector<ServerFrame>& frames, WebSocket::Opcode opcode)
{
    return int(std::count_if(frames.begin(), frames.end(), [opcode](const ServerFrame& frame) {
        return frame.opcode == opcode;
    }));
}

// Where the first frame of opcode whose payload holds what is, or -1.
int IndexOf(const std::vector<ServerFrame>& frames, WebSocket::Opcode opcode,
            const QByteArray& what = {})
{
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].opcode == opcode && frames[i].payload.contains(what))
            return int(i);
    }
    return -1;
}

// For a failure's message: each frame's opcode, and a close's code.
std::string Described(const std::vector<ServerFrame>& frames)
{
    std::string text;
    for (const ServerFrame& frame : frames) {
        text += ' ' + std::to_string(int(frame.opcode));
        if (frame.opcode == Close)
            text += '(' + std::to_string(CodeOf(frame)) + ')';
    }
    return text;
}

class PageSocket : public GatewayTest
{
protected:
    // No ping for a minute: a connection then ends only as the gateway decides on what it was
    // sent.
    void StartWithoutPings()
    {
        Gateway::Settings settings = Defaults();
        settings.browser.pingMs = 60'000;
        settings.browser.silenceMs = 120'000;
        Start(settings);
    }

    bool Noted(const std::string& line) const
    {
        return journal.str().find("Velmar_Web: " + line + "\n") != std::string::npos;
    }

    RawBrowser& Upgraded(const QByteArray& behind = {})
    {
        RawBrowser& page = raw.emplace_back();
        EXPECT_TRUE(page.upgrade(port, behind));
        return page;
    }

    // A page of the test's own that has joined with name, once its first board has come.
    RawBrowser& Seated(const QByteArray& name)
    {
        RawBrowser& page = Upgraded();
        page.send(TextFrame(R"({"name":")" + name + "\"}"));
        EXPECT_TRUE(WaitFor([&] { return IndexOf(page.frames(), Text, "\"board\"") >= 0; }));
        return page;
    }

    static QString TokenSaidTo(RawBrowser& page)
    {
        const int at = IndexOf(page.frames(), Text, "\"connected\"");
        if (at < 0)
            return {};
        for (const QJsonObject& message :
             PageMessages(QString::fromUtf8(page.frames()[size_t(at)].payload))) {
            if (message.contains(u"token"))
                return message.value(u"token").toString();
        }
        return {};
    }

    // Once its close has come, it says nothing more.
    static ::testing::AssertionResult EndsWithOneClose(RawBrowser& page)
    {
        const std::vector<ServerFrame>& frames = page.frames();
        if (Count(frames, Close) == 1 && frames.back().opcode == Close)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "frames:" << Described(frames);
    }

    std::deque<RawBrowser> raw;
};

// The gateway's pings come every pingMs, and a page that answers them, and says nothing else, is
// kept past the silence limit; one that does not answer is dropped once the limit has passed.
TEST_F(PageSocket, PingsAreAnsweredInKindAndAPageThatAnswersTheGatewaysIsKept)
{
    const Browser::Limits limits = Defaults().browser;
    QElapsedTimer since;
    since.start();
    RawBrowser& ann = Seated("Ann");
    ann.send(ClientFrame(Ping, "are you there?", true, -1, Mask));
    ASSERT_TRUE(WaitFor([&] { return IndexOf(ann.frames(), Pong) >= 0; }));
    EXPECT_EQ(ann.frames()[size_t(IndexOf(ann.frames(), Pong))].payload, "are you there?");

    QElapsedTimer muteSince;
    muteSince.start();
    RawBrowser& mute = Seated("Mute");
    size_t answered = 0;
    const auto answer = [&] {
        const std::vector<ServerFrame>& frames = ann.frames();
        for (; answered < frames.size(); ++answered) {
            if (frames[answered].opcode == Ping)
                ann.send(ClientFrame(Pong, frames[answered].payload, true, -1, Mask));
        }
    };
    ASSERT_TRUE(WaitFor([&] {
        answer();
        return mute.isClosed();
    }));
    EXPECT_GE(muteSince.elapsed(), limits.silenceMs);
    EXPECT_FALSE(WaitFor(
        [&] {
            answer();
            return ann.isClosed();
        },
        3 * limits.silenceMs));
    EXPECT_TRUE(Noted("\"Mute\" is away; the seat is held for 120 s"));
    EXPECT_FALSE(Noted("\"Ann\" is away; the seat is held for 120 s"));

    // Answered by the gateway's own timer, neither held back by the page's traffic nor sent on it:
    // what a coarse timer and a loaded machine allow either way.
    const int pings = Count(ann.frames(), Ping);
    const qint64 ticks = since.elapsed() / limits.pingMs;
    EXPECT_GE(pings, ticks / 4) << ticks;
    EXPECT_LE(pings, ticks * 10 / 9 + 2) << ticks;
    EXPECT_EQ(Count(ann.frames(), Close), 0);
}

// A page that closes is answered with its own code, after what was said to it already, and the
// connection ends there; its seat waits for it as for a page that dropped.
TEST_F(PageSocket, APagesCloseIsAnsweredWithItsCodeAfterWhatWasSaidAndItsSeatHeld)
{
    RawBrowser& ann = Seated("Ann");
    const QString token = TokenSaidTo(ann);
    ASSERT_FALSE(token.isEmpty());
    const int leaves = server.count(Event::DestroyPlayer);
    ann.send(ClientFrame(Close, CloseBody(1001, "going away"), true, -1, Mask));
    ASSERT_TRUE(WaitFor([&] { return ann.isClosed(); }));
    ASSERT_TRUE(EndsWithOneClose(ann));
    EXPECT_EQ(ann.frames().back().payload, CloseBody(1001));
    ASSERT_TRUE(WaitFor([&] { return Noted("\"Ann\" is away; the seat is held for 120 s"); }));

    // The answer to the resume waits for the end of the read that the close came in.
    RawBrowser& back = Upgraded(TextFrame(R"({"resume":")" + token.toLatin1() + "\"}") +
                                ClientFrame(Close, {}, true, -1, Mask));
    ASSERT_TRUE(WaitFor([&] { return back.isClosed(); }));
    ASSERT_TRUE(EndsWithOneClose(back));
    EXPECT_TRUE(back.frames().back().payload.isEmpty());
    EXPECT_EQ(IndexOf(back.frames(), Text, "\"resumed\""), int(back.frames().size()) - 2);
    EXPECT_TRUE(Return(token).has("resumed"));
    EXPECT_EQ(server.count(Event::DestroyPlayer), leaves);
}

struct EndCase : Cases::Named
{
    bool full;         // refused as the third, or come back with a token of no seat
    QByteArray answer; // what the page says to the gateway's close; nothing where empty
};

class Ends : public PageSocket, public ::testing::WithParamInterface<EndCase>
{};

// The gateway's last words and a normal closure. A page that answers the close, even with a frame
// that fails the connection, is let go at once: here no ping comes for a minute, so nothing else
// could end it. One that never answers goes at the next ping.
TEST_P(Ends, WithANormalClosureOnceThePageAnswersOrAtTheNextPing)
{
    if (!GetParam().answer.isEmpty())
        StartWithoutPings();
    if (GetParam().full) {
        Enter(QStringLiteral("Ann"));
        Enter(QStringLiteral("Bob"));
    }
    RawBrowser& page = Upgraded();
    page.send(TextFrame(GetParam().full ? R"({"name":"Carol"})"
                                        : R"({"resume":"0123456789abcdef0123456789abcdef"})"));
    ASSERT_TRUE(WaitFor([&] { return IndexOf(page.frames(), Close) >= 0; }));
    EXPECT_EQ(IndexOf(page.frames(), Text, GetParam().full ? "\"refused\"" : "\"noSeat\""),
              int(page.frames().size()) - 2);
    EXPECT_EQ(CodeOf(page.frames().back()), 1000);
    page.send(GetParam().answer);
    EXPECT_TRUE(WaitFor([&] { return page.isClosed(); }));
    EXPECT_TRUE(EndsWithOneClose(page));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Ends,
    ::testing::Values(
        EndCase{{"RefusedAndAnswers"}, true, ClientFrame(Close, CloseBody(1000), true, -1, Mask)},
        EndCase{{"RefusedAndSilent"}, true, {}},
        EndCase{{"NoSeatAndAnswers"}, false, ClientFrame(Close, CloseBody(1000), true, -1, Mask)},
        EndCase{{"NoSeatAndSilent"}, false, {}},
        EndCase{{"NoSeatAndAnswersUnmasked"}, false, CloseBody(1000).prepend("\x88\x02")},
        EndCase{{"RefusedAndAnswersWithACodeNoPeerSends"},
                true,
                ClientFrame(Close, CloseBody(1005), true, -1, Mask)}),
    Cases::ByName);

// A name in three fragments, cut across reads in the middle of its characters, with a ping
// between them: the ping is answered at once, and the fragments are one name.
TEST_F(PageSocket, AMessageInFragmentsCutAcrossReadsWithAPingBetweenIsOneCommand)
{
    const QByteArray name = "Zo\xC3\xAB \xF0\x9F\x98\x80";
    const QByteArray json = R"({"name":")" + name + "\"}";
    const qsizetype first = json.indexOf('\xC3') + 1;  // inside the ë
    const qsizetype second = json.indexOf('\xF0') + 2; // inside the emoji
    const QByteArray stream =
        ClientFrame(Text, json.first(first), false, -1, Mask) +
        ClientFrame(Ping, "between", true, -1, ~Mask) +
        ClientFrame(Continuation, json.sliced(first, second - first), false, -1, Mask + 1) +
        ClientFrame(Continuation, json.sliced(second), true, -1, Mask + 2);
    RawBrowser& page = Upgraded();
    constexpr qsizetype Piece = 5;
    for (qsizetype at = 0; at < stream.size(); at += Piece) {
        page.send(stream.mid(at, Piece));
        RunFor(2);
    }
    ASSERT_TRUE(WaitFor([&] { return IndexOf(page.frames(), Text, "\"board\"") >= 0; }));
    const int pong = IndexOf(page.frames(), Pong);
    ASSERT_GE(pong, 0);
    EXPECT_EQ(page.frames()[size_t(pong)].payload, "between");
    EXPECT_LT(pong, IndexOf(page.frames(), Text));
    EXPECT_TRUE(Noted(("\"" + name + "\" joined").toStdString())) << journal.str();
    // And it goes back to the page in the UTF-8 it came in.
    EXPECT_GE(IndexOf(page.frames(), Text, "\"name\":\"" + name + "\""), 0);
    EXPECT_TRUE(std::none_of(page.frames().begin(), page.frames().end(),
                             [](const ServerFrame& frame) { return frame.masked; }));
}

// What a browser sends right behind its head, in the very segment, is read as though it came
// next.
TEST_F(PageSocket, FramesThatCameWithTheHeadAreRead)
{
    RawBrowser& page =
        Upgraded(ClientFrame(Ping, "early", true, -1, Mask) + TextFrame(R"({"name":"Ann"})"));
    ASSERT_TRUE(WaitFor([&] { return IndexOf(page.frames(), Text, "\"board\"") >= 0; }));
    EXPECT_EQ(IndexOf(page.frames(), Pong, "early"), 0);
    EXPECT_TRUE(Noted("\"Ann\" joined"));
}

struct BreachCase : Cases::Named
{
    QByteArray bytes;
    int code; // the gateway's close
};

QByteArray WithFirstByte(QByteArray frame, quint8 first)
{
    frame[0] = char(first);
    return frame;
}

std::vector<BreachCase> BreachCases()
{
    const QByteArray chat = R"({"chat":"hi"})";
    const qint64 bound = Browser::MaxMessageBytes;
    const QByteArray half(bound / 2 + 1, 'x');
    return {
        {{"UnmaskedFrame"}, "\x81" + QByteArray(1, char(chat.size())) + chat, 1002},
        {{"ReservedBit"}, WithFirstByte(ClientFrame(Text, chat), 0xC1), 1002},
        {{"UnknownOpcode"}, ClientFrame(WebSocket::Opcode(0x3), "x"), 1002},
        {{"BinaryMessage"}, ClientFrame(Binary, "\x01"), 1002},
        {{"ContinuationOfNothing"}, ClientFrame(Continuation, chat), 1002},
        {{"FragmentedPing"}, ClientFrame(Ping, "x", false), 1002},
        {{"PingOverAControlFramesLength"}, ClientFrame(Ping, QByteArray(126, 'x')), 1002},
        {{"CloseOfOneByte"}, ClientFrame(Close, "\x03"), 1002},
        {{"NotACommand"}, TextFrame("{chat:hi"), 1002},
        {{"InvalidUtf8"}, TextFrame("{\"chat\":\"h\xC3(i\"}"), 1007},
        {{"EncodedSurrogate"}, TextFrame("{\"chat\":\"\xED\xA0\x80\"}"), 1007},
        {{"OverlongUtf8"}, TextFrame("{\"chat\":\"\xC0\xAF\"}"), 1007},
        {{"MessageOverTheBound"}, ClientFrame(Text, "{\"chat\":\"", true, bound + 1), 1009},
        {{"FragmentsOverTheBound"},
         ClientFrame(Text, half, false) + ClientFrame(Continuation, {}, true, bound / 2),
         1009},
        {{"CloseOfACodeNoPeerSends"}, ClientFrame(Close, CloseBody(1005)), 1002},
        {{"CloseOfAReasonNotUtf8"}, ClientFrame(Close, CloseBody(1000, "\xff")), 1007},
        // Refused before the message, or its frame, is whole: the rest never comes.
        {{"InvalidUtf8InAFragment"},
         ClientFrame(Text, "{\"chat\":\"a", false) +
             ClientFrame(Continuation, "\xed\xa0\x80", false),
         1007},
        {{"InvalidUtf8InAFrameNotYetWhole"},
         ClientFrame(Text, "{\"chat\":\"\xf4\x90", true, 100),
         1007},
    };
}

class Breaches : public PageSocket, public ::testing::WithParamInterface<BreachCase>
{};

// A seated page that breaks the protocol is told why in one close, and leaves with its seat: it
// broke, and is not waited for. The gateway closes the connection itself once its close is out
// (RFC 6455 §7.1.7), with no ping to come that could.
TEST_P(Breaches, CloseWithTheirCodeAndHoldNoSeat)
{
    StartWithoutPings();
    RawBrowser& ann = Seated("Ann");
    const int leaves = server.count(Event::DestroyPlayer);
    ann.send(GetParam().bytes);
    ASSERT_TRUE(WaitFor([&] { return ann.isClosed(); }));
    ASSERT_TRUE(EndsWithOneClose(ann));
    EXPECT_EQ(CodeOf(ann.frames().back()), GetParam().code);
    EXPECT_TRUE(server.waitFor(Event::DestroyPlayer, leaves + 1));
    EXPECT_TRUE(Noted("\"Ann\" left"));
    EXPECT_EQ(journal.str().find("is away"), std::string::npos) << journal.str();
}

INSTANTIATE_TEST_SUITE_P(Frames, Breaches, ::testing::ValuesIn(BreachCases()), Cases::ByName);

struct CodeCase : Cases::Named
{
    QByteArray close; // the page's
    int answer;       // the gateway's code, 0 for none
};

class CloseCodes : public PageSocket, public ::testing::WithParamInterface<CodeCase>
{};

// A page's close is answered with its own code where a peer may send it (RFC 6455 §7.4), else
// with 1002, and with 1007 where its reason is not UTF-8; then the gateway closes the connection.
TEST_P(CloseCodes, AreAnsweredAsAStrictPeerExpects)
{
    StartWithoutPings();
    RawBrowser& page = Upgraded();
    page.send(ClientFrame(Close, GetParam().close, true, -1, Mask));
    ASSERT_TRUE(WaitFor([&] { return page.isClosed(); }));
    ASSERT_TRUE(EndsWithOneClose(page));
    EXPECT_EQ(CodeOf(page.frames().back()), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CloseCodes,
    ::testing::Values(CodeCase{{"None"}, {}, 0}, CodeCase{{"Normal"}, CloseBody(1000, "bye"), 1000},
                      CodeCase{{"Unsupported"}, CloseBody(1003), 1003},
                      CodeCase{{"InvalidData"}, CloseBody(1007), 1007},
                      CodeCase{{"BadGateway"}, CloseBody(1014), 1014},
                      CodeCase{{"FirstOfLibraries"}, CloseBody(3000), 3000},
                      CodeCase{{"LastOfApplications"},
                               CloseBody(4999, "\xc3\xa7"
                                               "a va"),
                               4999},
                      CodeCase{{"Zero"}, CloseBody(0), 1002},
                      CodeCase{{"Under1000"}, CloseBody(999), 1002},
                      CodeCase{{"Reserved1004"}, CloseBody(1004), 1002},
                      CodeCase{{"NoStatus"}, CloseBody(1005), 1002},
                      CodeCase{{"Abnormal"}, CloseBody(1006), 1002},
                      CodeCase{{"TlsHandshake"}, CloseBody(1015), 1002},
                      CodeCase{{"Unassigned1016"}, CloseBody(1016), 1002},
                      CodeCase{{"Unassigned2999"}, CloseBody(2999), 1002},
                      CodeCase{{"Over4999"}, CloseBody(5000), 1002},
                      CodeCase{{"ReasonNotUtf8"}, CloseBody(1000, "\xce\xba\xed\xa0\x80"), 1007},
                      CodeCase{{"ReasonCutInsideACharacter"}, CloseBody(1000, "\xce"), 1007}),
    Cases::ByName);

// What was said before a page breaks goes out before its close, and nothing after it.
TEST_F(PageSocket, LinesSaidInTheReadThatBreaksGoOutBeforeTheClose)
{
    RawBrowser& ann = Seated("Ann");
    const QString token = TokenSaidTo(ann);
    ann.send(ClientFrame(Close, CloseBody(1001), true, -1, Mask));
    ASSERT_TRUE(WaitFor([&] { return Noted("\"Ann\" is away; the seat is held for 120 s"); }));
    RawBrowser& back = Upgraded(TextFrame(R"({"resume":")" + token.toLatin1() + "\"}") +
                                ClientFrame(Binary, "\x01", true, -1, Mask));
    ASSERT_TRUE(WaitFor([&] { return back.isClosed(); }));
    ASSERT_TRUE(EndsWithOneClose(back));
    EXPECT_EQ(CodeOf(back.frames().back()), 1002);
    EXPECT_EQ(IndexOf(back.frames(), Text, "\"resumed\""), int(back.frames().size()) - 2);
}

} // namespace

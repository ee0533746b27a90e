// SPDX-License-Identifier: GPL-3.0-or-later
#include "answer.h"
#include "invite.h"
#include "named_case.h"

#include <QHostInfo>

#include <gtest/gtest.h>

namespace {

using Status = Request::Head::Status;

// The names differ, from X-0 up, so that a head made of them can be refused for their number but
// not for a repeated field. The blank line is left to the caller. Fields(2) gives "X-0: x" and
// "X-1: x", each with its line end, 16 bytes in all.
QByteArray Fields(int count)
{
    QByteArray fields;
    for (int i = 0; i < count; ++i)
        fields += "X-" + QByteArray::number(i) + ": x\r\n";
    return fields;
}

// A head of exactly size bytes, blank line included.
QByteArray HeadOfSize(qsizetype size)
{
    // The start takes 19 bytes and the two line ends at the close take 4, so the value fills what
    // is left: a size of 100 gets 77 times x. A size below 23 has no room for the head.
    const QByteArray start = "GET / HTTP/1.1\r\nX: ";
    return start + QByteArray(size - start.size() - 4, 'x') + "\r\n\r\n";
}

// An aggregate with a base, so the first inner braces of a row fill Cases::Named and the rest fill
// the fields in their order.
struct HeadCase : Cases::Named
{
    QByteArray bytes;
    Status status;
    // Rows of any other status leave it at 0.
    qsizetype size = 0; // of a whole head
};

class Heads : public ::testing::TestWithParam<HeadCase>
{};

// The status is compared first, then the number of bytes the head takes up. That number is how a
// caller would find what follows the head, so it has to be 0 as long as there is no whole head.
TEST_P(Heads, AreReadToTheirEndOrRefusedAsSoonAsALineIsWrong)
{
    const Request::Head head = Request::Parse(GetParam().bytes);
    EXPECT_EQ(head.status, GetParam().status);
    EXPECT_EQ(head.size, head.status == Status::Whole ? GetParam().size : 0);
}

// 27 bytes: 14 for the request line, 7 for the Host field and three line ends of 2. The rows cut
// it, double it or put lines before it.
const QByteArray Get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";

// A size counts from the first byte given, so the 3 bytes of empty lines in front are included,
// while a body or a second request behind is not: the POST head is 17 + 19 + 2 = 38 bytes, without
// its "hello". The limits are tried from both sides: 64 fields pass and 65 do not, MaxHeadSize
// passes and one byte more does not. A wrong line is Bad even before the blank line has come, and
// 9000 bytes without a line end are TooLarge, not Incomplete. The NUL is put in by replace()
// because a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Requests, Heads,
    ::testing::Values(
        HeadCase{{"Whole"}, Get, Status::Whole, Get.size()},
        HeadCase{{"BareLineFeeds"}, "GET / HTTP/1.1\nHost: a\n\n", Status::Whole, 24},
        HeadCase{{"EmptyLinesBeforeTheRequestLine"}, "\r\n\n" + Get, Status::Whole, Get.size() + 3},
        HeadCase{{"NotYetWhole"}, Get.chopped(2), Status::Incomplete},
        HeadCase{{"PartOfTheRequestLine"}, "GET / HT", Status::Incomplete},
        HeadCase{{"Nothing"}, "", Status::Incomplete},
        HeadCase{{"Http10"}, "GET / HTTP/1.0\r\n\r\n", Status::Whole, 18},
        HeadCase{{"Http2"}, "GET / HTTP/2.0\r\n\r\n", Status::OtherVersion},
        HeadCase{{"Http09"}, "GET /\r\n\r\n", Status::Bad},
        HeadCase{{"LowerCaseVersion"}, "GET / http/1.1\r\n\r\n", Status::Bad},
        HeadCase{{"VersionOfThreeDigits"}, "GET / HTTP/1.10\r\n\r\n", Status::Bad},
        HeadCase{{"TwoSpaces"}, "GET  / HTTP/1.1\r\n\r\n", Status::Bad},
        HeadCase{{"SpaceInTheTarget"}, "GET /a b HTTP/1.1\r\n\r\n", Status::Bad},
        HeadCase{{"ControlInTheTarget"}, "GET /\x01 HTTP/1.1\r\n\r\n", Status::Bad},
        HeadCase{{"NoMethod"}, " / HTTP/1.1\r\n\r\n", Status::Bad},
        HeadCase{{"MethodThatIsNoToken"}, "GE/T / HTTP/1.1\r\n\r\n", Status::Bad},
        HeadCase{{"AWrongLineBeforeTheEnd"}, "GET / HTTP/1.1\r\nno colon\r\n", Status::Bad},
        HeadCase{{"CarriageReturnInALine"}, "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", Status::Bad},
        HeadCase{{"NulInAValue"},
                 QByteArray("GET / HTTP/1.1\r\nX: a?b\r\n\r\n").replace('?', '\0'),
                 Status::Bad},
        HeadCase{{"SpaceBeforeTheColon"}, "GET / HTTP/1.1\r\nHost : a\r\n\r\n", Status::Bad},
        HeadCase{{"FoldedLine"}, "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", Status::Bad},
        HeadCase{{"TwoHosts"}, "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", Status::Bad},
        HeadCase{{"TwoOrigins"}, "GET / HTTP/1.1\r\nOrigin: a\r\nOrigin: a\r\n\r\n", Status::Bad},
        HeadCase{{"TheMostFields"},
                 "GET / HTTP/1.1\r\n" + Fields(64) + "\r\n",
                 Status::Whole,
                 16 + Fields(64).size() + 2},
        HeadCase{{"FieldFlood"}, "GET / HTTP/1.1\r\n" + Fields(65) + "\r\n", Status::TooLarge},
        HeadCase{{"HeadThatNeverEnds"}, QByteArray(9000, 'x'), Status::TooLarge},
        HeadCase{
            {"LongestHead"}, HeadOfSize(Request::MaxHeadSize), Status::Whole, Request::MaxHeadSize},
        HeadCase{{"HeadOneByteTooLong"}, HeadOfSize(Request::MaxHeadSize + 1), Status::TooLarge},
        HeadCase{{"Pipelined"}, Get + Get, Status::Whole, Get.size()},
        HeadCase{{"Body"}, "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", Status::Whole, 38}),
    Cases::ByName);

TEST(Head, KeepsTheFieldsTheGatewayActsOn)
{
    // Field names are found in any case, and the blanks around a value go, but its letters stay as
    // sent: lowering the host is left to HostOf. Upgrade counts when websocket is one entry of the
    // list, here the second and in mixed case.
    const Request::Head head =
        Request::Parse("GET /play?x HTTP/1.1\r\nhost:  Example.org:4080 \r\nUpgrade: h2c, "
                       "WebSocket\r\nORIGIN: http://example.org:4080\r\nX: y\r\n\r\n");
    ASSERT_EQ(head.status, Status::Whole);
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.target, "/play?x");
    EXPECT_EQ(head.minorVersion, 1);
    EXPECT_EQ(head.host, QByteArray("Example.org:4080"));
    EXPECT_EQ(head.origin, QByteArray("http://example.org:4080"));
    EXPECT_TRUE(head.upgrade);

    // Another protocol in Upgrade does not set the flag, and fields that never came stay unset.
    // One of the lines ends in a bare line feed, so both line ends are mixed in one head.
    const Request::Head other = Request::Parse("GET / HTTP/1.1\r\nUpgrade: h2c\nX: y\r\n\r\n");
    EXPECT_FALSE(other.upgrade || other.host || other.origin);
}

struct HostCase : Cases::Named
{
    QByteArray field;
    // No value where the field names no host at all, which is something other than a host that is
    // not allowed.
    std::optional<QByteArray> host;
};

class HostFields : public ::testing::TestWithParam<HostCase>
{};

TEST_P(HostFields, GiveTheirHostPart)
{
    // The result is in lower case, without port and brackets, which is the form the AllowedCase
    // rows use.
    EXPECT_EQ(Request::HostOf(GetParam().field), GetParam().host);
}

// A port may be empty but not anything other than a number. An IPv6 address needs its brackets, as
// its own colons could not be told from the one before a port, and brackets may hold nothing but
// such an address.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostFields,
    ::testing::Values(HostCase{{"Name"}, "Velmar.example", "velmar.example"},
                      HostCase{{"NameAndPort"}, "velmar.example:4080", "velmar.example"},
                      HostCase{{"EmptyPort"}, "velmar.example:", "velmar.example"},
                      HostCase{{"IPv4AndPort"}, "127.0.0.1:4080", "127.0.0.1"},
                      HostCase{{"IPv6"}, "[::1]", "::1"},
                      HostCase{{"IPv6AndPort"}, "[::1]:4080", "::1"},
                      HostCase{{"Empty"}, "", std::nullopt},
                      HostCase{{"PortAlone"}, ":4080", std::nullopt},
                      HostCase{{"PortThatIsNoNumber"}, "a:80x", std::nullopt},
                      HostCase{{"IPv6WithoutBrackets"}, "::1", std::nullopt},
                      HostCase{{"UnclosedBracket"}, "[::1", std::nullopt},
                      HostCase{{"NameInBrackets"}, "[velmar.example]:80", std::nullopt},
                      HostCase{{"JunkAfterTheBracket"}, "[::1]x", std::nullopt}),
    Cases::ByName);

// This machine: two addresses of its own, and the proxy's name that the operator allowed.
AllowedHosts Machine()
{
    // The addresses come from a function given here and not from the machine that runs the tests,
    // so the rows hold on any network. The proxy's name has a capital on purpose: the rows ask for
    // it in lower case and must still find it.
    return AllowedHosts({QStringLiteral("Proxy.example")}, [] {
        return QList<QHostAddress>{QHostAddress::LocalHost, QHostAddress::LocalHostIPv6,
                                   QHostAddress(QStringLiteral("192.168.1.5"))};
    });
}

struct AllowedCase : Cases::Named
{
    QByteArray host;
    bool allowed;
};

class Allowed : public ::testing::TestWithParam<AllowedCase>
{};

TEST_P(Allowed, AreThisMachinesNamesAndAddressesAndTheGivenNames)
{
    // The host is asked for as HostOf gives it, so the IPv6 rows have no brackets and no row has a
    // port.
    EXPECT_EQ(Machine().allows(GetParam().host), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, Allowed,
    ::testing::Values(AllowedCase{{"Localhost"}, "localhost", true},
                      AllowedCase{{"LocalhostAsAnAbsoluteName"}, "localhost.", true},
                      AllowedCase{{"GivenName"}, "proxy.example", true},
                      AllowedCase{{"OwnIPv4"}, "127.0.0.1", true},
                      AllowedCase{{"OwnIPv6"}, "::1", true},
                      AllowedCase{{"OwnIPv4MappedIntoIPv6"}, "::ffff:127.0.0.1", true},
                      AllowedCase{{"OwnLanAddress"}, "192.168.1.5", true},
                      AllowedCase{{"AnotherAddress"}, "192.168.1.6", false},
                      AllowedCase{{"AnotherName"}, "evil.example", false},
                      AllowedCase{{"OwnNameInsideAnother"}, "localhost.evil.example", false},
                      AllowedCase{{"GivenNameAsASuffix"}, "evil.proxy.example", false}),
    Cases::ByName);

TEST(Hosts, LoopbackWithoutAskingForTheAddresses)
{
    const AllowedHosts none({}, [] { return QList<QHostAddress>(); });
    EXPECT_TRUE(none.allows("127.0.0.1"));
    EXPECT_TRUE(none.allows("127.0.0.2"));
    EXPECT_TRUE(none.allows("::1"));
    EXPECT_FALSE(none.allows("192.168.1.5"));
}

TEST(Hosts, TheHostNameWithAndWithoutDotLocal)
{
    // Lowered because hosts are asked for in lower case. The name is that of the machine running
    // the test; were it empty, the checks below would ask for nothing and for ".local".
    const QByteArray self = QHostInfo::localHostName().toLower().toUtf8();
    ASSERT_FALSE(self.isEmpty());
    EXPECT_TRUE(Machine().allows(self));
    EXPECT_TRUE(Machine().allows(self + ".local"));
}

struct AnswerCase : Cases::Named
{
    QByteArray head;
    const char* status; // the answer's status line, or nullptr where the WebSocket takes over
    // False for HEAD, whose answer has the same head as GET's but nothing behind it.
    bool withBody = true;
};

class Answers : public ::testing::TestWithParam<AnswerCase>
{};

// Content-Length as the answer says, and the body behind the blank line.
void ExpectWellFormed(const QByteArray& bytes, bool withBody)
{
    // A failed ASSERT leaves only this function; the calling test goes on.
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    const QByteArray head = bytes.left(end);
    const qsizetype at = head.indexOf("\r\nContent-Length: ");
    ASSERT_GT(at, 0);
    // 18 is the length of the searched text with its line end. The split also works when this is
    // the last field, where no carriage return follows because the head was cut before the blank
    // line. A value that is no number becomes 0 and fails the next check.
    const qsizetype length = head.mid(at + 18).split('\r').front().toLongLong();
    EXPECT_GT(length, 0);
    // The 4 is the blank line. For HEAD the length still has to be above 0, as it tells the size
    // of the page, while no byte of it may follow.
    EXPECT_EQ(bytes.size() - end - 4, withBody ? length : 0);
    EXPECT_TRUE(head.contains("\r\nConnection: close"));
    EXPECT_TRUE(head.contains("\r\nContent-Security-Policy: default-src 'none';"));
}

// Each row goes through Parse and Answer together, so a refusal may come from either: a malformed
// head gets its 400 by the status that Parse gave it.
TEST_P(Answers, SayWhyInTheirStatus)
{
    const AnswerCase& row = GetParam();
    const Request::Head head = Request::Parse(row.head);
    // An unfinished head is not to be answered yet, so a row that lacks its blank line by mistake
    // stops here.
    ASSERT_NE(head.status, Status::Incomplete);
    const Reply reply = Answer(head, Machine());
    // The 101 is compared byte for byte and returns early, since it has no Content-Length or body
    // for ExpectWellFormed to check.
    if (!row.status) {
        EXPECT_TRUE(reply.upgrade);
        // RFC 6455 §1.3's own key and answer.
        EXPECT_EQ(reply.bytes, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
        return;
    }
    EXPECT_FALSE(reply.upgrade);
    EXPECT_EQ(reply.bytes.left(reply.bytes.indexOf('\r')), QByteArray(row.status));
    ExpectWellFormed(reply.bytes, row.withBody);
}

// The default host is a loopback address that Machine() allows, so a row that gives only a target
// is decided by that target.
QByteArray GetOf(const QByteArray& target, const QByteArray& host = "127.0.0.1:4080")
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// An empty origin leaves the field out, which differs from the "null" that a browser sends for an
// opaque origin.
QByteArray Handshake(const QByteArray& origin, const QByteArray& host = "127.0.0.1:4080",
                     const QByteArray& target = "/play", const QByteArray& end = "\r\n")
{
    QByteArray head =
        "GET " + target + " HTTP/1.1\r\nHost: " + host +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.isEmpty())
        head += "Origin: " + origin + "\r\n";
    head += "\r\n";
    // Done last, so that it changes every line end, the blank line's too. Rows that replace text
    // in the result afterwards rely on the default line ends or on the exact spelling of the
    // fields above.
    return head.replace("\r\n", end);
}

// As a TLS proxy in front passes it on.
QByteArray Behind(QByteArray handshake)
{
    // The blank line occurs once, at the end of the handshake, so exactly one field is added, as
    // the last. A handshake made with bare line feeds would come back unchanged.
    return handshake.replace("\r\n\r\n", "\r\nX-Forwarded-Proto: https\r\n\r\n");
}

// Targets match as written: no decoding, no other case, no query. A missing Host is a 400 in
// HTTP/1.1 but passes in 1.0, where only the invite is a 404, having no address to show. The Host
// comes before the Origin: a foreign name is a 421 even when both agree. The Origin must then
// match in scheme, host and port, so port 8000 against 4080 is a 403, and https needs the proxy's
// word for it. Cutting "==" off the key leaves 22 characters, no longer the padded form of 16
// bytes, hence a 400, while a wrong or missing version is a 426.
INSTANTIATE_TEST_SUITE_P(
    Requests, Answers,
    ::testing::Values(
        AnswerCase{{"Page"}, GetOf("/"), "HTTP/1.1 200 OK"},
        AnswerCase{{"Script"}, GetOf("/app.js"), "HTTP/1.1 200 OK"},
        AnswerCase{{"Style"}, GetOf("/style.css"), "HTTP/1.1 200 OK"},
        AnswerCase{{"Icon"}, GetOf("/icon.svg"), "HTTP/1.1 200 OK"},
        AnswerCase{{"Invite"}, GetOf("/invite.svg"), "HTTP/1.1 200 OK"},
        AnswerCase{{"InviteInHttp10WithoutAHost"},
                   "GET /invite.svg HTTP/1.0\r\n\r\n",
                   "HTTP/1.1 404 Not Found"},
        AnswerCase{{"InviteByARebindingName"},
                   GetOf("/invite.svg", "evil.example"),
                   "HTTP/1.1 421 Misdirected Request"},
        AnswerCase{{"PageWithoutItsBody"},
                   "HEAD / HTTP/1.1\r\nHost: localhost\r\n\r\n",
                   "HTTP/1.1 200 OK",
                   false},
        AnswerCase{
            {"PageByBareLineFeeds"}, "GET / HTTP/1.1\nHost: localhost:4080\n\n", "HTTP/1.1 200 OK"},
        AnswerCase{{"PageInHttp10WithoutAHost"}, "GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        AnswerCase{{"PageInHttp10ByAnotherHost"},
                   "GET / HTTP/1.0\r\nHost: evil.example\r\n\r\n",
                   "HTTP/1.1 421 Misdirected Request"},
        AnswerCase{{"PageByTheProxysName"}, GetOf("/", "proxy.example"), "HTTP/1.1 200 OK"},
        AnswerCase{{"PageByIPv6"}, GetOf("/", "[::1]:4080"), "HTTP/1.1 200 OK"},
        AnswerCase{{"PageByARebindingName"},
                   GetOf("/", "evil.example:4080"),
                   "HTTP/1.1 421 Misdirected Request"},
        AnswerCase{{"PageWithoutAHost"}, "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        AnswerCase{{"PageByAHostThatIsNone"}, GetOf("/", "a:b:c"), "HTTP/1.1 400 Bad Request"},
        AnswerCase{{"Parent"}, GetOf("/../../etc/passwd"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"EncodedParent"}, GetOf("/%2e%2e/%2e%2e/etc/passwd"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"DoubleSlash"}, GetOf("//etc/passwd"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"Backslash"}, GetOf("/..\\..\\etc\\passwd"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"FileByItsName"}, GetOf("/index.html"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"Resource"}, GetOf(":/page/app.js"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"AbsoluteTarget"}, GetOf("http://127.0.0.1:4080/"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"OtherCase"}, GetOf("/APP.JS"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"Query"}, GetOf("/app.js?v=2"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"WebSocketsPathWithoutUpgrade"}, GetOf("/play"), "HTTP/1.1 404 Not Found"},
        AnswerCase{{"Post"},
                   "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1\r\n\r\nx",
                   "HTTP/1.1 405 Method Not Allowed"},
        AnswerCase{{"OptionsOfAll"},
                   "OPTIONS * HTTP/1.1\r\nHost: localhost\r\n\r\n",
                   "HTTP/1.1 405 Method Not Allowed"},
        AnswerCase{{"TlsHello"}, "\x16\x03\x01\x02\x01\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        AnswerCase{{"FieldFlood"},
                   "GET / HTTP/1.1\r\n" + Fields(65) + "\r\n",
                   "HTTP/1.1 431 Request Header Fields Too Large"},
        AnswerCase{{"Http2"}, "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        AnswerCase{{"WebSocket"}, Handshake("http://127.0.0.1:4080"), nullptr},
        AnswerCase{{"WebSocketInOtherCase"},
                   Handshake("HTTP://LOCALHOST:4080", "localhost:4080"),
                   nullptr},
        AnswerCase{{"WebSocketBehindATlsProxy"},
                   Behind(Handshake("https://proxy.example", "proxy.example")),
                   nullptr},
        AnswerCase{{"WebSocketOfHttpsNotBehindATlsProxy"},
                   Handshake("https://proxy.example", "proxy.example"),
                   "HTTP/1.1 403 Forbidden"},
        AnswerCase{{"WebSocketOfHttpBehindATlsProxy"},
                   Behind(Handshake("http://proxy.example", "proxy.example")),
                   "HTTP/1.1 403 Forbidden"},
        AnswerCase{{"WebSocketBehindAPlainProxy"},
                   Handshake("http://proxy.example", "proxy.example")
                       .replace("\r\n\r\n", "\r\nX-Forwarded-Proto: http\r\n\r\n"),
                   nullptr},
        AnswerCase{{"WebSocketFromAForeignOrigin"},
                   Handshake("http://elsewhere.example"),
                   "HTTP/1.1 403 Forbidden"},
        AnswerCase{{"WebSocketFromAnotherPortHere"},
                   Handshake("http://127.0.0.1:8000"),
                   "HTTP/1.1 403 Forbidden"},
        AnswerCase{{"WebSocketFromAnotherAllowedHost"},
                   Handshake("https://proxy.example", "localhost:4080"),
                   "HTTP/1.1 403 Forbidden"},
        AnswerCase{{"WebSocketWithoutAnOrigin"}, Handshake(""), "HTTP/1.1 403 Forbidden"},
        AnswerCase{{"WebSocketFromNoOrigin"}, Handshake("null"), "HTTP/1.1 403 Forbidden"},
        AnswerCase{{"WebSocketByARebindingName"},
                   Handshake("http://evil.example:4080", "evil.example:4080"),
                   "HTTP/1.1 421 Misdirected Request"},
        AnswerCase{{"WebSocketElsewhere"},
                   Handshake("http://127.0.0.1:4080", "127.0.0.1:4080", "/x"),
                   "HTTP/1.1 404 Not Found"},
        AnswerCase{{"WebSocketByBareLineFeeds"},
                   Handshake("http://127.0.0.1:4080", "127.0.0.1:4080", "/play", "\n"),
                   nullptr},
        AnswerCase{{"WebSocketOfAnotherVersion"},
                   Handshake("http://127.0.0.1:4080").replace("Version: 13", "Version: 8"),
                   "HTTP/1.1 426 Upgrade Required"},
        AnswerCase{{"WebSocketWithoutAVersion"},
                   Handshake("http://127.0.0.1:4080").replace("Sec-WebSocket-Version", "X"),
                   "HTTP/1.1 426 Upgrade Required"},
        AnswerCase{{"WebSocketWithoutAKey"},
                   Handshake("http://127.0.0.1:4080").replace("Sec-WebSocket-Key", "X"),
                   "HTTP/1.1 400 Bad Request"},
        AnswerCase{{"WebSocketWithAKeyThatIsNone"},
                   Handshake("http://127.0.0.1:4080").replace("ZQ==", "ZQ"),
                   "HTTP/1.1 400 Bad Request"},
        AnswerCase{{"WebSocketWithTwoKeys"},
                   Handshake("http://127.0.0.1:4080")
                       .replace("Sec-WebSocket-Key", "Sec-WebSocket-Key: a\r\nSec-WebSocket-Key"),
                   "HTTP/1.1 400 Bad Request"},
        AnswerCase{
            {"WebSocketWithoutConnectionUpgrade"},
            Handshake("http://127.0.0.1:4080").replace("Connection: Upgrade", "Connection: x"),
            "HTTP/1.1 400 Bad Request"}),
    Cases::ByName);

// The invite is a code of the address the page was asked for by: its Host, once allowed, and
// https where the proxy in front says the page came over TLS.
TEST(Invite, IsOfTheAddressThePageWasAskedFor)
{
    // Everything behind the blank line of the answer, so that the picture can be compared without
    // its head.
    const auto body = [](const QByteArray& head) {
        const QByteArray bytes = Answer(Request::Parse(head), Machine()).bytes;
        return bytes.mid(bytes.indexOf("\r\n\r\n") + 4);
    };
    // The host is lowered and its port kept, and without a word from a proxy the scheme is http.
    // Invite::Svg draws the expected picture too, so this checks which address is encoded, not how
    // it is drawn.
    EXPECT_EQ(body(GetOf("/invite.svg", "Proxy.Example:8443")),
              Invite::Svg("http://proxy.example:8443/"));
    // Forwarded as https and without a port in Host, the address has none either.
    EXPECT_EQ(body("GET /invite.svg HTTP/1.1\r\nHost: proxy.example\r\n"
                   "X-Forwarded-Proto: https\r\n\r\n"),
              Invite::Svg("https://proxy.example/"));
    // The type is checked apart, as the comparisons above drop the head.
    EXPECT_TRUE(Answer(Request::Parse(GetOf("/invite.svg")), Machine())
                    .bytes.contains("\r\nContent-Type: image/svg+xml\r\n"));
}

} // namespace

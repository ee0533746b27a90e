// SPDX-License-Identifier: GPL-3.0-or-later
// A seat's token is a secret read back exactly, and nothing else takes a seat.
#include "named_case.h"
#include "seat_fixture.h"
#include "token.h"

#include <gtest/gtest.h>

namespace {

TEST(Token, IsRandomAndReadBackExactly)
{
    const Token one = Token::Make();
    const Token two = Token::Make();
    EXPECT_NE(one.text(), two.text());
    EXPECT_EQ(one.text().size(), 32);
    const std::optional<Token> read = Token::FromText(one.text());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->matches(one));
    EXPECT_FALSE(read->matches(two));
    EXPECT_TRUE(Token::FromText(one.text().toUpper())->matches(one));
}

struct ForeignCase : Cases::Named
{
    const char* token;
};

class ForeignTokens : public SeatTest, public ::testing::WithParamInterface<ForeignCase>
{};

// Each gets the lost line to show and is let go; the seat that is held goes on waiting.
TEST_P(ForeignTokens, HoldNoSeat)
{
    EnterBoth();
    ann->socket->abort();
    ASSERT_TRUE(WaitFor([&] { return Noted("\"Ann\" is away; the seat is held for 120 s"); }));
    Page& stranger = Return(QString::fromLatin1(GetParam().token));
    EXPECT_TRUE(stranger.with("noSeat")
                    .value(QStringLiteral("noSeat"))
                    .toString()
                    .startsWith(u"*** Connection with server lost."));
    EXPECT_TRUE(WaitFor([&] { return stranger.closed; }));
    EXPECT_FALSE(stranger.has("resumed"));
    EXPECT_TRUE(Noted("a page came back to a seat that is no more, or never was"));
    EXPECT_TRUE(Return(TokenOf(*ann)).has("resumed"));
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ForeignTokens,
    ::testing::Values(ForeignCase{{"Foreign"}, "0123456789abcdef0123456789abcdef"},
                      ForeignCase{{"TooShort"}, "0123456789abcdef0123456789abcde"},
                      ForeignCase{{"TooLong"}, "0123456789abcdef0123456789abcdef0"},
                      ForeignCase{{"NotHexadecimal"}, "0123456789abcdef0123456789abcdeg"},
                      ForeignCase{{"Empty"}, ""}),
    Cases::ByName);

} // namespace

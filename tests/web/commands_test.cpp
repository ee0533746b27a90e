// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"
#include "named_case.h"

#include <gtest/gtest.h>

namespace {

struct RefusedCase : Cases::Named
{
    const char* json;
};

class Refused : public ::testing::TestWithParam<RefusedCase>
{};

TEST_P(Refused, IsNoCommandAtAll)
{
    EXPECT_FALSE(Commands::Decode(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(Messages, Refused,
                         ::testing::Values(RefusedCase{{"NotJson"}, "{move:4"},
                                           RefusedCase{{"Array"}, "[4]"},
                                           RefusedCase{{"TwoKeys"}, R"({"move":4,"chat":"x"})"},
                                           RefusedCase{{"Empty"}, "{}"},
                                           RefusedCase{{"UnknownKey"}, R"({"jump":1})"},
                                           RefusedCase{{"CellTooHigh"}, R"({"move":9})"},
                                           RefusedCase{{"CellNegative"}, R"({"move":-1})"},
                                           RefusedCase{{"CellFraction"}, R"({"move":4.5})"},
                                           RefusedCase{{"CellAsText"}, R"({"move":"4"})"},
                                           RefusedCase{{"ChatNotText"}, R"({"chat":7})"},
                                           RefusedCase{{"NameNotText"}, R"({"name":null})"}),
                         Cases::ByName);

TEST(Commands, DecodesEachKind)
{
    const auto join = Commands::Decode(R"({"name":"Zoë <b>"})");
    ASSERT_TRUE(join && std::holds_alternative<Commands::Join>(*join));
    EXPECT_EQ(std::get<Commands::Join>(*join).name, QStringLiteral("Zoë <b>"));
    const auto move = Commands::Decode(R"({"move":8})");
    ASSERT_TRUE(move && std::holds_alternative<Commands::Move>(*move));
    EXPECT_EQ(std::get<Commands::Move>(*move).cell, 8);
    const auto chat = Commands::Decode(R"({"chat":""})");
    ASSERT_TRUE(chat && std::holds_alternative<Commands::Chat>(*chat));
}

TEST(Commands, EncodeWhatThePageReads)
{
    Board board;
    board.fill(EmptyCell);
    board[4] = 1;
    EXPECT_EQ(Commands::BoardState(board, true),
              R"({"board":[null,null,null,null,1,null,null,null,null],"yourTurn":true})");
    EXPECT_EQ(
        Commands::Players({{QStringLiteral("Ann"), 7, 0}, {QStringLiteral("Bob"), 9, 1}}, 9),
        R"({"players":[{"name":"Ann","symbol":0,"you":false},{"name":"Bob","symbol":1,"you":true}]})");
    EXPECT_EQ(Commands::ChatLine(QStringLiteral("Ann:>\"hi\"")), R"({"chat":"Ann:>\"hi\""})");
}

} // namespace

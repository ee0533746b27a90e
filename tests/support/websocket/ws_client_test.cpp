// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' and the benchmarks' client side of a WebSocket, held to RFC 6455's own examples.
#include "ws_client.h"

#include <gtest/gtest.h>

namespace {

using WsClient::Opcode;

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (const int byte : bytes)
        out += char(byte);
    return out;
}

// §1.3: the server's answer to the sample nonce.
TEST(WsClient, AnswersTheSampleNonceAsTheRfcDoes)
{
    EXPECT_EQ(WsClient::AcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsClient, AcceptsOnlyASwitchThatAnswersItsOwnKey)
{
    const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
    const QByteArray head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Accept: ";
    EXPECT_TRUE(WsClient::Accepts(head + "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", key));
    EXPECT_TRUE(
        WsClient::Accepts(QByteArray(head).replace("Sec-WebSocket-Accept", "sec-websocket-accept") +
                              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n",
                          key));
    EXPECT_FALSE(WsClient::Accepts(head + "s3pPLMBiTxaQ9kYGzzhZRbK+xOo", key));
    EXPECT_FALSE(WsClient::Accepts(head + "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", WsClient::NewKey()));
    EXPECT_FALSE(WsClient::Accepts(QByteArray(head).replace("101 Switching Protocols", "200 OK") +
                                       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
                                   key));
}

TEST(WsClient, MakesKeysOfSixteenBytes)
{
    EXPECT_EQ(QByteArray::fromBase64(WsClient::NewKey()).size(), 16);
    EXPECT_NE(WsClient::NewKey(), WsClient::NewKey());
}

// §5.7: a masked "Hello" from a client.
TEST(WsClient, MasksAsTheRfcDoes)
{
    EXPECT_EQ(WsClient::Frame(Opcode::Text, "Hello", true, 0x37FA213D),
              Bytes({0x81, 0x85, 0x37, 0xFA, 0x21, 0x3D, 0x7F, 0x9F, 0x4D, 0x51, 0x58}));
    EXPECT_EQ(WsClient::Frame(Opcode::Text, "Hel", false, 0).first(6),
              Bytes({0x01, 0x83, 0, 0, 0, 0}));
}

// §5.7: 256 bytes and 64 KiB in a single unmasked binary frame.
TEST(WsClient, WritesEachLengthInItsField)
{
    EXPECT_EQ(WsClient::Frame(Opcode::Binary, QByteArray(256, 'x')).first(4),
              Bytes({0x82, 0xFE, 0x01, 0x00}));
    EXPECT_EQ(WsClient::Frame(Opcode::Binary, QByteArray(65536, 'x')).first(10),
              Bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(WsClient::Frame(Opcode::Binary, "ab", true, 0, 70000).first(10),
              Bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0x11, 0x70}));
}

// §5.7: an unmasked "Hello" from a server, whole, in fragments and cut short.
TEST(WsClient, CutsTheServersFramesAsTheRfcDoes)
{
    // The payload points into what came, so that stays.
    const QByteArray came = Bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o', 0x89});
    const auto hello = WsClient::NextFrame(came);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->final);
    EXPECT_FALSE(hello->masked);
    EXPECT_EQ(hello->opcode, Opcode::Text);
    EXPECT_EQ(hello->payload, "Hello");
    EXPECT_EQ(hello->size, 7);

    const QByteArray fragment = Bytes({0x01, 0x03, 'H', 'e', 'l'});
    const auto first = WsClient::NextFrame(fragment);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->final);
    EXPECT_EQ(first->payload, "Hel");

    EXPECT_FALSE(WsClient::NextFrame(Bytes({0x81})));
    EXPECT_FALSE(WsClient::NextFrame(Bytes({0x81, 0x05, 'H', 'e', 'l', 'l'})));
    EXPECT_FALSE(WsClient::NextFrame(Bytes({0x82, 0x7E, 0x01})));
    EXPECT_FALSE(WsClient::NextFrame(
        Bytes({0x82, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x'})));
    const QByteArray long16 = Bytes({0x82, 0x7E, 0x01, 0x00}) + QByteArray(256, 'y');
    const auto big = WsClient::NextFrame(long16);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->payload.size(), 256);
}

TEST(WsClient, KeepsAMaskedFrameAsItCame)
{
    const QByteArray masked = WsClient::Frame(Opcode::Text, "Hello", true, 0x37FA213D);
    const auto frame = WsClient::NextFrame(masked);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->masked);
    EXPECT_EQ(frame->payload, masked.sliced(6));
    EXPECT_EQ(frame->size, masked.size());
}

} // namespace

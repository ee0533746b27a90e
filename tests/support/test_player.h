// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player.h"

// A headless player that may also send any message at all and hears every message as it arrived:
// what the soak and the tests need of a player and no program does.
class TestPlayer : public Velmar::Player
{
    Q_OBJECT

public:
    using Velmar::Player::Player;
    using Velmar::Player::send;

signals:
    // Every message as it arrived, before the player read it.
    void received(const QByteArray& message);

private:
    void arrived(QByteArrayView message) override { emit received(message.toByteArray()); }
};

// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the gateway's decoder whatever a browser might send: it must never crash, and what it
// takes must be a command the gateway can act on as it stands.
#include "commands.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Commands::Command> command = Commands::Decode(json);
    if (const auto* move = command ? std::get_if<Commands::Move>(&*command) : nullptr) {
        if (move->cell < 0 || move->cell > 8)
            std::abort();
    }
    return 0;
}

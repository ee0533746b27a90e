// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the gateway's decoder whatever a browser might send: it must never crash, what it takes
// must be a command the gateway can act on as it stands, and Qt's own JSON reader must read the
// very same thing from it.
#include "commands.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace {

// The object that the command was read from.
QJsonObject Object(const Commands::Command& command)
{
    if (const auto* join = std::get_if<Commands::Join>(&command)) {
        QJsonObject object{{QStringLiteral("name"), join->name}};
        if (join->table)
            object.insert(QStringLiteral("table"), *join->table);
        if (join->computer)
            object.insert(QStringLiteral("computer"), *join->computer);
        return object;
    }
    if (const auto* resume = std::get_if<Commands::Resume>(&command))
        return {{QStringLiteral("resume"), resume->token}};
    if (const auto* move = std::get_if<Commands::Move>(&command)) {
        if (move->cell < 0 || move->cell > 8)
            std::abort();
        return {{QStringLiteral("move"), move->cell}};
    }
    return {{QStringLiteral("chat"), std::get<Commands::Chat>(command).text}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Commands::Command> command = Commands::Decode(text);
    if (!command)
        return 0;
    if (QJsonDocument::fromJson(text).object() != Object(*command))
        std::abort();
    return 0;
}

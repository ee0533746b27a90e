// SPDX-License-Identifier: GPL-3.0-or-later
#include "soak_player.h"

#include "constants.h"
#include "server_messages.h"

#include <iostream>

const std::array<QString, 2> SoakPlayer::Names{QStringLiteral("Ann"), QStringLiteral("Bob")};

namespace {

// Enough to see what went wrong without drowning in it.
constexpr qint64 MismatchesShown = 10;

std::string Hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

} // namespace

SoakPlayer::SoakPlayer(int index, quint32 seed, int games)
    : index_(index), seed_(seed), target_(games)
{
    ExpectJoins();
    QObject::connect(&player_, &Velmar::Player::joined, [this] { joined_ = true; });
    QObject::connect(&player_, &Velmar::Player::ended, [this](Session::Result result) {
        failure_ = Names[size_t(index_)] +
                   (joined_ ? QStringLiteral(" lost the session: ")
                            : QStringLiteral(" was not let in: ")) +
                   Session::ErrorText(result);
    });
    QObject::connect(&player_, &TestPlayer::received, [this](const QByteArray& data) {
        ++messages_;
        Check(data);
        Play();
    });
}

// Each join sends everyone the grown list, then an empty board for the first to join, whose turn
// it still is.
void SoakPlayer::ExpectJoins()
{
    if (index_ == 0)
        expected_.push_back({{}, {Names[0]}});
    expected_.push_back(
        {{}, index_ == 0 ? std::vector{Names[1]} : std::vector{Names[0], Names[1]}});
}

void SoakPlayer::Join()
{
    if (!player_.join(QStringLiteral("127.0.0.1"), Velmar::Port, Names[size_t(index_)]))
        failure_ = QStringLiteral("%1 could not start to join").arg(Names[size_t(index_)]);
}

void SoakPlayer::Check(const QByteArray& got)
{
    if (expected_.empty())
        return Mismatch(QStringLiteral("nothing"), {}, got);
    const Expected next = expected_.front();
    expected_.pop_front();
    if (next.joiners.empty()) {
        if (got != next.bytes)
            Mismatch(QStringLiteral("the next message"), next.bytes, got);
        return;
    }
    if (GrowsRoster(next.joiners, got))
        expected_.push_front({BoardMessage(EmptyBoard, roster_.front().PlayerId), {}});
}

// The list must hold the entries known so far unchanged, then one for each joiner with the next
// symbol, its name and a new id that is not 0; this player's own entry bears its own id.
bool SoakPlayer::GrowsRoster(const std::vector<QString>& joiners, const QByteArray& got)
{
    // The ids are the server's to pick: taken from the list as sent, then checked below.
    QList<Messages::PlayerEntry> listed;
    qsizetype offset = 1;
    Messages::ReadPlayerList(got, listed, offset);
    std::vector<Messages::PlayerEntry> grown = roster_;
    for (const QString& name : joiners) {
        const qsizetype at = qsizetype(grown.size());
        grown.push_back({name, at < listed.size() ? listed[at].PlayerId : 0, quint8(at)});
    }
    const QByteArray expected = PlayerListMessage(grown);
    bool idsFit = grown.at(size_t(index_)).PlayerId == player_.id();
    for (size_t i = 0; i < grown.size(); ++i) {
        for (size_t j = 0; j < i; ++j)
            idsFit = idsFit && grown[i].PlayerId != grown[j].PlayerId;
        idsFit = idsFit && grown[i].PlayerId != 0;
    }
    if (got != expected || !idsFit) {
        Mismatch(QStringLiteral("a player list"), expected, got);
        return false;
    }
    roster_ = grown;
    return true;
}

// Once everything the last step brought has arrived, the next step begins; the player whose turn
// it is sends, and both then expect the same answers.
void SoakPlayer::Play()
{
    while (expected_.empty() && failure_.isEmpty() && games_ < target_) {
        if (!script_) {
            if (roster_.size() != 2) {
                failure_ = QStringLiteral("the roster never held the two players");
                return;
            }
            script_.emplace(seed_, std::array{roster_[0], roster_[1]});
        }
        const Step step = script_->Next();
        for (const QByteArray& message : step.sent) {
            if (step.actor == index_ && !player_.send(message))
                failure_ = Names[size_t(index_)] + QStringLiteral(" could not send");
        }
        for (const QByteArray& answer : step.answers)
            expected_.push_back({answer, {}});
        games_ += step.endsGame ? 1 : 0;
    }
}

void SoakPlayer::Mismatch(const QString& what, const QByteArray& expected, const QByteArray& got)
{
    if (++mismatches_ > MismatchesShown)
        return;
    std::cerr << Names[size_t(index_)].toStdString() << ", message " << messages_ << ": expected "
              << what.toStdString() << " [" << Hex(expected) << "], got [" << Hex(got) << "]\n";
}

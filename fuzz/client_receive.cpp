// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the client's window a run of messages as the session hands them over from the server, on
// a window whose state starts as after start-up. Alongside runs a reading of the messages written
// apart from the client's code: after every message the client's board, roster, own symbol, id
// and turn, its caption, its name labels and its cell pictures must be as that reading says. The
// input is a series of records: a two-byte little-endian length and that many bytes of message
// (the last record takes what is left).
#include "frmMain.h"
#include "mdlPackets.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdlib>
#include <optional>

using namespace Messages;

namespace {

const QString YourTurn = Caption + QStringLiteral(" [YOUR TURN]");

// Takes fields off the front of a message; each is empty once the message has run out.
class Fields
{
public:
    explicit Fields(const QByteArray& message) : message_(message) {}

    std::optional<qint64> Int(int bytes, bool isSigned)
    {
        if (message_.size() - at_ < bytes)
            return std::nullopt;
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint64(quint8(message_[at_ + i])) << (8 * i);
        at_ += bytes;
        const quint64 sign = quint64(1) << (8 * bytes - 1);
        return isSigned && (value & sign) ? qint64(value) - qint64(sign << 1) : qint64(value);
    }

    std::optional<QString> Text()
    {
        const auto units = Int(4, false);
        if (!units || (message_.size() - at_) / 2 < *units)
            return std::nullopt;
        QString text;
        for (qint64 i = 0; i < *units; ++i)
            text.append(QChar(char16_t(*Int(2, false))));
        return text;
    }

    qsizetype Remaining() const { return message_.size() - at_; }

private:
    const QByteArray& message_;
    qsizetype at_ = 0;
};

struct Model
{
    Board board{};
    Board drawn;
    std::vector<PlayerEntry> players;
    quint8 mySymbol = mdlPackets::NoSymbol;
    qint32 myId = 0;
    bool myTurn = false;
    QString caption = Caption;
    std::array<QString, 2> labels;

    Model() { drawn.fill(EmptyCell); }

    void Take(const QByteArray& message)
    {
        Fields fields(message);
        const auto type = fields.Int(1, false);
        if (type == PACKET_BOARD)
            TakeBoard(fields);
        else if (type == PACKET_PLAYERLIST)
            TakeList(fields);
    }

    // The cells are kept even when the id after them is missing.
    void TakeBoard(Fields& fields)
    {
        Board cells;
        for (quint8& cell : cells) {
            const auto value = fields.Int(1, false);
            if (!value)
                return;
            cell = quint8(*value);
        }
        board = cells;
        const auto next = fields.Int(4, true);
        if (!next)
            return;
        myTurn = *next == myId;
        caption = myTurn ? YourTurn : Caption;
        drawn = board;
    }

    // Entries read before the list runs out are kept; the own entry is the last of the first
    // whole list.
    void TakeList(Fields& fields)
    {
        const auto last = fields.Int(2, true);
        if (!last)
            return;
        // No more entries than the bytes left could hold, at nine bytes the least.
        const qint64 room = fields.Remaining() / 9;
        players.assign(size_t(std::clamp<qint64>(*last + 1, 0, room)), PlayerEntry{});
        for (size_t i = 0; i < players.size(); ++i) {
            const auto symbol = fields.Int(1, false);
            const auto id = symbol ? fields.Int(4, true) : std::nullopt;
            const auto name = id ? fields.Text() : std::nullopt;
            if (symbol)
                players[i].Symbol = quint8(*symbol);
            if (id)
                players[i].PlayerId = qint32(*id);
            if (!name)
                return;
            players[i].Name = *name;
            if (i < labels.size())
                labels[i] = *name;
        }
        if (qint64(players.size()) < *last + 1 || mySymbol != mdlPackets::NoSymbol ||
            players.empty())
            return;
        myTurn = players.size() == 2;
        mySymbol = players.back().Symbol;
        myId = players.back().PlayerId;
    }
};

frmMain* Form = nullptr;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The window as it stands once it has loaded, before anything has arrived.
void Reset()
{
    mdlPackets::Reset();
    Form->setWindowTitle(Caption);
    Form->txtChat->clear();
    for (QLabel* label : Form->lblNames)
        label->clear();
    for (QPushButton* button : Form->cmdButton)
        button->setIcon({});
}

void CheckAgainst(const Model& model)
{
    Check(mdlPackets::Board == model.board);
    Check(mdlPackets::MySymbol == model.mySymbol && mdlPackets::MyPlayerId == model.myId);
    Check(mdlPackets::MyTurn == model.myTurn);
    Check(size_t(mdlPackets::Players.size()) == model.players.size());
    for (size_t i = 0; i < model.players.size(); ++i) {
        const PlayerEntry& entry = mdlPackets::Players[i];
        Check(entry.Symbol == model.players[i].Symbol &&
              entry.PlayerId == model.players[i].PlayerId && entry.Name == model.players[i].Name);
    }
    Check(Form->windowTitle() == model.caption);
    for (size_t i = 0; i < model.labels.size(); ++i)
        Check(Form->lblNames[i]->text() == model.labels[i]);
    // Only the two symbols have a picture.
    for (size_t i = 0; i < model.drawn.size(); ++i)
        Check(Form->cmdButton[i]->icon().isNull() == (model.drawn[i] > 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt takes its fonts down with the application, which must outlive the
    // other globals, so both live until the process ends.
    new QApplication(*argc, *argv);
    Form = new frmMain;
    // Fonts are looked up once, when text is first laid out: before the runs, not inside one.
    Form->txtChat->appendPlainText(QStringLiteral("warm"));
    Form->lblNames[0]->setText(QStringLiteral("warm"));
    Form->show();
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reset();
    Model model;
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = std::min<size_t>(data[at] | size_t(data[at + 1]) << 8, size - at - 2);
        const QByteArray message(reinterpret_cast<const char*>(data + at + 2), qsizetype(length));
        at += 2 + length;

        Form->Receive(message, Session::AllPlayers);
        model.Take(message);
        CheckAgainst(model);
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frmMain.h"
#include "message.h"
#include "modal.h"
#include "recorder.h"
#include "server_messages.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// How a test answers one modal input box.
struct Answer
{
    enum Kind { Type, AcceptShown, Cancel } kind;
    QString text;
};
inline Answer Typed(const QString& text)
{
    return {Answer::Type, text};
}
inline const Answer AcceptShown{Answer::AcceptShown, {}};
inline const Answer Cancelled{Answer::Cancel, {}};

// What a modal box showed: its title, its prompt or text, the answer it offered, and the window
// behind it.
struct Shown
{
    QString title;
    QString text;
    QString offered;
    QString behindCaption;
    bool behindVisible = false;
};

// Answers the modal boxes that the code under test opens: input boxes in the order given, message
// boxes by writing them to standard error and dismissing them. An input box beyond the answers
// fails the test and is accepted as shown.
class ModalAnswerer
{
public:
    explicit ModalAnswerer(std::vector<Answer> answers);

    std::vector<Shown> prompts;
    // Runs as input box n is seen, before it is answered.
    std::function<void(size_t n)> beforeAnswer;

private:
    void answer(QWidget& modal);

    std::vector<Answer> answers_;
    ModalWatch watch_;
};

// The client window joined to a protocol-level server on an ephemeral port. The relay stands
// between the client object and the window, so that a test sees each event the window gets.
class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the window's load with these answers; the host prompt is pointed at the test's server.
    void Load(std::vector<Answer> answers = {AcceptShown, Typed(QStringLiteral("Ann"))});
    // Load, then wait until the window reports the connection and the server has the player.
    void Join(std::vector<Answer> answers = {AcceptShown, Typed(QStringLiteral("Ann"))});
    qint32 ClientId() const;
    // Sends a chat line that the server then receives last: what came before it is all there is.
    std::vector<QByteArray> SentUpToMarker();

    Recorder serverEvents;
    std::unique_ptr<Session::Server> server;
    quint16 port = 0;
    std::unique_ptr<frmMain> form;
    Recorder relay;
    std::unique_ptr<ModalAnswerer> answerer;
};

QString LogText(const frmMain& form);
QImage IconImage(const QIcon& icon);
// The name that a screen reader hears for the control.
QString AccessibleName(QWidget* control);

// SPDX-License-Identifier: GPL-3.0-or-later
// The real desktop client as a player for the browser tests: its window on the offscreen
// platform, its prompts answered with this machine and the name given, and a click on the first
// free cell whenever its caption says it is its turn. When its chat log shows a result it prints
// the log and ends; it gives up after a minute.
// Usage: velmar_desktop_player NAME
#include "frmMain.h"
#include "mdlPackets.h"
#include "modal.h"

#include <QApplication>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int PatienceMs = 60'000;

void AnswerPrompt(QWidget& modal, const QString& name)
{
    auto* prompt = qobject_cast<QInputDialog*>(&modal);
    if (!prompt)
        return;
    // The host prompt offers this machine already; the name prompt gets the name.
    if (prompt->windowTitle() == u"Playername")
        prompt->setTextValue(name);
    prompt->accept();
}

void PlayIfMyTurn(frmMain& form)
{
    if (!form.windowTitle().endsWith(u"[YOUR TURN]") || !mdlPackets::MyTurn)
        return;
    const auto free =
        std::find(mdlPackets::Board.begin(), mdlPackets::Board.end(), Messages::EmptyCell);
    if (free != mdlPackets::Board.end())
        form.cmdButton[size_t(free - mdlPackets::Board.begin())]->click();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Desk");
    frmMain form;
    const ModalWatch prompts([&name](QWidget& modal) { AnswerPrompt(modal, name); });
    QTimer play;
    QObject::connect(&play, &QTimer::timeout, [&] {
        PlayIfMyTurn(form);
        const QString log = form.txtChat->toPlainText();
        if (log.contains(u" won the game!") || log.contains(u"ended in a tie")) {
            std::printf("%s", qPrintable(log));
            QCoreApplication::exit(0);
        }
    });
    play.start(50);
    QTimer::singleShot(PatienceMs, [] { QCoreApplication::exit(3); });
    if (!form.Load())
        return 1;
    const int status = QCoreApplication::exec();
    form.close();
    return status;
}

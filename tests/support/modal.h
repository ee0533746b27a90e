// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

// Hands each modal window that opens while it lives to answer, once, from the event loop that the
// window waits in: a box or prompt that nobody answers would stop a test for ever. The one way the
// tests and their tools answer boxes.
class ModalWatch : public QObject
{
public:
    explicit ModalWatch(std::function<void(QWidget& modal)> answer);
    ~ModalWatch() override;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::function<void(QWidget&)> answer_;
};

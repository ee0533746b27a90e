// SPDX-License-Identifier: GPL-3.0-or-later
#include "modal.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

ModalWatch::ModalWatch(std::function<void(QWidget& modal)> answer) : answer_(std::move(answer))
{
    QApplication::instance()->installEventFilter(this);
}

ModalWatch::~ModalWatch()
{
    QApplication::instance()->removeEventFilter(this);
}

bool ModalWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Answered once its own loop runs: a box answered while it is being shown would be
        // closed before that loop starts, and so wait for ever.
        if (widget->isWindow() && widget->isModal()) {
            const QPointer<QWidget> modal(widget);
            QTimer::singleShot(0, this, [this, modal] {
                if (modal && modal->isVisible())
                    answer_(*modal);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

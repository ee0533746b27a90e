// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "texts.h"

#include <QString>
#include <QStringList>

// The page's chat log by the desktop client's rule (Texts::Log). The gateway keeps it for each
// seat, so that a page that comes back gets what it would still show, and it tells the page what
// the rule decided for every line, so that the page applies no rule of its own.
class ChatLog
{
public:
    using Added = Texts::Logged;

    Added add(const QString& line);
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
    qsizetype length_ = 0;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The page's chat log as the desktop client keeps its own: past 30 000 characters, each line
// counted with its CR LF, it starts again with the newest line, and a line it could not hold even
// on its own empties it and is not shown. The gateway keeps it for each seat, so that a page that
// comes back gets what it would still show, and it tells the page what the rule decided for every
// line, so that the page applies no rule of its own.
class ChatLog
{
public:
    static constexpr qsizetype Limit = 30000;

    struct Added
    {
        bool cleared = false; // the log started again before the line
        bool shown = true;
    };

    Added add(const QString& line);
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
    qsizetype length_ = 0;
};

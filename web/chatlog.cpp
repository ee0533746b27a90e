// SPDX-License-Identifier: GPL-3.0-or-later
#include "chatlog.h"

ChatLog::Added ChatLog::add(const QString& line)
{
    const Added added = Texts::Log(length_, line.size());
    // Clearing comes first, so a line that restarts the log is itself kept.
    if (added.cleared)
        lines_.clear();
    if (added.shown)
        lines_.append(line);
    return added;
}

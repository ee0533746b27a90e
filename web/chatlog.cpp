// SPDX-License-Identifier: GPL-3.0-or-later
#include "chatlog.h"

namespace {

constexpr qsizetype LineBreak = 2; // CR LF

} // namespace

ChatLog::Added ChatLog::add(const QString& line)
{
    const qsizetype length = line.size() + LineBreak;
    Added added;
    if (length_ + length > Limit) {
        lines_.clear();
        length_ = 0;
        added.cleared = true;
    }
    added.shown = length <= Limit;
    if (added.shown) {
        lines_.append(line);
        length_ += length;
    }
    return added;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <iosfwd>

// One line on standard error for each join, absence, return, refusal, leave and lost session, so
// that the system's journal shows who played. It names players and never says what they wrote or
// the seats' tokens.
class Journal
{
public:
    // Nowhere at all with out null (--quiet).
    explicit Journal(std::ostream* out);

    // "Velmar_Web: " and what happened, as "\"Ann\" joined".
    void note(const QString& what) const;

private:
    std::ostream* out_;
};

// A name from the network as a terminal or the journal may show it, in double quotes: controls,
// formatting characters, separators other than the space and halves of surrogate pairs become
// \u{…}, and a double quote or backslash is escaped, so that no name can move the cursor, colour
// the line, turn text around or pass for another line.
QString Printable(const QString& name);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal.h"

#include <ostream>

namespace {

// Quotes names that come from the network and writes notes to an optional stream. Printable walks
// a name's UTF-16 units, joins surrogate pairs and hands each code point to Append, which asks
// IsShown whether to keep it or spell out its number. Journal::note escapes nothing itself, so a
// name must go through Printable before it becomes part of a note.
bool IsShown(char32_t point)
{
    switch (QChar::category(point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return !QChar::isNonCharacter(point);
    }
}

void Append(QString& text, char32_t point)
{
    if (point == U'"' || point == U'\\')
        text += u'\\';
    if (IsShown(point))
        text += QString::fromUcs4(&point, 1);
    else
        text += QStringLiteral("\\u{%1}").arg(quint32(point), 0, 16);
}

} // namespace

Journal::Journal(std::ostream* out) : out_(out) {}

void Journal::note(const QString& what) const
{
    if (out_)
        *out_ << "Velmar_Web: " << what.toStdString() << std::endl;
}

QString Printable(const QString& name)
{
    QString text = QStringLiteral("\"");
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar unit = name[i];
        if (unit.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            Append(text, QChar::surrogateToUcs4(unit, name[i + 1]));
            ++i;
        } else {
            Append(text, unit.unicode());
        }
    }
    return text + u'"';
}

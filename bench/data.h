// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

#include <vector>

// The run's figures as JSON Lines, one object a record, written as each is taken; the page and
// its pictures are drawn from them by bench/draw.py, and nothing here says what they mean.
namespace Data {

// The file every record goes to; the run ends with a message when it cannot be written.
void Open(const QString& path);
// Writes the record with its kind and the machine's load average over the last minute.
void Write(const char* kind, QJsonObject record);

// The round trips' p50, p99, p99.9 and highest in µs, with their count, and the round trip
// within which each hundredth of them was answered ("cdf_us").
QJsonObject RoundTrips(std::vector<qint64> samplesNs);

} // namespace Data

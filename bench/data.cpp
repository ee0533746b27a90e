// SPDX-License-Identifier: GPL-3.0-or-later
#include "data.h"

#include "figures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Data {

namespace {

// With 100 points, entry i of "cdf_us", counted from 0, is the percentile i + 1.
constexpr int CdfPoints = 100;

// Shared by Open() and Write(), so Open() has to come first.
QFile Out;

double LoadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return -1;
    // The first field is the one-minute average: "0.42 0.36 0.30 1/523 4711" gives 0.42. The -1
    // above cannot be mistaken for a real load.
    return load.readLine().split(' ').front().toDouble();
}

double Us(qint64 ns)
{
    return double(ns) / 1e3;
}

} // namespace

void Open(const QString& path)
{
    Out.setFileName(path);
    if (!Out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "velmar_bench: cannot write %s\n", qPrintable(path));
        std::exit(EXIT_FAILURE);
    }
}

void Write(const char* kind, QJsonObject record)
{
    // insert() replaces, so a "kind" or "load1" already in the record is overwritten.
    record.insert(QStringLiteral("kind"), QLatin1String(kind));
    record.insert(QStringLiteral("load1"), LoadAverage());
    Out.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    // Flushed each time, so a run that ends early keeps the records before it.
    Out.flush();
}

QJsonObject RoundTrips(std::vector<qint64> samplesNs)
{
    // Percentile() and back() both need at least one sample.
    if (samplesNs.empty())
        return {{QStringLiteral("count"), 0}};
    std::sort(samplesNs.begin(), samplesNs.end());
    QJsonArray cdf;
    for (int point = 1; point <= CdfPoints; ++point)
        cdf.append(Us(Figures::Percentile(samplesNs, double(point) / CdfPoints)));
    return {{QStringLiteral("count"), qint64(samplesNs.size())},
            {QStringLiteral("p50_us"), Us(Figures::Percentile(samplesNs, 0.5))},
            {QStringLiteral("p99_us"), Us(Figures::Percentile(samplesNs, 0.99))},
            {QStringLiteral("p999_us"), Us(Figures::Percentile(samplesNs, 0.999))},
            {QStringLiteral("max_us"), Us(samplesNs.back())},
            {QStringLiteral("cdf_us"), cdf}};
}

} // namespace Data

// SPDX-License-Identifier: GPL-3.0-or-later
#include "request.h"

#include <QHostAddress>

#include <algorithm>

namespace Request {

namespace {

using Status = Head::Status;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsTokenChar(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// A target holds no space and no control.
bool IsVisible(QByteArrayView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

// A field's value holds no control but a tab; bytes above ASCII pass as they are.
bool IsFieldValue(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\t' || (uchar(c) >= 0x20 && c != '\x7f'); });
}

bool IsDigits(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), IsDigit);
}

// Without the spaces and tabs around it.
QByteArrayView WithoutBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool IsNamed(QByteArrayView name, QByteArrayView expected)
{
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

struct Line
{
    QByteArrayView text; // without its end
    qsizetype next;      // where the next line starts
};

// The line that starts at at; none while its end has not come.
std::optional<Line> LineAt(QByteArrayView bytes, qsizetype at)
{
    const qsizetype end = bytes.indexOf('\n', at);
    if (end < 0)
        return std::nullopt;
    QByteArrayView text = bytes.sliced(at, end - at);
    if (text.endsWith('\r'))
        text.chop(1);
    return Line{text, end + 1};
}

// method SP target SP HTTP/DIGIT.DIGIT
Status ReadRequestLine(QByteArrayView line, Head& head)
{
    const qsizetype first = line.indexOf(' ');
    const qsizetype last = line.lastIndexOf(' ');
    if (first <= 0 || last == first)
        return Status::Bad;
    const QByteArrayView method = line.first(first);
    const QByteArrayView target = line.sliced(first + 1, last - first - 1);
    const QByteArrayView version = line.sliced(last + 1);
    if (!IsToken(method) || !IsVisible(target) || version.size() != 8 ||
        !version.startsWith("HTTP/") || !IsDigit(version[5]) || version[6] != '.' ||
        !IsDigit(version[7]))
        return Status::Bad;
    if (version[5] != '1')
        return Status::OtherVersion;
    head.method = method.toByteArray();
    head.target = target.toByteArray();
    head.minorVersion = version[7] - '0';
    return Status::Whole;
}

// A field that means one thing may not come twice: two could be read two ways.
bool KeepOnce(std::optional<QByteArray>& field, QByteArrayView value)
{
    if (field)
        return false;
    field = value.toByteArray();
    return true;
}

// Whether a list of tokens, as Upgrade and Connection hold, has this one.
bool Names(QByteArrayView value, const char* token)
{
    for (qsizetype at = 0; at <= value.size();) {
        const qsizetype comma = value.indexOf(',', at);
        const qsizetype end = comma < 0 ? value.size() : comma;
        if (IsNamed(WithoutBlanks(value.sliced(at, end - at)), token))
            return true;
        at = end + 1;
    }
    return false;
}

// name ":" value, the name right before the colon; a line that begins with a blank (an old
// folded line) has none.
bool ReadField(QByteArrayView line, Head& head)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !IsToken(line.first(colon)))
        return false;
    const QByteArrayView name = line.first(colon);
    const QByteArrayView value = WithoutBlanks(line.sliced(colon + 1));
    if (!IsFieldValue(value))
        return false;
    if (IsNamed(name, "host"))
        return KeepOnce(head.host, value);
    if (IsNamed(name, "origin"))
        return KeepOnce(head.origin, value);
    if (IsNamed(name, "sec-websocket-key"))
        return KeepOnce(head.webSocketKey, value);
    if (IsNamed(name, "sec-websocket-version"))
        return KeepOnce(head.webSocketVersion, value);
    if (IsNamed(name, "upgrade"))
        head.upgrade = head.upgrade || Names(value, "websocket");
    if (IsNamed(name, "connection"))
        head.connectionUpgrade = head.connectionUpgrade || Names(value, "upgrade");
    if (IsNamed(name, "x-forwarded-proto"))
        head.forwardedHttps = IsNamed(value, "https");
    return true;
}

Head Ended(Head head, Status status)
{
    head.status = status;
    return head;
}

} // namespace

// Line by line, so that a wrong line is answered as soon as it is whole. Empty lines before the
// request line are passed over (RFC 9112 §2.2), and a bare LF ends a line as CR LF does.
Head Parse(QByteArrayView bytes)
{
    const QByteArrayView window = bytes.first(std::min(bytes.size(), MaxHeadSize));
    Head head;
    bool requestLine = false;
    int fields = 0;
    for (qsizetype at = 0;;) {
        const std::optional<Line> line = LineAt(window, at);
        if (!line)
            return Ended(head, bytes.size() >= MaxHeadSize ? Status::TooLarge : Status::Incomplete);
        at = line->next;
        if (line->text.contains('\r'))
            return Ended(head, Status::Bad);
        if (!requestLine) {
            if (line->text.isEmpty())
                continue;
            if (const Status read = ReadRequestLine(line->text, head); read != Status::Whole)
                return Ended(head, read);
            requestLine = true;
        } else if (line->text.isEmpty()) {
            head.size = at;
            return Ended(head, Status::Whole);
        } else if (++fields > MaxFields) {
            return Ended(head, Status::TooLarge);
        } else if (!ReadField(line->text, head)) {
            return Ended(head, Status::Bad);
        }
    }
}

std::optional<QByteArray> HostOf(QByteArrayView field)
{
    QByteArrayView host = field;
    QByteArrayView port;
    if (field.startsWith('[')) {
        const qsizetype close = field.indexOf(']');
        if (close < 0)
            return std::nullopt;
        host = field.sliced(1, close - 1);
        port = field.sliced(close + 1);
        if (QHostAddress(QString::fromLatin1(host)).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else if (const qsizetype colon = field.lastIndexOf(':'); colon >= 0) {
        host = field.first(colon);
        port = field.sliced(colon);
    }
    if (host.isEmpty() || (!field.startsWith('[') && host.contains(':')) ||
        (!port.isEmpty() && (!port.startsWith(':') || !IsDigits(port.sliced(1)))))
        return std::nullopt;
    return host.toByteArray().toLower();
}

} // namespace Request

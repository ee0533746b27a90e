// SPDX-License-Identifier: GPL-3.0-or-later
#include "answer.h"

#include "invite.h"
#include "texts.h"
#include "token.h"
#include "websocket.h"

#include <QFile>

namespace {

using Status = Request::Head::Status;

// The page's own files and its WebSocket, and nothing from anywhere else.
const QByteArray Policy = "default-src 'none'; script-src 'self'; style-src 'self'; "
                          "img-src 'self'; connect-src 'self'; base-uri 'none'; "
                          "form-action 'none'; frame-ancestors 'none'";

struct File
{
    const char* path;
    const char* resource;
    const char* type;
};

// Every file there is, compiled into the program: no path from a request reaches the file system.
constexpr File Files[] = {
    {"/", ":/page/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/page/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", ":/page/style.css", "text/css; charset=utf-8"},
    {"/icon.svg", ":/page/icon.svg", "image/svg+xml"},
};

QByteArray Response(const QByteArray& status, const QByteArray& type, const QByteArray& body,
                    bool withBody, const QByteArray& fields = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nContent-Security-Policy: " + Policy +
           "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer"
           "\r\nCache-Control: no-cache\r\nConnection: close\r\n" +
           fields + "\r\n" + (withBody ? body : QByteArray());
}

QByteArray Plain(const QByteArray& status, const QByteArray& body, bool withBody = true,
                 const QByteArray& fields = {})
{
    return Response(status, "text/plain; charset=utf-8", body, withBody, fields);
}

// A head that cannot be read further, with why.
QByteArray Unreadable(Status status)
{
    if (status == Status::TooLarge)
        return Plain("431 Request Header Fields Too Large", "head too large\n");
    if (status == Status::OtherVersion)
        return Plain("505 HTTP Version Not Supported", "HTTP/1.1 only\n");
    return Plain("400 Bad Request", "not a request\n");
}

// The page's scheme: https where the proxy in front says the page came over TLS.
QByteArray SchemeOf(const Request::Head& head)
{
    return head.forwardedHttps ? "https://" : "http://";
}

// The address the page was asked for by, with the Host the request named, which has been found
// to be this machine's: a host the gateway does not answer to is never repeated back. A loopback
// one is the machine's address on the network, for a phone.
QByteArray PageAddress(const Request::Head& head, const AllowedHosts& hosts)
{
    return SchemeOf(head) + hosts.reachable(head.host->toLower()) + '/';
}

// A table's own page, /t/CODE, and its invite, /t/CODE/invite.svg: the code, when the target is
// either.
std::optional<QByteArrayView> TableTarget(QByteArrayView target, bool invite)
{
    const QByteArrayView prefix = "/t/";
    const QByteArrayView suffix = invite ? "/invite.svg" : "";
    if (!target.startsWith(prefix) || !target.endsWith(suffix))
        return std::nullopt;
    const QByteArrayView code =
        target.sliced(prefix.size(), target.size() - prefix.size() - suffix.size());
    return TableCode::IsLikeOne(code) ? std::optional(code) : std::nullopt;
}

// The page is titled as the desktop client's window; no other file holds the mark.
QByteArray Captioned(QByteArray file)
{
    return file.replace("{caption}", Texts::Caption.toHtmlEscaped().toUtf8());
}

// In tables mode the page learns it from its own root element.
QByteArray InTables(QByteArray file)
{
    return file.replace("<html", "<html data-tables=\"1\"");
}

QByteArray Served(const Request::Head& head, const AllowedHosts& hosts, bool tables, bool withBody)
{
    QByteArrayView target = head.target;
    if (target == "/invite.svg" && head.host)
        return Response("200 OK", "image/svg+xml", Invite::Svg(PageAddress(head, hosts)), withBody);
    if (const auto code = TableTarget(target, true); tables && code && head.host)
        return Response("200 OK", "image/svg+xml",
                        Invite::Svg(PageAddress(head, hosts) + "t/" + code->toByteArray()),
                        withBody);
    if (tables && TableTarget(target, false))
        target = "/";
    for (const File& file : Files) {
        QFile resource(QLatin1String(file.resource));
        if (target != file.path || !resource.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = Captioned(resource.readAll());
        return Response("200 OK", file.type, tables && target == "/" ? InTables(bytes) : bytes,
                        withBody);
    }
    return Plain("404 Not Found", "not here\n", withBody);
}

// The page's origin is its Host's, in the page's own scheme (RFC 6455 §10.2).
bool IsOwnOrigin(const Request::Head& head)
{
    return head.origin && head.host &&
           head.origin->compare(SchemeOf(head) + *head.host, Qt::CaseInsensitive) == 0;
}

// Only the page's own WebSocket, asked for by a page of this very host.
Reply Handshake(const Request::Head& head, const AllowedHosts& hosts)
{
    if (head.target != "/play")
        return {false, Plain("404 Not Found", "not here\n")};
    if (!IsOwnOrigin(head))
        return {false, Plain("403 Forbidden", "not from this page\n")};
    if (head.webSocketVersion != "13")
        return {false, Plain("426 Upgrade Required", "WebSocket version 13 only\n", true,
                             "Sec-WebSocket-Version: 13\r\n")};
    if (!head.connectionUpgrade || !head.webSocketKey || !WebSocket::IsKey(*head.webSocketKey))
        return {false, Plain("400 Bad Request", "not a WebSocket handshake\n")};
    // No subprotocol and no extension: the page's frames come as they are.
    return {true,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                WebSocket::AcceptFor(*head.webSocketKey) + "\r\n\r\n",
            PageAddress(head, hosts)};
}

} // namespace

Reply Answer(const Request::Head& head, const AllowedHosts& hosts, bool tables)
{
    if (head.status != Status::Whole)
        return {false, Unreadable(head.status)};
    const bool withBody = head.method != "HEAD";
    // HTTP/1.1 always names its host (RFC 9112 §3.2); HTTP/1.0 may not, and no browser speaks it.
    const std::optional<QByteArray> host = head.host ? Request::HostOf(*head.host) : std::nullopt;
    if (head.host ? !host : head.minorVersion > 0)
        return {false, Plain("400 Bad Request", "no host\n", withBody)};
    if (host && !hosts.allows(*host))
        return {false, Plain("421 Misdirected Request", "not this host\n", withBody)};
    if (head.method != "GET" && head.method != "HEAD")
        return {false, Plain("405 Method Not Allowed", "GET only\n", true, "Allow: GET, HEAD\r\n")};
    if (head.upgrade && head.method == "GET")
        return Handshake(head, hosts);
    return {false, Served(head, hosts, tables, withBody)};
}

QByteArray Busy()
{
    return Plain("503 Service Unavailable", "too many on their way in; try again soon\n");
}

#include "message.h"

QByteArray NewMessage(qsizetype& offset)
{
    offset = 0;
    return {};
}

bool AppendBytes(QByteArray& message, const void* bytes, qsizetype size, qsizetype& offset)
{
    if (size < 0 || offset < 0)
        return false;
    if (offset + size > message.size())
        message.resize(offset + size);
    if (size > 0)
        std::memcpy(message.data() + offset, bytes, size_t(size));
    offset += size;
    return true;
}

bool AppendString(QByteArray& message, const QString& text, qsizetype& offset)
{
    const qsizetype units = text.size();
    if (units > qsizetype(UINT32_MAX) || offset < 0)
        return false;
    qsizetype at = offset;
    if (!AppendBytes(message, quint32(units), at))
        return false;
    message.resize(std::max(message.size(), at + 2 * units));
    qToLittleEndian<quint16>(text.utf16(), units, message.data() + at);
    offset = at + 2 * units;
    return true;
}

bool ReadBytes(const QByteArray& data, void* destination, qsizetype size, qsizetype& offset)
{
    if (size < 0 || offset < 0 || size > data.size() - offset)
        return false;
    if (size > 0)
        std::memcpy(destination, data.constData() + offset, size_t(size));
    offset += size;
    return true;
}

bool ReadString(const QByteArray& data, QString& text, qsizetype& offset)
{
    qsizetype at = offset;
    quint32 units = 0;
    if (!ReadBytes(data, units, at))
        return false;
    // Checked against what remains before anything is allocated.
    if (qint64(units) * 2 > data.size() - at)
        return false;
    QString read(qsizetype(units), Qt::Uninitialized);
    qFromLittleEndian<quint16>(data.constData() + at, units, read.data());
    text = std::move(read);
    offset = at + 2 * qsizetype(units);
    return true;
}

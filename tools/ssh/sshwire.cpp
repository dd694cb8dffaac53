#include "sshwire.h"

namespace {

QByteArray stripLeadingZeros(const QByteArray &v)
{
    int i = 0;
    while (i < v.size() - 1 && v.at(i) == 0)
        ++i;
    const QByteArray rest = v.mid(i);
    return rest.size() == 1 && rest.at(0) == 0 ? QByteArray() : rest;
}

} // namespace

QByteArray sshUint32(quint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
    return out;
}

QByteArray sshString(const QByteArray &bytes)
{
    return sshUint32(static_cast<quint32>(bytes.size())) + bytes;
}

QByteArray sshNameList(const QStringList &names)
{
    return sshString(names.join(QLatin1Char(',')).toLatin1());
}

QByteArray sshMpint(const QByteArray &magnitude)
{
    QByteArray v = stripLeadingZeros(magnitude);
    if (!v.isEmpty() && (static_cast<unsigned char>(v.at(0)) & 0x80))
        v.prepend('\0');
    return sshString(v);
}

QByteArray sshFixedWidth(const QByteArray &value, int width)
{
    if (value.size() >= width)
        return value.right(width);
    return QByteArray(width - value.size(), '\0') + value;
}

QStringList sshSplitNameList(const QByteArray &text)
{
    if (text.isEmpty())
        return {};
    return sshLatin1(text).split(QLatin1Char(','));
}

QString sshLatin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QString sshUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

quint32 SshPacketReader::readUint32()
{
    if (!m_ok || remaining() < 4) {
        m_ok = false;
        return 0;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(m_data.constData()) + m_pos;
    m_pos += 4;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

QByteArray SshPacketReader::readString()
{
    const quint32 len = readUint32();
    if (!m_ok || len > quint32(remaining())) {
        m_ok = false;
        return {};
    }
    const QByteArray out = m_data.mid(m_pos, int(len));
    m_pos += int(len);
    return out;
}

bool SshPacketReader::readBool()
{
    if (!m_ok || remaining() < 1) {
        m_ok = false;
        return false;
    }
    return m_data.at(m_pos++) != 0;
}

QByteArray SshPacketReader::readMpint()
{
    return stripLeadingZeros(readString());
}

bool SshPacketReader::skip(int count)
{
    if (!m_ok || count < 0 || remaining() < count) {
        m_ok = false;
        return false;
    }
    m_pos += count;
    return true;
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// SSH data types (RFC 4251, section 5) for building and reading message bodies.

QByteArray sshUint32(quint32 value);
QByteArray sshString(const QByteArray &bytes);
// The names joined with "," in Latin-1, as a string.
QByteArray sshNameList(const QStringList &names);
// An unsigned big-endian magnitude as an mpint (minimal form, 0x00 in front when the top bit is set).
QByteArray sshMpint(const QByteArray &magnitude);
// A big-endian unsigned value brought to exactly width bytes: zeros in front of a shorter one, the
// last width bytes of a longer one (an mpint's sign byte).
QByteArray sshFixedWidth(const QByteArray &value, int width);
// A name-list's text split at "," (empty items kept; an empty text gives an empty list).
QStringList sshSplitNameList(const QByteArray &text);
// Every byte as Latin-1, NUL bytes included (Qt 5's fromLatin1 of a QByteArray stops at the first
// NUL, which would let a peer's "name\0junk" pass for "name").
QString sshLatin1(const QByteArray &bytes);
// Every byte as UTF-8, for a peer's free text (banners, descriptions); the same NUL rule.
QString sshUtf8(const QByteArray &bytes);

// A cursor over a copy of a message body. The ok flag, once cleared by a short read, stays clear;
// handlers decide on it after their last read.
class SshPacketReader
{
public:
    explicit SshPacketReader(const QByteArray &body) : m_data(body) {}

    quint32 readUint32();
    QByteArray readString();
    bool readBool();
    // readString without the leading zero bytes of the magnitude (a lone zero becomes empty).
    QByteArray readMpint();
    bool skip(int count);

    bool ok() const { return m_ok; }
    int remaining() const { return m_data.size() - m_pos; }

private:
    QByteArray m_data;
    int m_pos = 0;
    bool m_ok = true;
};

// Message numbers of RFC 4253, 4252, 4256, 4254 and 5656 that the client speaks.
namespace SshMsg {
enum : quint8 {
    Disconnect = 1,
    Ignore = 2,
    Unimplemented = 3,
    Debug = 4,
    ServiceRequest = 5,
    ServiceAccept = 6,
    KexInit = 20,
    NewKeys = 21,
    KexEcdhInit = 30,
    KexEcdhReply = 31,
    UserauthRequest = 50,
    UserauthFailure = 51,
    UserauthSuccess = 52,
    UserauthBanner = 53,
    UserauthInfoRequest = 60,
    UserauthInfoResponse = 61,
    GlobalRequest = 80,
    RequestSuccess = 81,
    RequestFailure = 82,
    ChannelOpen = 90,
    ChannelOpenConfirmation = 91,
    ChannelOpenFailure = 92,
    ChannelWindowAdjust = 93,
    ChannelData = 94,
    ChannelExtendedData = 95,
    ChannelEof = 96,
    ChannelClose = 97,
    ChannelRequest = 98,
    ChannelSuccess = 99,
    ChannelFailure = 100
};
} // namespace SshMsg

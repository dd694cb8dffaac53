#include "telnetprotocol.h"

namespace {

constexpr quint8 kEsc = 27;
constexpr quint8 kBel = 7;
constexpr quint8 kTtypeIs = 0;
constexpr quint8 kTtypeSend = 1;

QByteArray threeBytes(quint8 a, quint8 b, quint8 c)
{
    QByteArray out;
    out.append(char(a)).append(char(b)).append(char(c));
    return out;
}

} // namespace

TelnetProtocol::TelnetProtocol(QObject *parent) : QObject(parent) {}

void TelnetProtocol::reset()
{
    m_state = DataState;
    m_pendingCommand = 0;
    m_subneg.clear();
    m_subnegLength = 0;
    m_offered.clear();
    m_requested.clear();
}

void TelnetProtocol::processIncoming(const QByteArray &bytes)
{
    QByteArray data;
    auto flushData = [&] {
        if (!data.isEmpty()) {
            emit dataReceived(data);
            data.clear();
        }
    };

    for (const char c : bytes) {
        const quint8 b = quint8(c);
        switch (m_state) {
        case DataState:
            if (b == Iac) {
                flushData();
                m_state = IacState;
            } else {
                data.append(c);
            }
            break;
        case IacState:
            if (b == Iac) {
                data.append(c);
                m_state = DataState;
            } else if (b == Will || b == Wont || b == Do || b == Dont) {
                m_pendingCommand = b;
                m_state = OptionState;
            } else if (b == Sb) {
                m_subneg.clear();
                m_subnegLength = 0;
                m_state = SubnegState;
            } else {
                // NOP, data mark, break, IP, AO, AYT, EC, EL, GA and a stray SE mean nothing to a
                // line-oriented client.
                m_state = DataState;
            }
            break;
        case OptionState:
            m_state = DataState;
            handleNegotiation(m_pendingCommand, b);
            break;
        case SubnegState:
            if (b == Iac) {
                m_state = SubnegIacState;
            } else {
                if (m_subneg.size() < MaxSubnegotiation)
                    m_subneg.append(c);
                ++m_subnegLength;
            }
            break;
        case SubnegIacState:
            if (b == Se) {
                m_state = DataState;
                const QByteArray body = m_subneg;
                const qint64 length = m_subnegLength;
                m_subneg.clear();
                m_subnegLength = 0;
                handleSubnegotiation(body, length);
            } else if (b == Iac) {
                if (m_subneg.size() < MaxSubnegotiation)
                    m_subneg.append(c);
                ++m_subnegLength;
                m_state = SubnegState;
            } else {
                m_state = SubnegState; // not a valid command inside a subnegotiation: dropped
            }
            break;
        }
    }
    flushData();
}

void TelnetProtocol::handleNegotiation(quint8 command, quint8 option)
{
    const QString name = optionName(option);
    switch (command) {
    case Will: {
        if (m_offered.contains(option))
            return;
        m_offered.insert(option);
        const bool accept = option == OptEcho || option == OptSga;
        emit sendRequested(threeBytes(Iac, accept ? Do : Dont, option));
        emit infoReported((accept ? QStringLiteral("← WILL %1 · 回复 DO") : QStringLiteral("← WILL %1 · 回复 DONT"))
                              .arg(name));
        if (option == OptEcho)
            emit serverEchoOffered();
        break;
    }
    case Wont: {
        const bool wasOffered = m_offered.remove(option);
        emit infoReported(QStringLiteral("← WONT %1").arg(name));
        if (option == OptEcho && wasOffered)
            emit serverEchoWithdrawn();
        break;
    }
    case Do: {
        if (m_requested.contains(option))
            return;
        m_requested.insert(option);
        const bool accept = option == OptSga || option == OptTtype || option == OptNaws;
        emit sendRequested(threeBytes(Iac, accept ? Will : Wont, option));
        emit infoReported((accept ? QStringLiteral("← DO %1 · 回复 WILL") : QStringLiteral("← DO %1 · 回复 WONT"))
                              .arg(name));
        if (option == OptNaws)
            emit windowSizeRequested();
        break;
    }
    case Dont:
        m_requested.remove(option);
        emit infoReported(QStringLiteral("← DONT %1").arg(name));
        break;
    default:
        break;
    }
}

void TelnetProtocol::handleSubnegotiation(const QByteArray &body, qint64 bodyLength)
{
    if (body.isEmpty())
        return;
    if (bodyLength < body.size())
        bodyLength = body.size();
    const quint8 option = quint8(body.at(0));
    if (option == OptTtype && body.size() >= 2 && quint8(body.at(1)) == kTtypeSend) {
        QByteArray reply;
        reply.append(char(Iac)).append(char(Sb)).append(char(OptTtype)).append(char(kTtypeIs));
        reply.append(TerminalType);
        reply.append(char(Iac)).append(char(Se));
        emit sendRequested(reply);
        emit infoReported(QStringLiteral("← SB TTYPE SEND · 回复 IS %1").arg(QLatin1String(TerminalType)));
        return;
    }
    emit infoReported(QStringLiteral("← SB %1（%2 字节，已忽略）").arg(optionName(option)).arg(bodyLength - 1));
}

void TelnetProtocol::sendWindowSize(int cols, int rows)
{
    cols = qBound(1, cols, 255);
    rows = qBound(1, rows, 255);
    emit sendRequested(windowSizeFrame(cols, rows));
    emit infoReported(QStringLiteral("→ SB NAWS %1 × %2").arg(cols).arg(rows));
}

QByteArray TelnetProtocol::windowSizeFrame(int cols, int rows)
{
    QByteArray frame;
    frame.append(char(Iac)).append(char(Sb)).append(char(OptNaws));
    for (const int v : {qBound(1, cols, 255), qBound(1, rows, 255)}) {
        frame.append('\0').append(char(v));
        if (v == Iac)
            frame.append(char(Iac)); // a data byte 255 inside a subnegotiation is doubled
    }
    frame.append(char(Iac)).append(char(Se));
    return frame;
}

QString TelnetProtocol::optionName(quint8 option)
{
    switch (option) {
    case OptBinary:
        return QStringLiteral("BINARY");
    case OptEcho:
        return QStringLiteral("ECHO");
    case OptSga:
        return QStringLiteral("SGA");
    case OptTtype:
        return QStringLiteral("TTYPE");
    case OptNaws:
        return QStringLiteral("NAWS");
    case OptLinemode:
        return QStringLiteral("LINEMODE");
    default:
        return QString::number(option);
    }
}

QByteArray TelnetProtocol::filterAnsi(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    const int n = bytes.size();
    int i = 0;
    while (i < n) {
        const quint8 b = quint8(bytes.at(i));
        if (b != kEsc) {
            if (b >= 32 || b == 8 || b == 9 || b == 10 || b == 13)
                out.append(char(b));
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break; // a lone ESC at the end
        const char kind = bytes.at(i + 1);
        if (kind == '[') {
            // CSI: parameters and intermediates up to the final byte 0x40..0x7E.
            int j = i + 2;
            while (j < n && !(quint8(bytes.at(j)) >= 0x40 && quint8(bytes.at(j)) <= 0x7E))
                ++j;
            i = j + 1;
        } else if (kind == ']') {
            // OSC: up to BEL or the string terminator ESC backslash.
            int j = i + 2;
            int end = n;
            while (j < n) {
                const quint8 c = quint8(bytes.at(j));
                if (c == kBel) {
                    end = j + 1;
                    break;
                }
                if (c == kEsc && j + 1 < n && bytes.at(j + 1) == '\\') {
                    end = j + 2;
                    break;
                }
                ++j;
            }
            i = end;
        } else if (kind == '#' || kind == '%' || kind == '(' || kind == ')') {
            i += 3; // character set and line attribute selections carry one more byte
        } else {
            i += 2;
        }
    }
    return out;
}

#include "modbusclient.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int kRequestTimeoutMs = 3000;
constexpr int kHeaderSize = 6;        // transaction id, protocol id, length
constexpr int kMinLength = 2;         // unit id + function code
constexpr int kMaxLength = 254;       // unit id + the largest PDU (253 bytes): an ADU of 260 bytes

void putU16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

quint16 u16At(const QByteArray &bytes, int offset)
{
    return quint16((quint8(bytes.at(offset)) << 8) | quint8(bytes.at(offset + 1)));
}

QString hex4(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QByteArray addressAndCount(quint8 function, quint16 address, quint16 value)
{
    QByteArray pdu;
    pdu.reserve(5);
    pdu.append(char(function));
    putU16(pdu, address);
    putU16(pdu, value);
    return pdu;
}

} // namespace

ModbusClient::ModbusClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_requestTimer(new QTimer(this))
{
    m_requestTimer->setSingleShot(true);
    m_requestTimer->setInterval(kRequestTimeoutMs);

    connect(m_socket, &QTcpSocket::connected, this, [this] {
        resetBuffer();
        emit connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ModbusClient::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &ModbusClient::onSocketDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ModbusClient::onSocketError);
    connect(m_requestTimer, &QTimer::timeout, this, &ModbusClient::onTimeout);
}

ModbusClient::~ModbusClient()
{
    // The owner is already going away: the teardown must not call back into it.
    m_socket->disconnect(this);
    m_socket->abort();
}

void ModbusClient::connectToHost(const QString &host, quint16 port)
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_closing = false;
    resetBuffer();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void ModbusClient::disconnectFromHost()
{
    m_closing = true;
    m_requestTimer->stop();
    m_busy = false;
    resetBuffer();
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

bool ModbusClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ModbusClient::isBusy() const
{
    return m_busy;
}

void ModbusClient::setUnitId(quint8 unitId)
{
    m_unitId = unitId;
}

bool ModbusClient::sendRead(quint8 function, quint16 start, quint16 count, quint16 maxCount,
                            const QString &rangeMessage)
{
    if (count < 1 || count > maxCount) {
        emit errorOccurred(rangeMessage);
        return false;
    }
    return sendRequest(function, addressAndCount(function, start, count));
}

bool ModbusClient::readCoils(quint16 start, quint16 count)
{
    return sendRead(0x01, start, count, 2000, QStringLiteral("读取线圈数量必须在 1–2000 之间。"));
}

bool ModbusClient::readDiscreteInputs(quint16 start, quint16 count)
{
    return sendRead(0x02, start, count, 2000, QStringLiteral("读取离散输入数量必须在 1–2000 之间。"));
}

bool ModbusClient::readHoldingRegisters(quint16 start, quint16 count)
{
    return sendRead(0x03, start, count, 125, QStringLiteral("读取保持寄存器数量必须在 1–125 之间。"));
}

bool ModbusClient::readInputRegisters(quint16 start, quint16 count)
{
    return sendRead(0x04, start, count, 125, QStringLiteral("读取输入寄存器数量必须在 1–125 之间。"));
}

bool ModbusClient::writeSingleCoil(quint16 address, bool on)
{
    return sendRequest(0x05, addressAndCount(0x05, address, on ? 0xFF00 : 0x0000));
}

bool ModbusClient::writeSingleRegister(quint16 address, quint16 value)
{
    return sendRequest(0x06, addressAndCount(0x06, address, value));
}

bool ModbusClient::writeMultipleCoils(quint16 start, const QVector<bool> &states)
{
    if (states.isEmpty() || states.size() > 1968) {
        emit errorOccurred(QStringLiteral("写入线圈数量必须在 1–1968 之间。"));
        return false;
    }
    const int count = states.size();
    const int byteCount = (count + 7) / 8;
    QByteArray pdu = addressAndCount(0x0F, start, quint16(count));
    pdu.append(char(byteCount));
    QByteArray bits(byteCount, '\0');
    for (int i = 0; i < count; ++i) {
        if (states.at(i))
            bits[i / 8] = char(quint8(bits.at(i / 8)) | (1u << (i % 8)));
    }
    pdu.append(bits);
    return sendRequest(0x0F, pdu);
}

bool ModbusClient::writeMultipleRegisters(quint16 start, const QVector<quint16> &values)
{
    if (values.isEmpty() || values.size() > 123) {
        emit errorOccurred(QStringLiteral("写入寄存器数量必须在 1–123 之间。"));
        return false;
    }
    QByteArray pdu = addressAndCount(0x10, start, quint16(values.size()));
    pdu.append(char(values.size() * 2));
    for (quint16 v : values)
        putU16(pdu, v);
    return sendRequest(0x10, pdu);
}

bool ModbusClient::sendRequest(quint8 function, const QByteArray &pdu)
{
    if (!isConnected()) {
        emit errorOccurred(QStringLiteral("TCP 未连接，无法发送请求。"));
        return false;
    }
    if (m_busy) {
        emit errorOccurred(QStringLiteral("上一条请求仍在等待响应。"));
        return false;
    }
    // 0 is never used, so a peer that echoes an all-zero header cannot answer by accident.
    ++m_lastTransactionId;
    if (m_lastTransactionId == 0)
        m_lastTransactionId = 1;

    QByteArray frame;
    frame.reserve(kHeaderSize + 1 + pdu.size());
    putU16(frame, m_lastTransactionId);
    putU16(frame, 0);
    putU16(frame, quint16(pdu.size() + 1));
    frame.append(char(m_unitId));
    frame.append(pdu);

    m_busy = true;
    m_pendingTransactionId = m_lastTransactionId;
    m_pendingFunction = function;
    m_pendingUnit = m_unitId;
    m_pendingAddress = u16At(pdu, 1); // every request PDU starts with an address and a second word
    m_pendingValue = u16At(pdu, 3);
    m_requestTimer->start(kRequestTimeoutMs);
    m_socket->write(frame);
    emit frameLogged(true, frame);
    return true;
}

void ModbusClient::resetBuffer()
{
    m_buffer.clear();
    m_bufferOffset = 0;
    ++m_bufferGeneration;
}

void ModbusClient::onReadyRead()
{
    m_buffer.append(m_socket->readAll());
    const QPointer<ModbusClient> self(this); // a handler may delete the client
    const quint64 generation = m_bufferGeneration;
    while (m_buffer.size() - m_bufferOffset >= kHeaderSize) {
        const quint16 length = u16At(m_buffer, m_bufferOffset + 4);
        if (length < kMinLength || length > kMaxLength) {
            closeOnBadLength(length);
            return;
        }
        const int frameSize = kHeaderSize + length;
        if (m_buffer.size() - m_bufferOffset < frameSize)
            break;
        const QByteArray frame = m_buffer.mid(m_bufferOffset, frameSize);
        m_bufferOffset += frameSize;
        emit frameLogged(false, frame);
        if (!self || generation != m_bufferGeneration)
            return;
        handleFrame(frame);
        if (!self || generation != m_bufferGeneration)
            return;
    }
    if (m_bufferOffset > 0) {
        m_buffer.remove(0, m_bufferOffset);
        m_bufferOffset = 0;
    }
}

// Without a length that a frame can have there is no telling where the next frame starts, so
// nothing after it can be trusted: the connection ends here.
void ModbusClient::closeOnBadLength(quint16 length)
{
    resetBuffer();
    m_requestTimer->stop();
    m_busy = false;
    m_closing = true; // the abort's own socket error is not news
    // Reported while still connected, so the owner shows it as the outcome of the request.
    const QPointer<ModbusClient> self(this);
    emit errorOccurred(QStringLiteral("收到非法 MBAP 长度：%1，数据流无法再分帧，连接已关闭。").arg(length));
    if (self)
        m_socket->abort();
}

void ModbusClient::handleFrame(const QByteArray &frame)
{
    if (u16At(frame, 2) != 0)
        return;
    if (!m_busy || u16At(frame, 0) != m_pendingTransactionId)
        return;

    // The frame answers the request in flight, whatever it holds.
    m_requestTimer->stop();
    m_busy = false;
    const quint8 unit = quint8(frame.at(kHeaderSize));
    if (unit != m_pendingUnit) {
        emit errorOccurred(QStringLiteral("响应站号 %1 与请求站号 %2 不符。").arg(unit).arg(m_pendingUnit));
        return;
    }
    const QByteArray pdu = frame.mid(kHeaderSize + 1);
    const quint8 function = quint8(pdu.at(0));
    if (function == (m_pendingFunction | 0x80))
        handleException(pdu);
    else if (function == m_pendingFunction)
        handleReply(pdu.mid(1));
    else
        emit errorOccurred(QStringLiteral("响应功能码 0x%1 与请求 0x%2 不匹配。")
                               .arg(function, 2, 16, QLatin1Char('0'))
                               .arg(m_pendingFunction, 2, 16, QLatin1Char('0')));
}

void ModbusClient::handleException(const QByteArray &pdu)
{
    if (pdu.size() < 2)
        emit errorOccurred(QStringLiteral("异常响应缺少异常码。"));
    else if (pdu.size() > 2)
        emit errorOccurred(QStringLiteral("响应数据长度 %1 字节，应为 %2 字节。").arg(pdu.size() - 1).arg(1));
    else
        emit exceptionReceived(m_pendingFunction, quint8(pdu.at(1)));
}

void ModbusClient::handleReply(const QByteArray &data)
{
    const bool read = m_pendingFunction <= 0x04;
    const QString error = read ? readReplyError(data) : writeReplyError(data);
    if (error.isEmpty())
        emit replyReceived(m_pendingFunction, data);
    else
        emit errorOccurred(error);
}

// A read reply is a byte count and exactly that many bytes, and the count follows from the request.
QString ModbusClient::readReplyError(const QByteArray &data) const
{
    const int count = m_pendingValue;
    const int expected = m_pendingFunction <= 0x02 ? (count + 7) / 8 : 2 * count;
    if (data.isEmpty())
        return QStringLiteral("响应数据长度 %1 字节，应为 %2 字节。").arg(0).arg(1 + expected);
    const int byteCount = quint8(data.at(0));
    if (byteCount != expected)
        return QStringLiteral("响应字节数 %1 与请求数量不符，应为 %2。").arg(byteCount).arg(expected);
    if (data.size() - 1 != byteCount)
        return QStringLiteral("响应数据长度与字节数不符：声明 %1 字节，实际 %2 字节。").arg(byteCount).arg(data.size() - 1);
    return QString();
}

// A write reply echoes the address and value (single) or the start and quantity (multiple).
QString ModbusClient::writeReplyError(const QByteArray &data) const
{
    if (data.size() != 4)
        return QStringLiteral("响应数据长度 %1 字节，应为 %2 字节。").arg(data.size()).arg(4);
    const quint16 first = u16At(data, 0), second = u16At(data, 2);
    if (first == m_pendingAddress && second == m_pendingValue)
        return QString();
    if (m_pendingFunction == 0x05 || m_pendingFunction == 0x06)
        return QStringLiteral("写入回显与请求不符：地址 %1、值 0x%2，请求为地址 %3、值 0x%4。")
            .arg(first)
            .arg(hex4(second))
            .arg(m_pendingAddress)
            .arg(hex4(m_pendingValue));
    return QStringLiteral("写入回显与请求不符：起始 %1、数量 %2，请求为起始 %3、数量 %4。")
        .arg(first)
        .arg(second)
        .arg(m_pendingAddress)
        .arg(m_pendingValue);
}

void ModbusClient::onSocketError()
{
    if (m_busy) {
        m_requestTimer->stop();
        m_busy = false;
    }
    if (!m_closing)
        emit errorOccurred(m_socket->errorString());
}

void ModbusClient::onSocketDisconnected()
{
    m_requestTimer->stop();
    m_busy = false;
    resetBuffer();
    emit disconnected();
}

void ModbusClient::onTimeout()
{
    if (!m_busy)
        return;
    m_busy = false;
    emit requestTimedOut();
}

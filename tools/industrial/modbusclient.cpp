#include "modbusclient.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int kRequestTimeoutMs = 3000;
constexpr int kHeaderSize = 6;        // transaction id, protocol id, length
constexpr int kMinLength = 2;         // unit id + function code
constexpr int kMaxLength = 260;       // a full ADU is at most 260 bytes; anything longer is garbage

void putU16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

quint16 u16At(const QByteArray &bytes, int offset)
{
    return quint16((quint8(bytes.at(offset)) << 8) | quint8(bytes.at(offset + 1)));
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
        m_buffer.clear();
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
    m_buffer.clear();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void ModbusClient::disconnectFromHost()
{
    m_closing = true;
    m_requestTimer->stop();
    m_busy = false;
    m_buffer.clear();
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
    m_requestTimer->start(kRequestTimeoutMs);
    m_socket->write(frame);
    emit frameLogged(true, frame);
    return true;
}

void ModbusClient::onReadyRead()
{
    m_buffer.append(m_socket->readAll());
    while (m_buffer.size() >= kHeaderSize) {
        const quint16 length = u16At(m_buffer, 4);
        if (length < kMinLength || length > kMaxLength) {
            // Without a trustworthy length there is no telling where the next frame starts.
            m_buffer.clear();
            emit errorOccurred(QStringLiteral("收到非法 MBAP 长度：%1，缓冲已清空。").arg(length));
            return;
        }
        if (m_buffer.size() < kHeaderSize + length)
            return;
        const QByteArray frame = m_buffer.left(kHeaderSize + length);
        m_buffer.remove(0, kHeaderSize + length);
        emit frameLogged(false, frame);
        handleFrame(frame);
    }
}

void ModbusClient::handleFrame(const QByteArray &frame)
{
    if (u16At(frame, 2) != 0)
        return;
    if (!m_busy || u16At(frame, 0) != m_pendingTransactionId)
        return;

    m_requestTimer->stop();
    m_busy = false;
    const QByteArray pdu = frame.mid(kHeaderSize + 1);
    const quint8 function = quint8(pdu.at(0));
    if (function == (m_pendingFunction | 0x80)) {
        const quint8 code = pdu.size() > 1 ? quint8(pdu.at(1)) : 0;
        emit exceptionReceived(m_pendingFunction, code);
    } else if (function == m_pendingFunction) {
        emit replyReceived(function, pdu.mid(1));
    } else {
        emit errorOccurred(QStringLiteral("响应功能码 0x%1 与请求 0x%2 不匹配。")
                               .arg(function, 2, 16, QLatin1Char('0'))
                               .arg(m_pendingFunction, 2, 16, QLatin1Char('0')));
    }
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
    m_buffer.clear();
    emit disconnected();
}

void ModbusClient::onTimeout()
{
    if (!m_busy)
        return;
    m_busy = false;
    emit requestTimedOut();
}

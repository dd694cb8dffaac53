#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

class QTcpSocket;
class QTimer;

// Modbus TCP master for one slave: frames requests in the MBAP header, keeps exactly one request
// in flight, cuts the byte stream back into frames and matches each reply to that request.
// Status and error texts are untranslated Chinese sources; whoever shows them translates.
class ModbusClient : public QObject
{
    Q_OBJECT

public:
    explicit ModbusClient(QObject *parent = nullptr);
    ~ModbusClient() override;

    void connectToHost(const QString &host, quint16 port);
    void disconnectFromHost();
    bool isConnected() const;
    bool isBusy() const;
    void setUnitId(quint8 unitId);

    // Each request returns true once its frame is written. On false nothing was sent and
    // errorOccurred has already told why.
    bool readCoils(quint16 start, quint16 count);
    bool readDiscreteInputs(quint16 start, quint16 count);
    bool readHoldingRegisters(quint16 start, quint16 count);
    bool readInputRegisters(quint16 start, quint16 count);
    bool writeSingleCoil(quint16 address, bool on);
    bool writeSingleRegister(quint16 address, quint16 value);
    bool writeMultipleCoils(quint16 start, const QVector<bool> &states);
    bool writeMultipleRegisters(quint16 start, const QVector<quint16> &values);

signals:
    void connected();
    void disconnected();
    void errorOccurred(const QString &message);
    void frameLogged(bool tx, const QByteArray &frame);
    void replyReceived(uchar function, const QByteArray &data);
    void exceptionReceived(uchar function, uchar code);
    void requestTimedOut();

private slots:
    void onReadyRead();
    void onSocketError();
    void onSocketDisconnected();
    void onTimeout();

private:
    bool sendRequest(quint8 function, const QByteArray &pdu);
    bool sendRead(quint8 function, quint16 start, quint16 count, quint16 maxCount, const QString &rangeMessage);
    void handleFrame(const QByteArray &frame);
    void handleException(const QByteArray &pdu);
    void handleReply(const QByteArray &data);
    QString readReplyError(const QByteArray &data) const;
    QString writeReplyError(const QByteArray &data) const;
    void closeOnBadLength(quint16 length);
    void resetBuffer();

    QTcpSocket *m_socket = nullptr;
    QTimer *m_requestTimer = nullptr;
    // Received bytes; those before m_bufferOffset are already cut into frames. The buffer is
    // compacted once per read, never per frame.
    QByteArray m_buffer;
    int m_bufferOffset = 0;
    // Bumped whenever the buffer is thrown away, so a read loop interrupted by a handler stops.
    quint64 m_bufferGeneration = 0;
    quint16 m_lastTransactionId = 0;
    quint16 m_pendingTransactionId = 0;
    quint8 m_pendingFunction = 0;
    // What the request in flight asked for, to check the reply against.
    quint8 m_pendingUnit = 0;
    quint16 m_pendingAddress = 0;
    quint16 m_pendingValue = 0; // count, quantity or written value, by function
    quint8 m_unitId = 1;
    bool m_busy = false;
    bool m_closing = false;
};

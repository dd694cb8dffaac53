#pragma once

#include "secscodec.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

class QTcpServer;
class QTcpSocket;

// One HSMS session over TCP, as the host. Active mode connects to the equipment and selects the
// session; passive mode listens, takes one equipment at a time and answers its select, and can
// answer S1F1/S1F13/S1F15/S1F17 by itself. Event and error texts are untranslated source texts.
//
// Frames that arrive together are handled together: every reply to them is written and flushed
// first, and only then are the signals about them emitted, in the order things happened. A long
// backlog of such signals is emitted a few milliseconds at a time between reads, so whatever
// the page does per frame delays neither a reply nor the next read. Starting or closing a
// session first emits what is still owed.
class SecsGemClient : public QObject
{
    Q_OBJECT

public:
    // HSMS frames carry at most this many bytes after the length field.
    static constexpr int kMaxMessageLength = 0x400000;
    static constexpr int kHeaderSize = 10;
    // Control messages of single-session peers carry this session id; it never names a device.
    static constexpr quint16 kControlSessionId = 0xFFFF;

    explicit SecsGemClient(QObject *parent = nullptr);
    ~SecsGemClient() override;

    void connectToHost(const QString &host, quint16 port);
    void listen(quint16 port);
    void close();
    void setPassive(bool passive);
    void setSessionId(quint16 id);
    void setAutoReply(bool on);

    bool sendData(quint8 stream, quint8 function, const QByteArray &body, bool wBit);
    void sendSelectRequest();
    void sendLinktest();

    bool isConnected() const;
    bool isSelected() const;
    bool isListening() const;
    QString peerText() const;
    // True while signals caused by received frames are being emitted, such as a peer may repeat
    // without end: their texts may be thinned for display. One-off events (a broken stream, the
    // end of the connection) are not among them.
    bool isReportingReceived() const { return m_reportingReceived; }

    // The whole frame of a message: length field, header, body.
    static QByteArray encodeFrame(const Secs::HsmsMessage &message);

signals:
    void stateChanged();
    void eventMessage(const QString &level, const QString &text);
    void errorOccurred(const QString &message);
    void frameLogged(bool tx, const Secs::HsmsMessage &message, const QByteArray &raw);
    void dataReceived(const Secs::HsmsMessage &message, const QByteArray &raw);

private:
    void onNewConnection();
    void onSelectTimeout();
    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void readFrames();
    void onSocketError(QAbstractSocket::SocketError error);

    void attachSocket(QTcpSocket *socket);
    void dropSocket();
    bool reset();
    quint32 nextSystemBytes();
    bool sendDataMessage(quint8 stream, quint8 function, const QByteArray &body, bool wBit,
                         quint16 sessionId, const quint32 *replySystemBytes);
    void sendControl(quint8 sType, quint16 sessionId, quint32 systemBytes, quint8 status = 0);
    void writeMessage(const Secs::HsmsMessage &message);
    void handleFrame(const QByteArray &frame);
    void handleControlMessage(const Secs::HsmsMessage &message);
    void autoReply(const Secs::HsmsMessage &message);
    void closeOnBadLength(qint32 length);

    // Emits now, or, while received frames are being handled or earlier signals wait, later in
    // order. bytes: frame data the signal holds on to meanwhile.
    void notify(std::function<void()> emitter, qint64 bytes = 0, bool repeatable = true);
    // Emits waiting signals until budgetNs has passed (all of them when negative).
    void deliverPending(qint64 budgetNs);
    bool backlogFull() const;
    void reportEvent(const QString &level, const QString &text, bool repeatable = true);
    void reportError(const QString &text, bool repeatable = true);
    void reportState();

    QPointer<QTcpSocket> m_socket;
    QTcpServer *m_server = nullptr;
    QByteArray m_buffer;
    QTimer m_selectTimer;
    QElapsedTimer m_linktestClock;
    int m_mode = 0;
    quint16 m_sessionId = 0;
    quint32 m_systemBytes = 0;
    bool m_selected = false;
    bool m_autoReply = true;
    bool m_handlingReceived = false;
    bool m_reportingReceived = false;
    struct Notice
    {
        std::function<void()> emitter;
        bool received = false; // caused by received frames, repeatable by the peer
        qint64 bytes = 0;
    };
    std::deque<Notice> m_pending;
    qint64 m_pendingBytes = 0;
    bool m_readPostponed = false;
    QTimer m_deliverTimer;
};

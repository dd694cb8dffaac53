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
// Frames that arrive together are handled together: the automatic replies to them are built
// straight from their headers and written in one piece, and only then are the signals about them
// emitted, in the order things happened. Those signals are emitted from the event loop a
// millisecond or two at a time, and the socket is asked for new bytes every few of them, so a new
// read and its replies never wait behind whatever the page does per frame. Starting or closing a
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
    bool answerDirectly(const uchar *header, const QByteArray &chunk, int offset, int size);
    void writeOut();
    void onSocketError(QAbstractSocket::SocketError error);

    void attachSocket(QTcpSocket *socket);
    void dropSocket();
    static void setLowDelay(QTcpSocket *socket);
    bool reset();
    quint32 nextSystemBytes();
    bool sendDataMessage(quint8 stream, quint8 function, const QByteArray &body, bool wBit,
                         quint16 sessionId, const quint32 *replySystemBytes);
    void sendControl(quint8 sType, quint16 sessionId, quint32 systemBytes, quint8 status = 0);
    void writeMessage(const Secs::HsmsMessage &message);
    void handleFrame(const QByteArray &chunk, int offset, int size);
    void handleControlMessage(const Secs::HsmsMessage &message);
    void autoReply(const Secs::HsmsMessage &message);
    void closeOnBadLength(qint32 length);

    // What a notice emits when its turn comes.
    enum class NoticeKind : quint8 {
        Call,      // emitter
        Received,  // frameLogged of the received frame at frame
        Data,      // dataReceived of it
        Sent,      // frameLogged of the written frame at reply
        Answered,  // a received request, its automatic reply and the event about it
    };
    struct FrameRef
    {
        QByteArray chunk; // shared with the read or the write it came from
        int offset = 0;
        int size = 0;
    };
    struct Notice
    {
        NoticeKind kind = NoticeKind::Call;
        bool received = false; // caused by received frames, repeatable by the peer
        FrameRef frame;
        FrameRef reply;
        std::function<void()> emitter;
    };

    // Emits now, or, while received frames are being handled or earlier signals wait, later in
    // order.
    void notify(Notice notice, bool repeatable = true);
    void notifyCall(std::function<void()> emitter, bool repeatable = true);
    void emitNotice(const Notice &notice);
    // Emits waiting signals until budgetNs has passed (all of them when negative).
    void deliverPending(qint64 budgetNs);
    void scheduleDelivery();
    bool backlogFull() const;
    void readWaitingInput();
    // Frame bytes a notice holds on to meanwhile.
    static qint64 heldBytes(const Notice &notice);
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
    std::deque<Notice> m_pending;
    qint64 m_pendingBytes = 0;
    // Replies to the frames of the read being handled, written once it is done; notices from
    // m_outNotices on refer to it.
    QByteArray m_out;
    size_t m_outNotices = 0;
    bool m_readPostponed = false;
    bool m_checkingInput = false;
    QTimer m_deliverTimer;
};

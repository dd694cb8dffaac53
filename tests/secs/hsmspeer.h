#pragma once

#include "secsgemclient.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtEndian>

// Drives tests/secs/hsms_peer.py over its loopback control port. Every call keeps the Qt event
// loop running while it waits, so the engine under test goes on working meanwhile.
class HsmsPeer
{
public:
    bool start(const QString &role = QStringLiteral("equipment"))
    {
        const QString script = QDir(TestSupport::sourceDir()).filePath(QStringLiteral("tests/secs/hsms_peer.py"));
        if (!QFileInfo::exists(script))
            return false;
        const quint16 control = TestSupport::freePort();
        if (!m_process.start(TestSupport::python3(),
                             {script, QStringLiteral("--control-port"), QString::number(control),
                              QStringLiteral("--role"), role}))
            return false;
        if (!TestSupport::waitForPort(control, 15000))
            return false;
        m_control.connectToHost(QStringLiteral("127.0.0.1"), control);
        return TestSupport::waitFor([this] { return m_control.state() == QAbstractSocket::ConnectedState; }, 10000);
    }

    // One command, its JSON reply (empty object when the peer did not answer in time).
    QJsonObject call(const QJsonObject &request, int timeoutMs = 30000)
    {
        m_control.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QByteArray line;
        TestSupport::waitFor([&] {
            if (m_control.canReadLine()) {
                line = m_control.readLine();
                return true;
            }
            return false;
        }, timeoutMs);
        return QJsonDocument::fromJson(line).object();
    }
    // The same without running the event loop: for use inside a handler of the code under test,
    // which must not be re-entered meanwhile.
    QJsonObject callBlocking(const QJsonObject &request, int timeoutMs = 30000)
    {
        m_control.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_control.waitForBytesWritten(timeoutMs);
        QElapsedTimer clock;
        clock.start();
        while (!m_control.canReadLine() && clock.elapsed() < timeoutMs)
            m_control.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        return QJsonDocument::fromJson(m_control.readLine()).object();
    }
    bool ok(const QJsonObject &request, int timeoutMs = 30000)
    {
        const QJsonObject reply = call(request, timeoutMs);
        if (!reply.value(QStringLiteral("ok")).toBool())
            qWarning() << "peer refused" << request << reply;
        return reply.value(QStringLiteral("ok")).toBool();
    }

    bool listen(quint16 port) { return ok({{"cmd", "listen"}, {"port", port}}); }
    bool connectTo(quint16 port) { return ok({{"cmd", "connect"}, {"port", port}}); }
    bool sendHex(const QByteArray &bytes) { return ok({{"cmd", "send"}, {"hex", QString::fromLatin1(bytes.toHex())}}); }
    bool send(const QJsonObject &msg) { return ok({{"cmd", "send"}, {"msg", msg}}); }
    bool setAuto(const QJsonObject &flags)
    {
        QJsonObject req = flags;
        req.insert(QStringLiteral("cmd"), QStringLiteral("auto"));
        return ok(req);
    }
    // Every frame recorded so far, once at least count have arrived (or the time is up).
    QJsonArray frames(int count = 0, double timeoutS = 10)
    {
        return call({{"cmd", "frames"}, {"count", count}, {"timeout", timeoutS}}).value(QStringLiteral("frames")).toArray();
    }
    bool clear() { return ok({{"cmd", "clear"}}); }
    // Waits until the peer has recorded a frame of that name (e.g. "select.rsp").
    bool waitFrame(const QString &name, double timeoutS = 10)
    {
        QElapsedTimer clock;
        clock.start();
        for (int seen = 1; clock.elapsed() < timeoutS * 1000; ++seen) {
            const QJsonArray all = frames(seen, timeoutS - clock.elapsed() / 1000.0);
            for (const QJsonValue &f : all)
                if (f.toObject().value(QStringLiteral("name")).toString() == name)
                    return true;
            seen = all.size();
        }
        return false;
    }
    bool closeSession() { return ok({{"cmd", "close"}}); }
    bool waitClosed(double timeoutS = 10) { return ok({{"cmd", "wait_closed"}, {"timeout", timeoutS}}); }
    void stop()
    {
        if (m_control.state() == QAbstractSocket::ConnectedState)
            call({{"cmd", "quit"}}, 3000);
        m_control.abort();
        m_process.stop();
    }
    ~HsmsPeer() { stop(); }
    QByteArray log() const { return m_process.log(); }

private:
    TestSupport::PeerProcess m_process;
    QTcpSocket m_control;
};

// One header-only frame, as the engine would put it on the wire.
inline QByteArray frame(quint16 session, quint8 streamByte, quint8 function, quint8 sType, quint32 system)
{
    Secs::HsmsMessage m;
    m.sessionId = session;
    m.streamByte = streamByte;
    m.function = function;
    m.sType = sType;
    m.systemBytes = system;
    return SecsGemClient::encodeFrame(m);
}

// A peer frame's raw bytes as hex, upper case.
inline QByteArray frameHex(const QJsonValue &frame)
{
    return frame.toObject().value(QStringLiteral("hex")).toString().toLatin1();
}

// Reads whole frames without the event loop until count have come or the time is up.
inline int readFrames(QTcpSocket &socket, int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray buffer;
    int frames = 0;
    while (frames < count && clock.elapsed() < timeoutMs) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            break;
        buffer += socket.readAll();
        int pos = 0;
        while (buffer.size() - pos >= 4) {
            const int length = int(qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(buffer.constData()) + pos));
            if (buffer.size() - pos - 4 < length)
                break;
            pos += 4 + length;
            ++frames;
        }
        buffer.remove(0, pos);
    }
    return frames;
}

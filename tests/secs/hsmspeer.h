#pragma once

#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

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

// A peer frame's raw bytes as hex, upper case.
inline QByteArray frameHex(const QJsonValue &frame)
{
    return frame.toObject().value(QStringLiteral("hex")).toString().toLatin1();
}

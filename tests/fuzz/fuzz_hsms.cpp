// The HSMS engine's receive side (framing, control messages, data messages and the passive
// side's automatic replies) under arbitrary equipment bytes, through a real loopback connection.
// Each input is one session on a fresh connection to the engine listening in passive mode; when
// the first byte says so, a Select.req goes first so data messages meet a selected session. Every
// frame the engine takes is whole: its length field matches its size, and the frames it takes
// never add up to more than was sent.
#include "fuzzsupport.h"
#include "secsgemclient.h"

#include <QTcpServer>
#include <QtEndian>

namespace {

SecsGemClient *g_engine = nullptr;
quint16 g_port = 0;
// Reports of one session may still be emitted when the next begins, so the frames taken are
// weighed against everything sent over the whole run.
qint64 g_sent = 0;
qint64 g_taken = 0;

QTcpSocket *engineSocket(quint16 peerPort)
{
    for (QTcpSocket *s : g_engine->findChildren<QTcpSocket *>()) {
        if (s->state() == QAbstractSocket::ConnectedState && s->peerPort() == peerPort)
            return s;
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::init(argc, argv);
    qRegisterMetaType<Secs::HsmsMessage>();
    g_engine = new SecsGemClient;
    g_engine->setSessionId(1);
    g_engine->setAutoReply(true);
    // Find a port the engine can take.
    for (int i = 0; i < 50 && !g_engine->isListening(); ++i) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        g_port = probe.serverPort();
        probe.close();
        g_engine->listen(g_port);
    }
    if (!g_engine->isListening())
        Fuzz::fail("the engine cannot listen");
    QObject::connect(g_engine, &SecsGemClient::frameLogged,
                     [](bool tx, const Secs::HsmsMessage &m, const QByteArray &raw) {
                         if (tx)
                             return;
                         FUZZ_CHECK(raw.size() >= 4 + SecsGemClient::kHeaderSize);
                         FUZZ_CHECK(qFromBigEndian<quint32>(raw.constData()) == quint32(raw.size() - 4));
                         FUZZ_CHECK(m.body.size() == raw.size() - 4 - SecsGemClient::kHeaderSize);
                         g_taken += raw.size();
                     });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size) - 1);
    if (data[0] & 1) {
        Secs::HsmsMessage select;
        select.sessionId = SecsGemClient::kControlSessionId;
        select.sType = 1;
        select.systemBytes = 1;
        bytes.prepend(SecsGemClient::encodeFrame(select));
    }

    QTcpSocket equipment;
    equipment.connectToHost(QHostAddress::LocalHost, g_port);
    QTcpSocket *engine = nullptr;
    FUZZ_CHECK(Fuzz::pump([&] {
        engine = engineSocket(equipment.localPort());
        return equipment.state() == QAbstractSocket::ConnectedState && engine && g_engine->isConnected();
    }));
    equipment.write(bytes);
    g_sent += bytes.size();
    Fuzz::pump([&] {
        equipment.readAll(); // replies of the engine
        engine = engineSocket(equipment.localPort());
        return !engine || Fuzz::drained(&equipment, engine);
    });

    FUZZ_CHECK(g_taken <= g_sent);

    equipment.abort();
    FUZZ_CHECK(Fuzz::pump([&] { return !g_engine->isConnected(); }));
    return 0;
}

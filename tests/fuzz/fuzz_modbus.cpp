// The Modbus client's receive side under arbitrary slave bytes, through a real loopback connection
// to an in-process slave. Each input is one exchange on a fresh connection: the client sends a
// request (chosen by the first byte), the slave answers with the rest of the input, its transaction
// id patched in when the second byte says so (so replies match and get decoded). However the bytes
// are framed, one request gets at most one reply or exception, of the function it asked for.
#include "fuzzsupport.h"
#include "modbusclient.h"

#include <QPointer>
#include <QTcpServer>

namespace {

QTcpServer *g_slave = nullptr;
ModbusClient *g_client = nullptr;

QTcpSocket *clientSocket()
{
    return g_client->findChild<QTcpSocket *>();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::init(argc, argv);
    g_slave = new QTcpServer;
    if (!g_slave->listen(QHostAddress::LocalHost))
        Fuzz::fail("cannot listen on 127.0.0.1");
    g_client = new ModbusClient;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int answers = 0;
    uchar answeredFunction = 0;
    QObject ctx;
    QObject::connect(g_client, &ModbusClient::replyReceived, &ctx, [&](uchar f, const QByteArray &) {
        ++answers;
        answeredFunction = f;
    });
    QObject::connect(g_client, &ModbusClient::exceptionReceived, &ctx, [&](uchar f, uchar) {
        ++answers;
        answeredFunction = f;
    });

    g_client->connectToHost(QStringLiteral("127.0.0.1"), g_slave->serverPort());
    QPointer<QTcpSocket> slave = Fuzz::accept(g_slave, [] { return g_client->isConnected(); });
    FUZZ_CHECK(slave);

    bool sent = false;
    uchar function = 0;
    switch (data[0] % 8) {
    case 0: function = 0x01; sent = g_client->readCoils(0, 16); break;
    case 1: function = 0x02; sent = g_client->readDiscreteInputs(3, 9); break;
    case 2: function = 0x03; sent = g_client->readHoldingRegisters(0, 10); break;
    case 3: function = 0x04; sent = g_client->readInputRegisters(100, 2); break;
    case 4: function = 0x05; sent = g_client->writeSingleCoil(7, true); break;
    case 5: function = 0x06; sent = g_client->writeSingleRegister(1, 0xBEEF); break;
    case 6: function = 0x0F; sent = g_client->writeMultipleCoils(0, {true, false, true}); break;
    default: function = 0x10; sent = g_client->writeMultipleRegisters(0, {1, 2, 3}); break;
    }
    FUZZ_CHECK(sent);
    QByteArray request;
    FUZZ_CHECK(Fuzz::pump([&] {
        if (slave)
            request += slave->readAll();
        return request.size() >= 8;
    }));

    QByteArray reply(reinterpret_cast<const char *>(data) + 2, int(size) - 2);
    if ((data[1] & 1) && reply.size() >= 2) {
        reply[0] = request[0];
        reply[1] = request[1];
    }
    slave->write(reply);
    QTcpSocket *socket = clientSocket();
    Fuzz::pump([&] { return !slave || !socket || Fuzz::drained(slave, socket); });

    FUZZ_CHECK(answers <= 1);
    if (answers == 1)
        FUZZ_CHECK(answeredFunction == function);

    g_client->disconnectFromHost();
    if (slave)
        slave->abort();
    delete slave;
    return 0;
}

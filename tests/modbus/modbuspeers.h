#pragma once

// The two peers of the Modbus tests: a real pymodbus slave that dumps its datastore to a JSON file
// after every write, and a scripted slave whose answer is picked by the request's start address.

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace ModbusPeers {

// Addresses that make the scripted slave misbehave (see modbus_rogue.py).
enum RogueAddress : quint16 {
    SplitReply = 100,
    BytewiseReply = 101,
    StaleThenReply = 102,
    StalePauseReply = 103,
    ForeignProtocolThenReply = 104,
    LengthZero = 105,
    LengthOne = 106,
    Length261 = 107,
    Length255 = 166,
    BareException = 109,
    ExceptionBase = 110,
    WrongFunction = 130,
    TruncatedData = 131,
    OtherUnit = 132,
    BitByteCountShort = 133,
    BitDataShort = 134,
    FunctionByteOnly = 135,
    EchoValue1234 = 136,
    Silence = 140,
    CloseConnection = 141,
    LateReply = 142,
    StaleFlood = 150,
    StaleStream = 151,
    MinimalFrameBurst = 152,
    BitByteCountLong = 160,
    RegistersFewer = 161,
    RegistersMore = 162,
    ByteCountFF = 163,
    EchoAddressPlusOne = 164,
    EchoValuePlusOne = 165,
};

inline QString scriptPath(const QString &name)
{
    return TestSupport::sourceDir() + QStringLiteral("/tests/modbus/") + name;
}

inline bool havePymodbus(QString *why)
{
    return TestSupport::pythonHasModules({QStringLiteral("pymodbus"), QStringLiteral("serial"),
                                          QStringLiteral("serial_asyncio")},
                                         why);
}

struct Slave
{
    TestSupport::PeerProcess process;
    quint16 port = 0;
    QString stateFile;

    bool start()
    {
        port = TestSupport::freePort();
        stateFile = TestSupport::tempRoot() + QStringLiteral("/slave-%1.json").arg(port);
        QFile::remove(stateFile);
        if (!process.start(TestSupport::python3(),
                           {scriptPath(QStringLiteral("modbus_slave.py")), QString::number(port), stateFile}))
            return false;
        return TestSupport::waitForPort(port, 20000);
    }

    // One table ("co", "di", "hr", "ir") as the slave holds it right now.
    QVector<int> table(const QString &name) const
    {
        QFile f(stateFile);
        QVector<int> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QJsonArray arr = QJsonDocument::fromJson(f.readAll()).object().value(name).toArray();
        out.reserve(arr.size());
        for (const QJsonValue &v : arr)
            out.append(v.toInt());
        return out;
    }
};

struct Rogue
{
    TestSupport::PeerProcess process;
    quint16 port = 0;

    bool start(bool quiet = false)
    {
        port = TestSupport::freePort();
        QStringList args{scriptPath(QStringLiteral("modbus_rogue.py")), QString::number(port)};
        if (quiet)
            args << QStringLiteral("--quiet");
        if (!process.start(TestSupport::python3(), args))
            return false;
        return TestSupport::waitForPort(port, 20000);
    }

    // Every request the scripted slave has received so far, as lower-case hex.
    QStringList requests() const
    {
        QStringList out;
        const QString log = QString::fromUtf8(process.log());
        static const QRegularExpression re(QStringLiteral("^REQ ([0-9a-f]+)$"), QRegularExpression::MultilineOption);
        auto it = re.globalMatch(log);
        while (it.hasNext())
            out << it.next().captured(1);
        return out;
    }
};

// Both peers, started once per test program. When pymodbus is missing or a peer does not start,
// why says so and the tests that need that peer CV_REQUIRE it.
struct Peers
{
    Slave slave;
    Rogue rogue;
    bool slaveUp = false;
    bool rogueUp = false;
    QString why;

    void start()
    {
        if (!havePymodbus(&why))
            return;
        slaveUp = slave.start();
        rogueUp = rogue.start();
        if (!slaveUp || !rogueUp)
            why = QStringLiteral("a Modbus peer did not start: ") + QString::fromUtf8(slave.process.log())
                  + QString::fromUtf8(rogue.process.log());
    }
    void stop()
    {
        slave.process.stop();
        rogue.process.stop();
    }
};

// The patterns the real slave starts with (modbus_slave.py), by read function code 1..4.
inline int initialValue(int function, int address)
{
    switch (function) {
    case 1: return address % 3 == 0 ? 1 : 0;
    case 2: return address % 5 == 1 ? 1 : 0;
    case 3: return (address * 7) & 0xFFFF;
    default: return (0xFFFF - address * 3) & 0xFFFF;
    }
}

} // namespace ModbusPeers

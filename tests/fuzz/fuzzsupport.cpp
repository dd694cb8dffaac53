#include "fuzzsupport.h"

#include "testsupport.h"

#include <QCoreApplication>

#include <sys/ioctl.h>

namespace Fuzz {

namespace {

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Warnings about peers' garbage are expected by the thousand; only a fatal one matters.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

void init(int *argc, char ***argv)
{
    static QCoreApplication *app = nullptr;
    if (app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestSupport::prepareEnvironment();
    if (!qEnvironmentVariableIsSet("CV_FUZZ_VERBOSE"))
        qInstallMessageHandler(quiet);
    app = new QCoreApplication(*argc, *argv);
}

void fail(const char *what)
{
    std::fprintf(stderr, "FUZZ INVARIANT: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

bool pump(const std::function<bool()> &pred, int maxMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > maxMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int pendingInKernel(const QTcpSocket *socket)
{
    int n = 0;
    if (socket->socketDescriptor() < 0 || ::ioctl(int(socket->socketDescriptor()), FIONREAD, &n) != 0)
        return 0;
    return n;
}

bool drained(const QTcpSocket *from, const QTcpSocket *to)
{
    return from->bytesToWrite() == 0 && pendingInKernel(to) == 0 && to->bytesAvailable() == 0;
}

QPointer<QTcpSocket> accept(QTcpServer *server, const std::function<bool()> &ready)
{
    QPointer<QTcpSocket> socket;
    const bool ok = pump([&] {
        if (!socket && server->hasPendingConnections())
            socket = server->nextPendingConnection();
        return socket && socket->state() == QAbstractSocket::ConnectedState && ready();
    });
    return ok ? socket : QPointer<QTcpSocket>();
}

void forEachRecord(const uint8_t *data, size_t size, size_t offset,
                   const std::function<void(quint8 type, const QByteArray &payload)> &take)
{
    size_t i = offset;
    while (i + 3 <= size) {
        const size_t length = std::min<size_t>(size - i - 3, size_t(data[i + 1]) << 8 | data[i + 2]);
        take(data[i], QByteArray(reinterpret_cast<const char *>(data) + i + 3, int(length)));
        i += 3 + length;
    }
}

} // namespace Fuzz

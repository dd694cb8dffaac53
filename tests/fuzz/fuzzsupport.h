#pragma once

// Shared set-up of the fuzz targets: a Qt application object with its settings in a temporary
// HOME (as the tests have), quiet message output, and helpers for in-process loopback peers.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace Fuzz {

// Creates the application object once. Call from LLVMFuzzerInitialize.
void init(int *argc, char ***argv);

// Aborts with the message: libFuzzer keeps the input that got here.
[[noreturn]] void fail(const char *what);

// Processes events until pred() holds; false after maxMs (a hang libFuzzer would also catch).
bool pump(const std::function<bool()> &pred, int maxMs = 2000);

// Bytes the kernel holds for this socket that Qt has not read yet.
int pendingInKernel(const QTcpSocket *socket);

// Everything written on `from` has reached `to` and `to`'s owner has read it all.
bool drained(const QTcpSocket *from, const QTcpSocket *to);

// Takes the next connection of the server once one is there and ready() holds; null on time-out.
QPointer<QTcpSocket> accept(QTcpServer *server, const std::function<bool()> &ready);

// Walks records of [type][length, 16 bits big-endian][payload] from offset on; a length running
// past the end takes what is left. The targets use it to build well-framed messages from input.
void forEachRecord(const uint8_t *data, size_t size, size_t offset,
                   const std::function<void(quint8 type, const QByteArray &payload)> &take);

} // namespace Fuzz

// LLVMFuzzerInitialize for a target that needs nothing but the application object.
#define FUZZ_QT_INITIALIZE()                                                                       \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                                   \
    {                                                                                              \
        Fuzz::init(argc, argv);                                                                    \
        return 0;                                                                                  \
    }

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            Fuzz::fail("check failed: " #cond " at " __FILE__ ":" FUZZ_STR(__LINE__));             \
    } while (0)
#define FUZZ_STR2(x) #x
#define FUZZ_STR(x) FUZZ_STR2(x)

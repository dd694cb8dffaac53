#pragma once

// Both Modbus benchmarks start a Python peer of the test suite on a free loopback port.

#include "testsupport.h"

#include <cstdio>

namespace ModbusBench {

// Debian's python3 on a script of the source tree, the port as its first argument; false (with a
// line on stderr) when it does not come up.
inline bool startPeer(TestSupport::PeerProcess &peer, const QString &script, quint16 port,
                      const QStringList &more = {})
{
    const QStringList args = QStringList{QStringLiteral(CV_SOURCE_DIR) + script, QString::number(port)} + more;
    if (peer.start(TestSupport::python3(), args) && TestSupport::waitForPort(port, 20000))
        return true;
    std::fprintf(stderr, "%s did not start (python3 and python3-pymodbus installed?)\n%s\n", qPrintable(script),
                 peer.log().constData());
    return false;
}

} // namespace ModbusBench

#include "portprober.h"

#include "tcphandshake.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

PortProber::PortProber(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_deadlineTimer = new QTimer(this);
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &QTimer::timeout, this, &PortProber::expireProbes);
    m_resumeTimer = new QTimer(this);
    m_resumeTimer->setSingleShot(true);
    m_resumeTimer->setInterval(0);
    connect(m_resumeTimer, &QTimer::timeout, this, &PortProber::pumpQueue);
}

PortProber::~PortProber()
{
    // Sockets are children and go with the prober; only the records are ours.
    m_deadlineTimer->stop();
    for (PortProbe *probe : qAsConst(m_active)) {
        probe->done = true;
        probe->socket->disconnect(this);
        probe->socket->abort();
        delete probe;
    }
    m_active.clear();
}

void PortProber::setConcurrency(int value)
{
    m_concurrency = std::clamp(value, MinConcurrency, MaxConcurrency);
}

bool PortProber::start(const QVector<PortTarget> &targets, int timeoutMs)
{
    if (m_running || targets.isEmpty())
        return false;
    m_pending = targets;
    m_next = 0;
    m_timeoutMs = std::max(1, timeoutMs);
    m_running = true;
    pumpQueue();
    return true;
}

QVector<PortProbeResult> PortProber::stop()
{
    QVector<PortProbeResult> cancelled;
    if (!m_running)
        return cancelled;
    m_running = false;
    m_pending.clear();
    m_next = 0;
    const QList<PortProbe *> probes = m_active.values();
    m_active.clear();
    for (PortProbe *probe : probes) {
        cancelled.append({probe->host, probe->port, PortTestStatus::Error, probe->clock.elapsedMs(),
                          QStringLiteral("已取消")});
        release(probe);
    }
    m_deadlines.clear();
    m_deadlineTimer->stop();
    m_resumeTimer->stop();
    return cancelled;
}

void PortProber::pumpQueue()
{
    if (m_pumping) {
        // A probe that failed inside connectToHost reports from within startProbe; starting the
        // next one from there would nest one stack frame per target.
        m_pumpAgain = true;
        return;
    }
    // Once a turn's budget is spent, probes start again only when the resume timer has fired.
    if (m_resumeTimer->isActive())
        return;
    m_pumping = true;
    QElapsedTimer turn;
    turn.start();
    do {
        m_pumpAgain = false;
        while (m_running && m_active.size() < m_concurrency && m_next < m_pending.size()) {
            if (turn.nsecsElapsed() >= ProbeSocket::TurnBudgetNs) {
                m_resumeTimer->start();
                break;
            }
            startProbe(m_pending.at(m_next++));
        }
    } while (m_pumpAgain && !m_resumeTimer->isActive());
    m_pumping = false;
    if (m_running && m_next >= m_pending.size() && m_active.isEmpty())
        finishScan();
}

void PortProber::startProbe(const PortTarget &target)
{
    auto *probe = new PortProbe;
    probe->host = target.host;
    probe->port = target.port;
    probe->socket = ProbeSocket::create(this);
    probe->serial = ++m_nextSerial;
    QTcpSocket *socket = probe->socket;
    m_active.insert(socket, probe);

    emit probeStarted(probe->host, probe->port);
    probe->clock.start();
    socket->connectToHost(probe->host, quint16(probe->port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // A connect to this machine is mostly settled by now: a refusal ends the probe in this turn,
    // and so does anything the socket settled within the call; only the rest wait for signals.
    const ProbeSocket::Clock::Settled settled = probe->clock.settle(socket);
    if (settled.state == ProbeSocket::Clock::Settled::Failed) {
        onSettledError(probe, settled.error);
        return;
    }
    if (settled.state == ProbeSocket::Clock::Settled::Connected) {
        reportConnected(probe, settled.toItself);
        return;
    }
    switch (socket->state()) {
    case QAbstractSocket::UnconnectedState: // failed within the call, a name it rejects for one
        onProbeError(probe, socket->error());
        return;
    case QAbstractSocket::ConnectedState:
        onProbeConnected(probe);
        return;
    default:
        break;
    }
    connect(socket, &QTcpSocket::connected, this, [this, probe, socket] {
        const InSignal scope(this, socket);
        onProbeConnected(probe);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, probe, socket](QAbstractSocket::SocketError error) {
        const InSignal scope(this, socket);
        onProbeError(probe, error);
    });
    m_bySerial.insert(probe->serial, probe);
    m_deadlines.push_back({m_clock.elapsed() + m_timeoutMs, probe->serial});
    if (!m_deadlineTimer->isActive())
        m_deadlineTimer->start(m_timeoutMs);
}

void PortProber::onProbeConnected(PortProbe *probe)
{
    reportConnected(probe, ProbeSocket::connectedToItself(probe->socket));
}

void PortProber::reportConnected(PortProbe *probe, bool toItself)
{
    if (toItself)
        report(probe, PortTestStatus::Closed, QStringLiteral("连接到了自身（无服务监听）"));
    else
        report(probe, PortTestStatus::Open, QStringLiteral("TCP 连接成功"));
}

void PortProber::onProbeError(PortProbe *probe, QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        report(probe, PortTestStatus::Closed, QStringLiteral("连接被拒绝"));
        break;
    case QAbstractSocket::HostNotFoundError:
        report(probe, PortTestStatus::Error, QStringLiteral("主机名无法解析"));
        break;
    case QAbstractSocket::NetworkError:
        report(probe, PortTestStatus::Error, QStringLiteral("网络不可达"));
        break;
    default:
        report(probe, PortTestStatus::Error, probe->socket->errorString());
        break;
    }
}

void PortProber::onSettledError(PortProbe *probe, int code)
{
    // The outcomes the socket would have reported for these codes.
    if (Platform::isConnectionRefused(code))
        report(probe, PortTestStatus::Closed, QStringLiteral("连接被拒绝"));
    else if (Platform::isNetworkUnreachable(code))
        report(probe, PortTestStatus::Error, QStringLiteral("网络不可达"));
    else
        report(probe, PortTestStatus::Error, qt_error_string(code));
}

void PortProber::onProbeTimeout(PortProbe *probe)
{
    report(probe, PortTestStatus::Timeout, QStringLiteral("连接超时（%1 ms）").arg(m_timeoutMs));
}

void PortProber::expireProbes()
{
    const qint64 now = m_clock.elapsed();
    while (!m_deadlines.empty()) {
        const Deadline next = m_deadlines.front();
        PortProbe *probe = m_bySerial.value(next.serial);
        if (!probe) {
            m_deadlines.pop_front(); // finished before its limit
            continue;
        }
        if (next.dueMs > now) {
            m_deadlineTimer->start(int(next.dueMs - now));
            return;
        }
        m_deadlines.pop_front();
        onProbeTimeout(probe); // may start probes, which queue their limits behind
    }
}

void PortProber::report(PortProbe *probe, PortTestStatus status, const QString &note)
{
    if (probe->done)
        return;
    const PortProbeResult result{probe->host, probe->port, status, probe->clock.resultMs(probe->socket),
                                 note};
    m_active.remove(probe->socket);
    release(probe);
    emit probeReported(result);
    pumpQueue();
}

void PortProber::release(PortProbe *probe)
{
    probe->done = true;
    m_bySerial.remove(probe->serial);
    probe->socket->disconnect(this);
    probe->socket->abort();
    // A socket inside its own signal goes once that is over; any other goes at once, so a fast run
    // does not pile up thousands of deletions for the event loop.
    if (probe->socket == m_inSignal)
        probe->socket->deleteLater();
    else
        delete probe->socket;
    delete probe;
}

void PortProber::finishScan()
{
    m_running = false;
    m_deadlines.clear();
    m_deadlineTimer->stop();
    m_resumeTimer->stop();
    m_pending.clear();
    m_next = 0;
    emit finished();
}

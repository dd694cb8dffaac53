#pragma once

#include "porttargets.h"
#include "probesocket.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QVector>

#include <deque>

class QTcpSocket;
class QTimer;

// A finished probe as the prober reports it. note is an untranslated Chinese source text, or the
// socket's own error string.
struct PortProbeResult
{
    QString host;
    int port = 0;
    PortTestStatus status = PortTestStatus::Waiting;
    qint64 elapsedMs = 0;
    QString note;
};

// Probes a list of targets with plain TCP connects, at most concurrency() connections in flight,
// each with its own time limit. Nothing is sent or read: an accepted connection is aborted at
// once. Every started probe ends in exactly one probeReported, except those cut off by stop(),
// which hands them back instead. Everything runs on the thread of the prober's event loop.
class PortProber : public QObject
{
    Q_OBJECT

public:
    static constexpr int MinConcurrency = 1;
    static constexpr int MaxConcurrency = 128;
    static constexpr int DefaultConcurrency = 32;

    explicit PortProber(QObject *parent = nullptr);
    ~PortProber() override;

    // Clamped into MinConcurrency..MaxConcurrency; a change during a run counts from the next
    // probe started.
    void setConcurrency(int value);
    int concurrency() const { return m_concurrency; }

    // Starts a run; false (and nothing happens) while one is running or without targets.
    bool start(const QVector<PortTarget> &targets, int timeoutMs);
    // Ends a run at once: queued targets are dropped, probes in flight are aborted and returned
    // as Error "已取消" with their elapsed time. No probeReported or finished follows.
    QVector<PortProbeResult> stop();

    bool isRunning() const { return m_running; }
    int activeCount() const { return int(m_active.size()); }
    int pendingCount() const { return int(m_pending.size() - m_next); }
    int timeoutMs() const { return m_timeoutMs; }

signals:
    void probeStarted(const QString &host, int port);
    void probeReported(const PortProbeResult &result);
    // The last probe of the run has reported.
    void finished();

private:
    struct PortProbe
    {
        QString host;
        int port = 0;
        QTcpSocket *socket = nullptr;
        quint64 serial = 0;
        ProbeSocket::Clock clock;
        bool done = false;
    };

    void pumpQueue();
    void startProbe(const PortTarget &target);
    void onProbeConnected(PortProbe *probe);
    // Open, unless the connect met itself (nothing listens there).
    void reportConnected(PortProbe *probe, bool toItself);
    void onProbeError(PortProbe *probe, QAbstractSocket::SocketError error);
    // A connect the system failed within connectToHost, with the system's error code.
    void onSettledError(PortProbe *probe, int code);
    void onProbeTimeout(PortProbe *probe);
    // Times out every probe whose limit has passed, then waits for the next limit.
    void expireProbes();
    void report(PortProbe *probe, PortTestStatus status, const QString &note);
    // Marks the probe done, aborts it, and deletes its socket and record.
    void release(PortProbe *probe);
    void finishScan();

    // The socket whose signal is being handled, while it is.
    QTcpSocket *m_inSignal = nullptr;
    struct InSignal
    {
        InSignal(PortProber *prober, QTcpSocket *socket) : prober(prober), outer(prober->m_inSignal)
        {
            prober->m_inSignal = socket;
        }
        ~InSignal() { prober->m_inSignal = outer; }
        PortProber *prober;
        QTcpSocket *outer;
    };

    QVector<PortTarget> m_pending; // taken from m_next on
    int m_next = 0;
    QHash<QTcpSocket *, PortProbe *> m_active;
    // One timer for all limits: every probe has the same one, so they fall due in the order the
    // probes started. Entries of probes already finished are skipped when they come up.
    struct Deadline
    {
        qint64 dueMs;
        quint64 serial;
    };
    std::deque<Deadline> m_deadlines;
    QHash<quint64, PortProbe *> m_bySerial;
    quint64 m_nextSerial = 0;
    QElapsedTimer m_clock;
    QTimer *m_deadlineTimer = nullptr;
    QTimer *m_resumeTimer = nullptr; // goes on with the queue on the next turn of the event loop
    int m_concurrency = DefaultConcurrency;
    int m_timeoutMs = 800;
    bool m_running = false;
    bool m_pumping = false;   // a pump is on the stack: a nested one only asks it to go round again
    bool m_pumpAgain = false;
};

Q_DECLARE_METATYPE(PortProbeResult)

#include "packetlogsink.h"

PacketLogSink::PacketLogSink(UiKit::LogView *view, QObject *parent)
    : QObject(parent), m_view(view)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(FlushDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &PacketLogSink::flush);
}

void PacketLogSink::appendPacket(PacketLog::Direction dir, const QString &peer, const QByteArray &bytes,
                                 int viewMode)
{
    Queued q{dir, peer, bytes, viewMode, PacketLog::rowCount(bytes, viewMode)};
    m_queuedRows += q.rows;
    m_queue.push_back(std::move(q));
    // Keep only what one batch can show; the newest packet always stays.
    while (m_queue.size() > 1 && m_queuedRows > MaxRowsPerBatch)
        dropOldest();
    if (!m_timer.isActive()) {
        const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : m_pauseMs;
        m_timer.start(int(qBound<qint64>(FlushDelayMs, m_pauseMs - since, 1000)));
    }
}

void PacketLogSink::dropOldest()
{
    m_queuedRows -= m_queue.front().rows;
    m_queue.pop_front();
    ++m_skipped;
}

void PacketLogSink::flush()
{
    m_timer.stop();
    if (!m_view) {
        m_queue.clear();
        m_queuedRows = 0;
        m_skipped = 0;
        return;
    }
    if (m_skipped > 0)
        m_view->append(UiKit::LogKind::WARN,
                       QStringLiteral("日志写入跟不上，已略过 %1 个数据包的显示（收发计数不受影响）。")
                           .arg(m_skipped));
    m_skipped = 0;
    std::deque<Queued> batch;
    batch.swap(m_queue);
    m_queuedRows = 0;
    if (batch.empty())
        return;
    QElapsedTimer cost;
    cost.start();
    for (const Queued &q : batch) {
        const UiKit::LogKind kind =
            q.dir == PacketLog::Direction::Received ? UiKit::LogKind::RX : UiKit::LogKind::TX;
        for (const PacketLog::Line &line : PacketLog::lines(q.dir, q.peer, q.bytes, q.viewMode)) {
            if (line.type == PacketLog::Line::HeaderWithDump)
                m_view->appendWithDump(kind, line.text, line.dump);
            else
                m_view->appendRaw(kind, line.text); // peer bytes are never looked up as messages
        }
    }
    m_pauseMs = qMax<qint64>(FlushDelayMs, 3 * cost.elapsed());
    m_sinceFlush.start();
}

void PacketLogSink::append(UiKit::LogKind kind, const QString &sourceText)
{
    flush();
    if (m_view)
        m_view->append(kind, sourceText);
}

void PacketLogSink::appendSeparator(const QString &sourceText)
{
    flush();
    if (m_view)
        m_view->appendSeparator(sourceText);
}

void PacketLogSink::clear()
{
    m_timer.stop();
    m_queue.clear();
    m_queuedRows = 0;
    m_skipped = 0;
    if (m_view)
        m_view->clear();
}

#include "packetlogsink.h"

PacketLogSink::PacketLogSink(UiKit::LogView *view, QObject *parent)
    : QObject(parent), m_view(view)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(FlushDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &PacketLogSink::writeSlice);
}

void PacketLogSink::appendPacket(PacketLog::Direction dir, const QString &peer, const QByteArray &bytes,
                                 int viewMode)
{
    Item item;
    item.type = Item::Packet;
    item.dir = dir;
    item.text = peer;
    item.bytes = bytes;
    item.viewMode = viewMode;
    // A header with its dump is two entries of the view, the text line one.
    item.entries = (viewMode != PacketLog::TextOnly ? 2 : 0) + (viewMode != PacketLog::HexOnly ? 1 : 0);
    item.cost = qint64(EntryCost) * item.entries + qint64(RowCost) * PacketLog::rowCount(bytes, viewMode);
    enqueue(std::move(item));
    trimQueue();
    if (!m_timer.isActive())
        m_timer.start();
}

void PacketLogSink::append(UiKit::LogKind kind, const QString &sourceText)
{
    Item item;
    item.type = Item::Line;
    item.kind = kind;
    item.text = sourceText;
    pageLine(std::move(item));
}

void PacketLogSink::appendSeparator(const QString &sourceText)
{
    Item item;
    item.type = Item::Separator;
    item.text = sourceText;
    pageLine(std::move(item));
}

void PacketLogSink::pageLine(Item item)
{
    item.cost = EntryCost;
    if (m_queuedCost <= SliceBudget) {
        flush();
        write(item);
    } else {
        enqueue(std::move(item));
    }
}

void PacketLogSink::enqueue(Item item)
{
    m_queuedCost += item.cost;
    m_queuedEntries += item.entries;
    m_queue.push_back(std::move(item));
}

// Leaves out the oldest packets while the queue holds more than the view could write in time or
// keep at all. Page lines stay; the newest packet stays whatever its size.
void PacketLogSink::trimQueue()
{
    auto over = [this] {
        return m_queuedCost > QueueBudget || m_queuedEntries > UiKit::LogView::MaxBlocks;
    };
    auto it = m_queue.begin();
    while (over() && it != m_queue.end() && std::next(it) != m_queue.end()) {
        if (it->type != Item::Packet) {
            ++it;
            continue;
        }
        m_queuedCost -= it->cost;
        m_queuedEntries -= it->entries;
        const qint64 skipped = it->skippedBefore + 1;
        it = m_queue.erase(it);
        it->skippedBefore += skipped;
    }
}

void PacketLogSink::write(const Item &item)
{
    if (!m_view)
        return;
    if (item.skippedBefore > 0)
        m_view->append(UiKit::LogKind::WARN,
                       QStringLiteral("日志写入跟不上，已略过 %1 个数据包的显示（收发计数不受影响）。")
                           .arg(item.skippedBefore));
    switch (item.type) {
    case Item::Line:
        m_view->append(item.kind, item.text);
        return;
    case Item::Separator:
        m_view->appendSeparator(item.text);
        return;
    case Item::Packet:
        break;
    }
    const UiKit::LogKind kind =
        item.dir == PacketLog::Direction::Received ? UiKit::LogKind::RX : UiKit::LogKind::TX;
    for (const PacketLog::Line &line : PacketLog::lines(item.dir, item.text, item.bytes, item.viewMode)) {
        if (line.type == PacketLog::Line::HeaderWithDump)
            m_view->appendWithDump(kind, line.text, line.dump);
        else
            m_view->appendRaw(kind, line.text); // peer bytes are never looked up as messages
    }
}

void PacketLogSink::writeSlice()
{
    QElapsedTimer took;
    took.start();
    qint64 spent = 0;
    while (!m_queue.empty() && (spent == 0 || spent + m_queue.front().cost <= SliceBudget)) {
        const Item item = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedCost -= item.cost;
        m_queuedEntries -= item.entries;
        spent += qMax<qint64>(1, item.cost);
        write(item);
    }
    scheduleNext(took.elapsed());
}

void PacketLogSink::scheduleNext(qint64 tookMs)
{
    if (m_queue.empty())
        return;
    m_timer.start(int(qBound<qint64>(FlushDelayMs, 3 * tookMs, 1000)));
}

void PacketLogSink::flush()
{
    m_timer.stop();
    while (!m_queue.empty()) {
        const Item item = std::move(m_queue.front());
        m_queue.pop_front();
        write(item);
    }
    m_queuedCost = 0;
    m_queuedEntries = 0;
}

void PacketLogSink::clear()
{
    m_timer.stop();
    m_queue.clear();
    m_queuedCost = 0;
    m_queuedEntries = 0;
    if (m_view)
        m_view->clear();
}

#include "logsink.h"

#include <QElapsedTimer>

namespace UiKit {

namespace {

int textRows(const QString &text)
{
    return 1 + int(text.count(QLatin1Char('\n')));
}

qint64 costOf(int entries, int rows)
{
    return qint64(LogSink::EntryCost) * entries + qint64(LogSink::RowCost) * rows;
}

} // namespace

LogSink::LogSink(LogView *view, QObject *parent)
    : QObject(parent), m_view(view),
      m_skippedMessage(QStringLiteral("日志写入跟不上，已略过 %1 个数据包的显示（收发计数不受影响）。"))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(FlushDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &LogSink::writeSlice);
}

void LogSink::setSkippedMessage(const QString &sourceWithCount)
{
    m_skippedMessage = sourceWithCount;
}

void LogSink::setSliceBudget(int micros)
{
    m_sliceBudget = qMax(1, micros);
}

void LogSink::append(LogKind kind, const QString &sourceText)
{
    pageLine([kind, sourceText](LogView &v) { v.append(kind, sourceText); }, 1, textRows(sourceText));
}

void LogSink::appendRaw(LogKind kind, const QString &text)
{
    pageLine([kind, text](LogView &v) { v.appendRaw(kind, text); }, 1, textRows(text));
}

void LogSink::appendWithDump(LogKind kind, const QString &sourceText, const QByteArray &bytes)
{
    pageLine([kind, sourceText, bytes](LogView &v) { v.appendWithDump(kind, sourceText, bytes); }, 2,
             textRows(sourceText) + dumpRows(bytes.size()));
}

void LogSink::appendRawWithDump(LogKind kind, const QString &text, const QByteArray &bytes)
{
    pageLine([kind, text, bytes](LogView &v) { v.appendRawWithDump(kind, text, bytes); }, 2,
             textRows(text) + dumpRows(bytes.size()));
}

void LogSink::appendSeparator(const QString &sourceText)
{
    pageLine([sourceText](LogView &v) { v.appendSeparator(sourceText); }, 1, 1);
}

void LogSink::appendBlankLine()
{
    pageLine([](LogView &v) { v.appendBlankLine(); }, 1, 1);
}

void LogSink::appendTraffic(int entries, int rows, Writer writer)
{
    Item item;
    item.traffic = true;
    item.writer = std::move(writer);
    item.entries = entries;
    item.cost = costOf(entries, rows);
    enqueue(std::move(item));
    trimQueue();
    if (!m_timer.isActive())
        m_timer.start(FlushDelayMs);
}

void LogSink::appendTrafficRaw(LogKind kind, const QString &text)
{
    appendTraffic(1, textRows(text), [kind, text](LogView &v) { v.appendRaw(kind, text); });
}

void LogSink::appendTrafficWithDump(LogKind kind, const QString &sourceText, const QByteArray &bytes)
{
    appendTraffic(2, textRows(sourceText) + dumpRows(bytes.size()),
                  [kind, sourceText, bytes](LogView &v) { v.appendWithDump(kind, sourceText, bytes); });
}

void LogSink::appendTrafficRawWithDump(LogKind kind, const QString &text, const QByteArray &bytes)
{
    appendTraffic(2, textRows(text) + dumpRows(bytes.size()),
                  [kind, text, bytes](LogView &v) { v.appendRawWithDump(kind, text, bytes); });
}

void LogSink::pageLine(Writer writer, int entries, int rows)
{
    Item item;
    item.writer = std::move(writer);
    item.entries = entries;
    item.cost = costOf(entries, rows);
    if (m_queuedCost <= m_sliceBudget) {
        flush();
        write(item);
    } else {
        enqueue(std::move(item));
    }
}

void LogSink::enqueue(Item item)
{
    m_queuedCost += item.cost;
    m_queuedEntries += item.entries;
    m_queue.push_back(std::move(item));
}

// Leaves out the oldest traffic while the queue holds more than the view could write in time or
// keep at all. Page lines stay; the newest item stays whatever its size.
void LogSink::trimQueue()
{
    auto over = [this] {
        return m_queuedCost > QueueBudget || m_queuedEntries > LogView::MaxBlocks;
    };
    auto it = m_queue.begin();
    while (over() && it != m_queue.end() && std::next(it) != m_queue.end()) {
        if (!it->traffic) {
            ++it;
            continue;
        }
        m_queuedCost -= it->cost;
        m_queuedEntries -= it->entries;
        const qint64 skipped = it->skippedBefore + 1;
        ++m_skippedTotal;
        it = m_queue.erase(it);
        it->skippedBefore += skipped;
    }
}

void LogSink::write(const Item &item)
{
    if (!m_view)
        return;
    if (item.skippedBefore > 0)
        m_view->append(LogKind::WARN, QString(m_skippedMessage).replace(QLatin1String("%1"),
                                                                        QString::number(item.skippedBefore)));
    item.writer(*m_view);
}

void LogSink::writeSlice()
{
    QElapsedTimer took;
    took.start();
    qint64 spent = 0;
    // The estimate can be low (a busy machine, a view that paints slowly): the clock ends a slice too.
    while (!m_queue.empty() && (spent == 0 || (spent + m_queue.front().cost <= m_sliceBudget
                                               && took.nsecsElapsed() < qint64(m_sliceBudget) * 1000))) {
        const Item item = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedCost -= item.cost;
        m_queuedEntries -= item.entries;
        spent += qMax<qint64>(1, item.cost);
        write(item);
    }
    scheduleNext(took.elapsed());
}

void LogSink::scheduleNext(qint64 tookMs)
{
    if (m_queue.empty())
        return;
    // Shorter slices come back sooner, so the log keeps its share of the time.
    const qint64 least = qMax<qint64>(1, qint64(FlushDelayMs) * m_sliceBudget / SliceBudget);
    m_timer.start(int(qBound<qint64>(qMin<qint64>(least, FlushDelayMs), 3 * tookMs, 1000)));
}

void LogSink::flush()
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

void LogSink::clear()
{
    m_timer.stop();
    m_queue.clear();
    m_queuedCost = 0;
    m_queuedEntries = 0;
    m_skippedTotal = 0;
    if (m_view)
        m_view->clear();
}

} // namespace UiKit

#pragma once

#include "logview.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

namespace UiKit {

// Writes a page's log without letting a busy peer or a chatty child process stall the window.
// Every line a socket or process callback produces goes through here, never straight into the
// LogView: the callback only queues, the view is written on a short timer, a slice at a time.
//
// One slice costs the view at most about SliceBudget microseconds, and the pause after a slice is
// at least three times what it took, so the log never takes more than a quarter of the event loop
// from the sockets. A burst is therefore written in full, only spread over a few slices.
//
// Two sorts of entries:
//
//   * page lines (append, appendRaw, appendWithDump, appendSeparator, appendBlankLine): the
//     page's own messages. They keep their place and are never left out. With little queued they
//     are written at once, behind a backlog they wait their turn.
//   * traffic (appendTraffic*): what a peer or a child process produced. Only a flood that outruns
//     the view for long loses any of it: the queue holds at most QueueBudget microseconds of
//     writing (and never more entries than the view keeps), and beyond that its oldest traffic
//     entries are left out before they are formatted. One WARN line at their place says how many
//     (setSkippedMessage). Counters of the page are the page's business and stay exact.
class LogSink : public QObject
{
public:
    static constexpr int FlushDelayMs = 30;
    // Estimated cost of writing, in microseconds: per entry of the view and per row of text.
    static constexpr int EntryCost = 100;
    static constexpr int RowCost = 20;
    static constexpr int SliceBudget = 25000;
    static constexpr int QueueBudget = 250000;

    // Writes one traffic item into the view when its turn comes (not called for skipped items).
    using Writer = std::function<void(LogView &view)>;

    explicit LogSink(LogView *view, QObject *parent = nullptr);

    // The WARN line for skipped traffic: a Chinese source with %1 for the count.
    void setSkippedMessage(const QString &sourceWithCount);
    // A page that owes its peer quick answers on the same thread may write in shorter slices
    // (microseconds; SliceBudget unless set), which then follow each other sooner.
    void setSliceBudget(int micros);

    // Page lines (same meaning as the LogView functions of the same names).
    void append(LogKind kind, const QString &sourceText);
    void appendRaw(LogKind kind, const QString &text);
    void appendWithDump(LogKind kind, const QString &sourceText, const QByteArray &bytes);
    void appendRawWithDump(LogKind kind, const QString &text, const QByteArray &bytes);
    void appendSeparator(const QString &sourceText);
    void appendBlankLine();

    // Traffic. `entries` is how many entries of the view the item writes, `rows` how many rows of
    // text they hold in all (dump rows included); together they estimate its cost.
    void appendTraffic(int entries, int rows, Writer writer);
    void appendTrafficRaw(LogKind kind, const QString &text);
    void appendTrafficWithDump(LogKind kind, const QString &sourceText, const QByteArray &bytes);
    void appendTrafficRawWithDump(LogKind kind, const QString &text, const QByteArray &bytes);

    // Writes out everything queued now.
    void flush();
    // Drops the queue and empties the view.
    void clear();

    int queuedItems() const { return int(m_queue.size()); }
    // Traffic entries left out since the sink was made (or cleared).
    qint64 skippedTotal() const { return m_skippedTotal; }

    // Rows of a hex dump of `size` bytes (16 a row).
    static int dumpRows(qint64 size) { return int(qMin<qint64>((size + 15) / 16, 1 << 24)); }

private:
    struct Item
    {
        bool traffic = false;
        Writer writer;
        int entries = 1;
        qint64 cost = 0;
        qint64 skippedBefore = 0; // traffic items left out just before this item
    };

    void pageLine(Writer writer, int entries, int rows);
    void enqueue(Item item);
    void trimQueue();
    void writeSlice();
    void write(const Item &item);
    void scheduleNext(qint64 tookMs);

    QPointer<LogView> m_view;
    QTimer m_timer;
    QString m_skippedMessage;
    std::deque<Item> m_queue;
    qint64 m_queuedCost = 0;
    int m_queuedEntries = 0;
    qint64 m_skippedTotal = 0;
    int m_sliceBudget = SliceBudget;
};

} // namespace UiKit

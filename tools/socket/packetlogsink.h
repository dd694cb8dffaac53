#pragma once

#include "logview.h"
#include "packetlog.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>

// Writes a socket page's traffic into its log view without letting a busy link stall the window.
//
// Packets are queued as they arrive and written on a short timer, a slice at a time: one slice
// costs the view at most about SliceBudget microseconds, and the pause after a slice is at least
// three times what it took, so the log never takes more than a quarter of the event loop from
// the sockets. A burst is therefore written in full, only spread over a few slices.
//
// Only a flood that outruns the view for long loses lines: the queue holds at most QueueBudget
// microseconds of writing (and never more entries than the view keeps), and beyond that its
// oldest packets are left out before they are formatted (the page still counts their bytes). One
// WARN line, at their place, says how many.
//
// The page's own lines (append, appendSeparator) keep their place among the packets: with little
// queued they are written at once after it, behind a backlog they wait in the queue. They are
// never left out.
//
// Shared by the TCP and UDP pages.
class PacketLogSink : public QObject
{
public:
    static constexpr int FlushDelayMs = 30;
    // Estimated cost of writing, in microseconds: per entry of the view and per row of text.
    static constexpr int EntryCost = 100;
    static constexpr int RowCost = 20;
    static constexpr int SliceBudget = 25000;
    static constexpr int QueueBudget = 250000;

    explicit PacketLogSink(UiKit::LogView *view, QObject *parent = nullptr);

    // One packet, written in the given view mode ("显示" combo index).
    void appendPacket(PacketLog::Direction dir, const QString &peer, const QByteArray &bytes,
                      int viewMode);

    // The page's own lines (Chinese sources, translated by the view).
    void append(UiKit::LogKind kind, const QString &sourceText);
    void appendSeparator(const QString &sourceText);

    // Writes out everything queued now.
    void flush();
    // Drops the queue and empties the view.
    void clear();

    int queuedItems() const { return int(m_queue.size()); }

private:
    struct Item
    {
        enum Type { Packet, Line, Separator } type = Packet;
        PacketLog::Direction dir = PacketLog::Direction::Received;
        UiKit::LogKind kind = UiKit::LogKind::INFO;
        QString text; // peer of a packet, else the source text
        QByteArray bytes;
        int viewMode = 0;
        int entries = 1;
        qint64 cost = 0;
        qint64 skippedBefore = 0; // packets left out just before this item
    };

    void enqueue(Item item);
    void pageLine(Item item);
    void trimQueue();
    void writeSlice();
    void write(const Item &item);
    void scheduleNext(qint64 tookMs);

    QPointer<UiKit::LogView> m_view;
    QTimer m_timer;
    std::deque<Item> m_queue;
    qint64 m_queuedCost = 0;
    int m_queuedEntries = 0;
};

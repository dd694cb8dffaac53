#pragma once

#include "logview.h"
#include "packetlog.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>

// Writes a socket page's traffic into its log view in batches. Packets are queued as they arrive
// and written together on a short timer, so a burst of reads costs one update of the view instead
// of one per read. The page's own lines (append, appendSeparator) first write out everything
// queued, so the log keeps the order in which things happened.
//
// The view keeps only its newest entries; a batch larger than the view could show has its oldest
// packets left out before they are formatted (their bytes are still counted by the page), and one
// WARN line says how many were left out. A quiet link never loses a line this way.
//
// Shared by the TCP and UDP pages.
class PacketLogSink : public QObject
{
public:
    // A batch is written this long after its first packet, or later while writing is slow: the
    // pause after a batch is at least three times what writing it took, so the log never takes
    // more than a quarter of the event loop from the sockets.
    static constexpr int FlushDelayMs = 30;
    // Rows (header, dump and text rows) one batch may write: about 1000 dump rows (16 KB of
    // payload) cost some 25 ms in the view. The newest packet is written whatever its size.
    static constexpr int MaxRowsPerBatch = 1100;

    explicit PacketLogSink(UiKit::LogView *view, QObject *parent = nullptr);

    // One packet, written in the given view mode ("显示" combo index).
    void appendPacket(PacketLog::Direction dir, const QString &peer, const QByteArray &bytes,
                      int viewMode);

    // The page's own lines (Chinese sources, translated by the view).
    void append(UiKit::LogKind kind, const QString &sourceText);
    void appendSeparator(const QString &sourceText);

    // Writes out whatever is queued now.
    void flush();
    // Drops the queue and empties the view.
    void clear();

    int queuedPackets() const { return int(m_queue.size()); }

private:
    struct Queued
    {
        PacketLog::Direction dir;
        QString peer;
        QByteArray bytes;
        int viewMode;
        int rows;
    };

    void dropOldest();

    QPointer<UiKit::LogView> m_view;
    QTimer m_timer;
    QElapsedTimer m_sinceFlush;
    qint64 m_pauseMs = FlushDelayMs; // wanted pause after the last batch
    std::deque<Queued> m_queue;
    int m_queuedRows = 0;
    qint64 m_skipped = 0; // packets left out of the current batch
};

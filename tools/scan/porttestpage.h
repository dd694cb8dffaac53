#pragma once

#include "ipagestate.h"
#include "porthistory.h"
#include "portprober.h"
#include "porttargets.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPoint;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTimer;
class QTreeWidgetItem;

// The TCP port tester: host and port lists become targets (PortTargets), PortProber connects to
// them with bounded concurrency, the page shows one row per target, four statistic tiles, and a
// history of the last runs that can be filled in or started again.
class PortTestPage : public QWidget, public IPageState
{
    Q_OBJECT

public:
    explicit PortTestPage(QWidget *parent = nullptr);
    ~PortTestPage() override;

    void saveState() override;
    void restoreState() override;

    static QColor statusColor(int status);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildUi();

    // A run
    QVector<PortTarget> buildTargets(QString *error, bool *explicitPorts, bool *truncated) const;
    void startScan();
    void stopScan();
    void finishScan();
    void onProbeReported(const PortProbeResult &result);
    // Writes the results reported since the last time into the table and the tiles.
    void flushResults();
    void appendWaitingRow(int row, const PortTarget &target);
    void setRowResult(const QString &host, int port, PortTestStatus status, qint64 elapsedMs, const QString &note);
    void updateSummary();
    void applyOnlyOpen();
    void copyTargetCell(int row);
    void setFeedback(const QString &source);
    void setRunning(bool running);

    // The history
    void addHistory(const QString &host, const QString &ports, const QString &targets, int total);
    void updateHistoryResult(int open, int total);
    void refreshHistoryView();
    void applyHistoryItem(QTreeWidgetItem *item, bool start);
    void showHistoryMenu(const QPoint &pos);
    void deleteHistoryItem(QTreeWidgetItem *item);
    void clearHistory();
    void saveHistory();
    void loadHistory();

    QLineEdit *m_hostEdit = nullptr;
    QLineEdit *m_portsEdit = nullptr;
    QSpinBox *m_timeoutBox = nullptr;
    QSpinBox *m_concurrencyBox = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QCheckBox *m_onlyOpenBox = nullptr;
    QTableWidget *m_table = nullptr;
    QTreeWidget *m_historyTree = nullptr;
    QLabel *m_historyEmptyLabel = nullptr;
    QLabel *m_historyCountLabel = nullptr;
    QPushButton *m_historyClearButton = nullptr;
    QVector<PortHistoryEntry> m_history; // newest first
    QLabel *m_totalValue = nullptr;
    QLabel *m_openValue = nullptr;
    QLabel *m_closedValue = nullptr;
    QLabel *m_errorValue = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_feedbackLabel = nullptr;

    PortProber *m_prober = nullptr;
    // Results wait here for the next flush: a fast run reports thousands a second, and the table
    // is written a few times a second rather than once per probe.
    QVector<PortProbeResult> m_pendingResults;
    QTimer *m_flushTimer = nullptr;
    QHash<QString, int> m_rows; // rowKey -> table row
    QElapsedTimer m_scanClock;
    int m_total = 0;
    int m_openCount = 0;
    int m_closedCount = 0;
    int m_timeoutCount = 0;
    int m_errorCount = 0;
    int m_timeoutMs = 800;
    QString m_hostSummary;
    QString m_portSummary;
    QString m_targetsText;
};

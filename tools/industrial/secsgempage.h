#pragma once

#include "ipagestate.h"
#include "secscodec.h"

#include <QByteArray>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <deque>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class SecsGemClient;

namespace UiKit {
class LogSink;
class LogView;
enum class LogKind : int;
}

// The HSMS/SECS-II host page: active or passive session, select and linktest, template or custom
// data messages, the frame log, and a table of data messages whose field-by-field dump is built
// when a row is selected.
class SecsGemPage : public QWidget, public IPageState
{
public:
    // The table keeps the newest rows only.
    static constexpr int kMaxRows = 500;
    // Hex dumps of huge frames are cut: the log shows this much of a frame, the detail view more.
    static constexpr int kLogDumpBytes = 16 * 1024;
    static constexpr int kDetailDumpBytes = 64 * 1024;
    static constexpr int kTemplateCount = 8;
    static constexpr int kRowFlushMs = 50;
    // Display work runs on the thread that answers the equipment, so it is done in pieces short
    // enough for a reply not to wait long behind one: the log and the table alike.
    static constexpr int kLogSliceMicros = 3000;
    static constexpr qint64 kRowSliceNs = 2 * 1000 * 1000;
    static constexpr int kRowResumeMs = 5;

    explicit SecsGemPage(QWidget *parent = nullptr);
    ~SecsGemPage() override;

    void saveState() override;
    void restoreState() override;

    static QByteArray templateBody(int index);
    static QString frameDumpText(const Secs::HsmsMessage &message, const QByteArray &raw);

private:
    void buildUi();
    void refreshUi();
    void onEventMessage(const QString &level, const QString &text);
    void onClientError(const QString &message);
    void onFrameLogged(bool tx, const Secs::HsmsMessage &message, const QByteArray &raw);
    void onConnectTimeout();
    void onMessageClicked(QTableWidgetItem *item);
    void showMessageDetail(int row);
    void onConnectClicked();
    void onDisconnectClicked();
    void onSelectClicked();
    void onLinktestClicked();
    void onSendClicked();
    void applyTemplate(int index);
    void onModeChanged();
    void onAutoReplyToggled(bool checked);
    void onClearClicked();
    void appendMessageRow(bool tx, const Secs::HsmsMessage &message, const QByteArray &raw);
    void flushRows();
    void logLine(UiKit::LogKind kind, const QString &sourceText);

    struct PendingRow
    {
        bool tx = false;
        Secs::HsmsMessage message;
        QByteArray raw;
        QTime time;
    };

    SecsGemClient *m_client = nullptr;
    QTimer m_connectTimer;
    QComboBox *m_mode = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
    QSpinBox *m_deviceId = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_disconnect = nullptr;
    QLabel *m_tcpChip = nullptr;
    QLabel *m_hsmsChip = nullptr;
    QLabel *m_peer = nullptr;
    QCheckBox *m_autoReply = nullptr;
    QComboBox *m_template = nullptr;
    QSpinBox *m_stream = nullptr;
    QSpinBox *m_function = nullptr;
    QCheckBox *m_wBit = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_select = nullptr;
    QPushButton *m_linktest = nullptr;
    QTabWidget *m_tabs = nullptr;
    UiKit::LogView *m_log = nullptr;
    UiKit::LogSink *m_sink = nullptr;
    QTableWidget *m_table = nullptr;
    QPlainTextEdit *m_detail = nullptr;
    bool m_connecting = false;
    static constexpr int kFittedColumns = 6;
    QTimer m_fitColumns;
    int m_fittedChars[kFittedColumns] = {}; // longest text of each fitted column so far
    bool m_widerColumns[kFittedColumns] = {}; // got a longer text since the last fit
    std::deque<PendingRow> m_pendingRows; // at most kMaxRows: older ones would leave at once
    QTimer m_rowFlush;
};

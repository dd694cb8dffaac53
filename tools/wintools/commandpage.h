#pragma once

#include "ipagestate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

#include "hexutil.h"

namespace UiKit {
class LogSink;
class LogView;
enum class LogKind : int;
}

// Runs one local command at a time, through the system shell or split into program and
// arguments, and shows its output line by line.
class CommandPage : public QWidget, public IPageState
{
    Q_OBJECT

public:
    static constexpr int MaxHistory = 50;
    // A stretch without line feed longer than this many characters is shown as a line of its own.
    static constexpr int MaxPendingLine = 65536;
    // The running summary is refreshed at most this often; the counts behind it stay exact.
    static constexpr int SummaryIntervalMs = 100;

    explicit CommandPage(QWidget *parent = nullptr);
    ~CommandPage() override;

    void saveState() override;
    void restoreState() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void run();
    void stop();
    void onTimeout();
    void setRunning(bool on);
    void setChip(const QString &text, const QString &state);
    void setSummary(const QString &text);
    void readChannel(QProcess::ProcessChannel channel);
    void emitLines(QString &pending, UiKit::LogKind kind, bool flushTail);
    void scheduleSummary();
    void updateRunningSummary();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onStartFailed();
    void addHistory(const QString &text);
    void walkHistory(int step);
    void applyPreset(int index);
    void browse();
    void saveLog();
    QString resolveWorkDir(QString *error) const;
    void focusInput();

    QComboBox *m_preset = nullptr;
    QLineEdit *m_input = nullptr;
    QLineEdit *m_workDir = nullptr;
    QPushButton *m_browse = nullptr;
    QSpinBox *m_timeout = nullptr;
    QCheckBox *m_shell = nullptr;
    QCheckBox *m_merge = nullptr;
    QCheckBox *m_autoScroll = nullptr;
    QPushButton *m_run = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_chip = nullptr;
    QLabel *m_summary = nullptr;
    UiKit::LogView *m_log = nullptr;
    UiKit::LogSink *m_sink = nullptr;
    QTimer *m_summaryTimer = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_save = nullptr;
    QProcess *m_process = nullptr;
    QTimer *m_timeoutTimer = nullptr;
    QElapsedTimer m_clock;
    // Decoded per channel as bytes arrive, so no cut ever falls inside a character; the text after
    // the last line feed waits for more.
    UiKit::StreamDecoder m_outDecoder;
    UiKit::StreamDecoder m_errDecoder;
    QString m_outBuffer;
    QString m_errBuffer;
    qint64 m_outBytes = 0;
    qint64 m_errBytes = 0;
    int m_lineCount = 0;
    QStringList m_history;
    int m_historyPos = -1;
    QString m_savedInput;
    QString m_lastCommand;
    bool m_busyWarned = false;
    bool m_running = false;
    bool m_timedOut = false;
    bool m_shellRetried = false;
    // Stop pressed during this run: the run is reported as aborted whatever the exit code.
    bool m_stopRequested = false;
    // Counts runs, so a delayed kill or a queued start report never touches a later run.
    quint64 m_runId = 0;
};

#pragma once

#include "hexutil.h"
#include "ipagestate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;

// One page for ping, tracert and ipconfig: builds the tool's argument list from a few options,
// runs it, shows its merged output as it arrives (bounded) and sums the run up at the end.
class NetDiagPage : public QWidget, public IPageState
{
    Q_OBJECT

public:
    enum Mode : int { Ping = 0, Tracert = 1, IpConfig = 2 };

    // The output buffer is cut back to at most KeepBytes once it holds more than MaxBytes.
    static constexpr int MaxBytes = 524288;
    static constexpr int KeepBytes = 393216;
    // New output reaches the console in batches, at most this often.
    static constexpr int FlushIntervalMs = 30;
    // Display lines are broken after this many characters (copying takes the console as shown).
    static constexpr int MaxLineChars = UiKit::DisplayLineChars;
    // At most this many characters go into the console per turn of the event loop: laying out
    // each new display line is what costs.
    static constexpr int FlushChars = 16384;
    // Stop asks like Ctrl+C first; a program still running this much later is killed.
    static constexpr int StopGraceMs = 1500;

    explicit NetDiagPage(Mode mode, QWidget *parent = nullptr);
    ~NetDiagPage() override;

    void saveState() override;
    void restoreState() override;

    bool isContinuousPing() const;

private:
    struct Command
    {
        QString program;
        QStringList arguments;
        QString display;
    };

    QString group() const;
    QVariant readDiagValue(const QString &key, const QVariant &def) const;
    void buildUi();
    QWidget *buildOptionPanel();
    Command buildCommand() const;
    void updateCommandPreview();
    void runCommand();
    void stopCommand();
    void setRunning(bool running);
    void setChip(const QString &text, const QString &state);
    void onReadyRead();
    void onProcessError(QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void scheduleFlush();
    void flushOutput();
    void trimConsole();

    void finishRun();
    void updateRunStatus(const QString &text);
    QString modeSummary(const QString &text) const;
    void appendConsoleLine(const QString &text);
    void copyOutput();
    void clearOutput();

    Mode mode;
    QLineEdit *m_target = nullptr;
    QStackedWidget *m_options = nullptr;
    QSpinBox *m_pingCount = nullptr;
    QSpinBox *m_pingSize = nullptr;
    QSpinBox *m_pingTimeout = nullptr;
    QCheckBox *m_pingContinuous = nullptr;
    QSpinBox *m_traceHops = nullptr;
    QSpinBox *m_traceTimeout = nullptr;
    QCheckBox *m_traceNoResolve = nullptr;
    QComboBox *m_ipconfigMode = nullptr;
    QPushButton *m_run = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_chip = nullptr;
    QLabel *m_preview = nullptr;
    QPlainTextEdit *m_console = nullptr;
    QCheckBox *m_autoScroll = nullptr;
    QLabel *m_summary = nullptr;
    QProcess *m_process = nullptr;
    QTimer *m_flushTimer = nullptr;
    QByteArray rawOutput;
    QString outputHeader;
    // Output decoded as it arrives and not yet in the console; a CR at its very end waits for a
    // possible LF of the next read.
    UiKit::StreamDecoder m_decoder;
    QString m_pendingText;
    // Characters of output the console holds after the header (and the drop notice), and the
    // length of its last line.
    int m_shownChars = 0;
    int m_lastLineChars = 0;
    bool outputDropped = false;
    bool m_pendingDropped = false; // the head of the pending text was dropped
    // The process has ended; the summary waits until the console has taken all output.
    bool m_ended = false;
    int m_exitCode = 0;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
    double m_endSeconds = 0;
    quint64 m_runId = 0;
    QElapsedTimer runTimer;
    bool running = false;
    bool stopRequested = false;
};

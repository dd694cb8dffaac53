#pragma once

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
    void flushOutput();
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
    QByteArray rawOutput;
    QString outputHeader;
    QString shownText;
    bool outputDropped = false;
    QElapsedTimer runTimer;
    bool running = false;
    bool stopRequested = false;
};

#pragma once

#include "ipagestate.h"

#include <QColor>
#include <QElapsedTimer>
#include <QStringList>
#include <QVector>
#include <QWidget>

class ModbusClient;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace UiKit {
class LogSink;
class LogView;
}

// The Modbus TCP master page: connect to one slave, send one of the eight functions once or poll
// a read, show the reply as table rows and every frame as hex in the log. The protocol work is
// ModbusClient's; the page checks input and presents what the client reports.
class ModbusPage : public QWidget, public IPageState
{
    Q_OBJECT

public:
    explicit ModbusPage(QWidget *parent = nullptr);
    ~ModbusPage() override;

    void saveState() override;
    void restoreState() override;

private:
    void buildUi();
    QWidget *buildReadPanel();
    QWidget *buildCoilPanel();
    QWidget *buildRegisterPanel();
    QWidget *buildMultiCoilPanel();
    QWidget *buildMultiRegisterPanel();

    void onConnectClicked();
    void onClientConnected();
    void onClientDisconnected();
    void onConnectTimeout();
    void onClientError(const QString &message);
    void onFunctionChanged(int index);
    void sendRequest();
    void onPollToggled(bool checked);
    void onPollTick();
    void onPollIntervalChanged(int value);
    void onFrameLogged(bool tx, const QByteArray &frame);
    void onReplyReceived(uchar function, const QByteArray &data);
    void onExceptionReceived(uchar function, uchar code);
    void onRequestTimedOut();

    // One row of the result table: its cell texts and, when valid, their colour.
    struct ResultRow
    {
        QStringList texts;
        QColor colour;
    };

    void setSummary(const QString &text, const QString &level);
    void showRequestError(const QString &message);
    void resetConnectionUi(const QString &text, const QString &state);
    void setResultColumns(const QStringList &labels);
    // wordColumn holds a word that is translated (-1: numbers only).
    void setResultRows(const QVector<ResultRow> &rows, int wordColumn);
    static bool parseU16(const QString &text, quint16 *value);
    static bool parseU16List(const QString &text, QVector<quint16> *values);
    static QString functionName(uchar code);
    static QString exceptionName(uchar code);

    ModbusClient *m_client = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
    QSpinBox *m_unit = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_stateChip = nullptr;
    QComboBox *m_function = nullptr;
    QStackedWidget *m_panels = nullptr;
    QSpinBox *m_readAddress = nullptr;
    QSpinBox *m_readCount = nullptr;
    QSpinBox *m_coilAddress = nullptr;
    QComboBox *m_coilValue = nullptr;
    QSpinBox *m_registerAddress = nullptr;
    QLineEdit *m_registerValue = nullptr;
    QSpinBox *m_multiCoilAddress = nullptr;
    QLineEdit *m_multiCoilValues = nullptr;
    QSpinBox *m_multiRegisterAddress = nullptr;
    QLineEdit *m_multiRegisterValues = nullptr;
    QPushButton *m_sendButton = nullptr;
    QCheckBox *m_poll = nullptr;
    QSpinBox *m_pollInterval = nullptr;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_connectTimer = nullptr;
    QLabel *m_summaryChip = nullptr;
    QLabel *m_summaryLabel = nullptr;
    QTableWidget *m_table = nullptr;
    QTabWidget *m_tabs = nullptr;
    UiKit::LogView *m_log = nullptr;
    UiKit::LogSink *m_sink = nullptr; // every log line goes through it

    quint16 m_requestStart = 0;
    quint16 m_requestCount = 0;
    QElapsedTimer m_stopwatch;
    bool m_connecting = false;
};

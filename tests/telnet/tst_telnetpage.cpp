#include "hexutil.h"
#include "i18n.h"
#include "stylesheet.h"
#include "telnetpage.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTextBlock>
#include <QStyleFactory>
#include <QTimer>

#include <memory>

using TestSupport::findByTestId;
using TestSupport::waitFor;

namespace {

// The page as a user sees it: every control found by its testId.
struct Ui
{
    explicit Ui(TelnetPage *p) : page(p)
    {
        host = findByTestId<QLineEdit>(p, "telnetHost");
        port = findByTestId<QSpinBox>(p, "telnetPort");
        toggle = findByTestId<QPushButton>(p, "telnetToggle");
        chip = findByTestId<QLabel>(p, "telnetState");
        localEcho = findByTestId<QCheckBox>(p, "telnetLocalEcho");
        crlf = findByTestId<QCheckBox>(p, "telnetCrlf");
        hex = findByTestId<QCheckBox>(p, "telnetHex");
        ansi = findByTestId<QCheckBox>(p, "telnetAnsi");
        negotiation = findByTestId<QCheckBox>(p, "telnetNegotiation");
        rx = findByTestId<QLabel>(p, "telnetStatRx");
        tx = findByTestId<QLabel>(p, "telnetStatTx");
        clear = findByTestId<QPushButton>(p, "telnetClear");
        saveLog = findByTestId<QPushButton>(p, "telnetSaveLog");
        console = findByTestId<QPlainTextEdit>(p, "telnetTerminal");
        input = findByTestId<QLineEdit>(p, "telnetInput");
        send = findByTestId<QPushButton>(p, "telnetSend");
        for (QLabel *l : p->findChildren<QLabel *>()) {
            if (l->objectName() == QLatin1String("Hint") && l != rx && l != tx)
                hint = l;
        }
    }
    bool complete() const
    {
        return host && port && toggle && chip && localEcho && crlf && hex && ansi && negotiation && rx && tx
               && clear && saveLog && console && input && send && hint;
    }
    QString text() const { return console->toPlainText(); }
    bool has(const QString &s) const { return text().contains(s); }
    QString state() const { return chip->property("state").toString(); }
    bool connected() const { return state() == QLatin1String("ok"); }
    bool idle() const { return state() == QLatin1String("idle"); }

    void connectTo(quint16 p)
    {
        host->setText(QStringLiteral("127.0.0.1"));
        port->setValue(p);
        toggle->click();
    }
    void type(const QString &line)
    {
        input->setText(line);
        send->click();
    }

    TelnetPage *page;
    QLineEdit *host, *input;
    QSpinBox *port;
    QPushButton *toggle, *clear, *saveLog, *send;
    QLabel *chip, *rx, *tx, *hint = nullptr;
    QCheckBox *localEcho, *crlf, *hex, *ansi, *negotiation;
    QPlainTextEdit *console;
};

QString peerScript()
{
    return TestSupport::sourceDir() + QStringLiteral("/tests/telnet/telnetpeer.py");
}

QByteArray hexOf(const QByteArray &text)
{
    return text.toHex();
}

// The scripted server of telnetpeer.py, serving every connection with the same steps.
struct ScriptedPeer
{
    bool start(const QVector<QJsonArray> &stepList)
    {
        QJsonArray steps;
        for (const QJsonArray &s : stepList)
            steps.append(s);
        port = TestSupport::freePort();
        record = TestSupport::tempRoot() + QStringLiteral("/peer-%1.rec").arg(port);
        QFile::remove(record);
        const QString json = QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact));
        if (!proc.start(TestSupport::python3(),
                        {peerScript(), QStringLiteral("script"), QString::number(port), record, json}))
            return false;
        return waitFor([this] { return proc.log().contains("ready"); }, 10000);
    }
    // Everything the page wrote to the peer so far.
    QByteArray received() const
    {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArray out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.isEmpty() && line != "expect-timeout")
                out += QByteArray::fromHex(line);
        }
        return out;
    }
    bool timedOut() const
    {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("expect-timeout");
    }

    TestSupport::PeerProcess proc;
    quint16 port = 0;
    QString record;
};

QJsonArray step(const char *kind, const QByteArray &hexBytes = QByteArray())
{
    QJsonArray s{QString::fromLatin1(kind)};
    if (!hexBytes.isNull())
        s.append(QString::fromLatin1(hexBytes));
    return s;
}

QJsonArray pause(int ms)
{
    return QJsonArray{QStringLiteral("pause"), ms};
}

// Accepts the next modal dialog that opens: a file dialog gets `path`, a message box is closed
// after its title and text are kept.
struct DialogDriver
{
    explicit DialogDriver(const QString &path) : path(path)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (auto *fd = qobject_cast<QFileDialog *>(w)) {
                fileDialogTitle = fd->windowTitle();
                suggested = fd->selectedFiles().value(0);
                // Typed into the name field, as a user would.
                if (auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(this->path);
                QMetaObject::invokeMethod(fd, "accept"); // a protected slot
            } else if (auto *mb = qobject_cast<QMessageBox *>(w)) {
                boxTitle = mb->windowTitle();
                boxText = mb->text();
                mb->accept();
            }
        });
        timer.start();
    }
    QTimer timer;
    QString path, fileDialogTitle, suggested, boxTitle, boxText;
};

} // namespace

class TestTelnetPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TelnetPage> page;
    std::unique_ptr<Ui> ui;

    void newPage()
    {
        ui.reset();
        page = std::make_unique<TelnetPage>();
        page->resize(1000, 720);
        page->show();
        ui = std::make_unique<Ui>(page.get());
    }

    // The page wrote at least `bytes` to the peer in total, as it counted them itself.
    bool sentCountIs(qint64 bytes) { return ui->tx->text() == QStringLiteral("↑ %1 B").arg(bytes); }

private slots:
    void initTestCase()
    {
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        CV_REQUIRE(QFile::exists(TestSupport::python3()), QStringLiteral("/usr/bin/python3 is missing"));
    }

    void init()
    {
        UiState::settings().clear();
        newPage();
        QVERIFY(ui->complete());
    }

    void cleanup()
    {
        ui.reset();
        page.reset();
    }

    void initialState()
    {
        QCOMPARE(ui->host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui->port->value(), 23);
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QCOMPARE(ui->chip->text(), QStringLiteral("未连接"));
        QVERIFY(ui->idle());
        QVERIFY(ui->localEcho->isChecked() && ui->crlf->isChecked() && !ui->hex->isChecked()
                && ui->ansi->isChecked() && ui->negotiation->isChecked());
        QVERIFY(!ui->input->isEnabled() && !ui->send->isEnabled());
        QCOMPARE(ui->text(), QStringLiteral("· 输入主机与端口后点击「连接」，默认端口 23。\n"));
        QCOMPARE(ui->rx->text(), QStringLiteral("↓ 0 B"));
        QCOMPARE(ui->tx->text(), QStringLiteral("↑ 0 B"));
    }

    // A server that announces ECHO and SGA and asks for TTYPE, NAWS and an unknown option: every
    // reply on the wire, the window size of the console, the terminal type, and local echo off.
    void negotiationOnTheWire()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start({step("send", "fffb01fffb03fffd18fffd1ffffd05"),
                            step("expect", "fffd01fffd03fffb18fffb1f"),
                            step("expect", "fffa1f"),
                            step("expect", "fff0fffc05"),
                            step("send", "fffa1801fff0"),
                            step("expect", "fffa1800" + hexOf("XTERM-256COLOR") + "fff0"),
                            step("send", hexOf("login ok\r\n")),
                            step("hold")}));
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->connected(); }, 10000));
        // A terminal session: keystrokes are not held back for the server's acknowledgement.
        QCOMPARE(ui->page->findChild<QTcpSocket *>()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        QVERIFY(ui->input->isEnabled() && ui->send->isEnabled());
        QCOMPARE(ui->toggle->text(), QStringLiteral("断开"));
        QVERIFY(!ui->host->isEnabled() && !ui->port->isEnabled());
        QVERIFY(waitFor([&] { return ui->has(QStringLiteral("login ok")); }, 10000));
        QVERIFY(!peer.timedOut());

        // The size the console really has, in its own font.
        const QFontMetrics fm(ui->console->font());
        const int cols = qBound(1, ui->console->viewport()->width() / fm.horizontalAdvance(QLatin1Char('M')), 255);
        const int rows = qBound(1, ui->console->viewport()->height() / fm.lineSpacing(), 255);
        QVERIFY(cols > 10 && rows > 3);
        QByteArray naws = QByteArray::fromHex("fffa1f00");
        naws.append(char(cols)).append('\0').append(char(rows)).append(QByteArray::fromHex("fff0"));
        const QByteArray expected = QByteArray::fromHex("fffd01fffd03fffb18fffb1f") + naws
                                    + QByteArray::fromHex("fffc05fffa1800") + "XTERM-256COLOR"
                                    + QByteArray::fromHex("fff0");
        QCOMPARE(peer.received(), expected);
        QVERIFY(sentCountIs(expected.size()));
        QCOMPARE(ui->rx->text(), QStringLiteral("↓ 31 B"));

        QVERIFY(!ui->localEcho->isChecked());
        const QString lines = ui->text();
        const QStringList wanted = {
            QStringLiteral("· 连接 127.0.0.1:%1\n").arg(peer.port),
            QStringLiteral("· 连接已建立\n"),
            QStringLiteral("· ← WILL ECHO · 回复 DO\n· 服务端负责回显，已关闭本地回显\n"),
            QStringLiteral("· ← WILL SGA · 回复 DO\n"),
            QStringLiteral("· ← DO TTYPE · 回复 WILL\n"),
            QStringLiteral("· ← DO NAWS · 回复 WILL\n· → SB NAWS %1 × %2\n").arg(cols).arg(rows),
            QStringLiteral("· ← DO 5 · 回复 WONT\n"),
            QStringLiteral("· ← SB TTYPE SEND · 回复 IS XTERM-256COLOR\n"),
            QStringLiteral("login ok\n"),
        };
        int at = 0;
        for (const QString &w : wanted) {
            const int found = lines.indexOf(w, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing in order: ") + w + QStringLiteral("\n") + lines));
            at = found + w.size();
        }

        // The server echoes now: a typed line goes out with CR LF and is not echoed locally.
        ui->type(QStringLiteral("ls -l"));
        QVERIFY(waitFor([&] { return peer.received().endsWith("ls -l\r\n"); }, 5000));
        QVERIFY(!ui->has(QStringLiteral("ls -l")));
        QVERIFY(ui->input->text().isEmpty());

        // Disconnecting by the user.
        ui->input->setText(QStringLiteral("half typed"));
        ui->toggle->click();
        QVERIFY(waitFor([&] { return ui->idle(); }, 5000));
        QVERIFY(ui->input->text().isEmpty() && !ui->input->isEnabled() && !ui->send->isEnabled());
        QVERIFY(ui->host->isEnabled() && ui->port->isEnabled());
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QVERIFY(ui->text().endsWith(QStringLiteral("· 主动断开连接\n· 连接已断开\n")));
        // Counters stay until the next connect.
        QVERIFY(sentCountIs(expected.size() + 7));
    }

    // What the display makes of data: runs end at IAC and at read boundaries, line ends, backspace,
    // the ANSI filter. Negotiation lines are off, so the console holds the peer's data only.
    void display_data()
    {
        QTest::addColumn<QVector<QJsonArray>>("steps");
        QTest::addColumn<bool>("ansi");
        QTest::addColumn<QString>("shown");

        QTest::newRow("line ends") << QVector<QJsonArray>{step("send", "610d0a620d630a")} << true << "a\nb\nc\n";
        QTest::newRow("backspace") << QVector<QJsonArray>{step("send", "6162630864")} << true << "abd";
        QTest::newRow("backspace at the start of a run removes nothing")
            << QVector<QJsonArray>{step("send", "6162fff108630a")} << true << "abc\n";
        QTest::newRow("backspace never crosses a line end") << QVector<QJsonArray>{step("send", "610a0862")} << true << "a\nb";
        QTest::newRow("CR LF cut by a run boundary is one line end")
            << QVector<QJsonArray>{step("send", "610dfff10a62")} << true << "a\nb";
        QTest::newRow("CR LF cut by reads and a filtered escape")
            << QVector<QJsonArray>{step("send", "610d"), pause(300), step("send", "1b5b6d"), pause(300),
                          step("send", "0a620d0d0a63")}
            << true << "a\nb\n\nc";
        QTest::newRow("character cut by a run boundary")
            << QVector<QJsonArray>{step("send", "e4b8fff1ad"), pause(300), step("send", "e6"), pause(300),
                          step("send", "9687e4b8ad")}
            << true << QStringLiteral("中文中");
        QTest::newRow("IAC IAC in data") << QVector<QJsonArray>{step("send", "61ffff62")} << true
                                         << QStringLiteral("a\uFFFDb");
        QTest::newRow("IAC split across reads")
            << QVector<QJsonArray>{step("send", "41ff"), pause(300), step("send", "fb0142")} << true << "AB";
        QTest::newRow("subnegotiation split across reads")
            << QVector<QJsonArray>{step("send", "41fffa27"), pause(300), step("send", "0102"), pause(300),
                          step("send", "fff042")}
            << true << "AB";
        QTest::newRow("ANSI filtered")
            << QVector<QJsonArray>{step("send", hexOf("\x1b]0;title\x07\x1b[1;32mgreen\x1b[0m \x1b(Bok\x07\r\n"))} << true
            << "green ok\n";
        QTest::newRow("ANSI kept") << QVector<QJsonArray>{step("send", hexOf("\x1b[1mb\x1b[0m\r\n"))} << false
                                   << "\x1b[1mb\x1b[0m\n";
        QTest::newRow("UTF-8") << QVector<QJsonArray>{step("send", hexOf("温度 25℃\r\n"))} << true
                               << QStringLiteral("温度 25℃\n");
        // A line too long for the console is broken, but never between the halves of a character.
        QTest::newRow("long line broken between characters")
            << QVector<QJsonArray>{step("send", QByteArray(4095, 'a').toHex() + "f09f988062")} << true
            << QString(4095, QLatin1Char('a')) + QStringLiteral("\U0001F600\nb");
        // CR NUL is a carriage return alone: back to the start of the line, no new line.
        QTest::newRow("CR NUL before CR LF adds no blank line")
            << QVector<QJsonArray>{step("send", "610d000d0a62")} << true << "a\nb";
        QTest::newRow("CR NUL, text written over the line")
            << QVector<QJsonArray>{step("send", "6162630d00580d0a")} << true << "Xbc\n";
        QTest::newRow("CR NUL, a longer line replaces it")
            << QVector<QJsonArray>{step("send", "610d0078797a0d0a")} << true << "xyz\n";
        QTest::newRow("CR NUL without the ANSI filter")
            << QVector<QJsonArray>{step("send", "6162630d00580d0a")} << false << "Xbc\n";
        QTest::newRow("CR NUL cut by reads")
            << QVector<QJsonArray>{step("send", "61620d"), pause(300), step("send", "00630d"), pause(300),
                          step("send", "0a64")}
            << true << "cb\nd";
        QTest::newRow("NUL alone is nothing") << QVector<QJsonArray>{step("send", "610062")} << false << "ab";
    }

    void display()
    {
        QFETCH(QVector<QJsonArray>, steps);
        QFETCH(bool, ansi);
        QFETCH(QString, shown);
        steps.append(step("close"));
        ScriptedPeer peer;
        QVERIFY(peer.start(steps));
        ui->negotiation->setChecked(false);
        ui->ansi->setChecked(ansi);
        ui->clear->click();
        ui->connectTo(peer.port);
        QVERIFY2(waitFor([&] { return ui->text() == shown && ui->idle(); }, 10000), qPrintable(ui->text()));
    }

    // With the negotiation box off no information line is written at all, not even the
    // connection, error and hex lines.
    void noInformationLinesWhenOff()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start({step("send", "fffb01fffd1ffffa1801fff0"), step("hold")}));
        ui->negotiation->setChecked(false);
        ui->clear->click();
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->connected(); }, 10000));
        QVERIFY(waitFor([&] { return peer.received().endsWith("XTERM-256COLOR\xff\xf0"); }, 5000));
        ui->hex->setChecked(true);
        ui->type(QStringLiteral("zz"));
        ui->toggle->click();
        QVERIFY(waitFor([&] { return ui->idle(); }, 5000));
        ui->port->setValue(TestSupport::freePort());
        ui->toggle->click();
        QVERIFY(waitFor([&] { return ui->state() == QLatin1String("err"); }, 10000));
        QCOMPARE(ui->text(), QString());
        QVERIFY(!ui->localEcho->isChecked()); // the effect itself still happens
    }

    // WILL ECHO takes over the echo; WONT ECHO hands it back: typed lines show again, as the
    // local-echo box had them before the server took over.
    void serverStopsEchoing()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start({step("send", "fffb01"), step("expect", "6f6e650d0a"), step("send", "fffc01"),
                            step("hold")}));
        QVERIFY(ui->localEcho->isChecked());
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->connected() && !ui->localEcho->isChecked(); }, 10000));
        ui->type(QStringLiteral("one"));
        QVERIFY(waitFor([&] { return ui->has(QStringLiteral("· ← WONT ECHO")); }, 10000));
        QVERIFY(!ui->has(QStringLiteral("one\n")));
        QVERIFY(ui->localEcho->isChecked());
        QVERIFY(ui->has(QStringLiteral("· 服务端不再回显，已恢复本地回显")));
        ui->type(QStringLiteral("two"));
        QVERIFY(ui->text().endsWith(QStringLiteral("two\n")));

        // Unchecked by the user, the box stays as the user left it.
        ui->toggle->click();
        QVERIFY(waitFor([&] { return ui->idle(); }, 5000));
        ui->localEcho->setChecked(false);
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->connected(); }, 10000));
        ui->type(QStringLiteral("one"));
        QVERIFY(waitFor([&] { return ui->text().count(QStringLiteral("· ← WONT ECHO")) == 2; }, 10000));
        QVERIFY(!ui->localEcho->isChecked());
    }

    void serverCloses()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start({step("send", hexOf("bye\r\n")), pause(300), step("close")}));
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->connected(); }, 10000));
        ui->input->setText(QStringLiteral("typing"));
        QVERIFY(waitFor([&] { return ui->idle(); }, 10000));
        QCOMPARE(ui->chip->text(), QStringLiteral("未连接"));
        QCOMPARE(ui->hint->text(), QStringLiteral("连接已断开。"));
        QVERIFY(ui->text().endsWith(QStringLiteral("bye\n· 连接已断开\n")));
        QVERIFY(!ui->text().contains(QStringLiteral("错误")));
        QVERIFY(ui->input->text().isEmpty() && !ui->input->isEnabled());
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QCOMPARE(ui->rx->text(), QStringLiteral("↓ 5 B"));

        // The next connect starts the counters and the negotiation afresh; the console stays.
        ui->toggle->click();
        QVERIFY(waitFor([&] { return ui->text().count(QStringLiteral("bye\n")) == 2 && ui->idle(); }, 10000));
        QCOMPARE(ui->rx->text(), QStringLiteral("↓ 5 B"));
    }

    void connectFailures()
    {
        // Nothing listens: refused.
        const quint16 closed = TestSupport::freePort();
        ui->connectTo(closed);
        QVERIFY(waitFor([&] { return ui->state() == QLatin1String("err"); }, 10000));
        QCOMPARE(ui->chip->text(), QStringLiteral("连接失败"));
        QVERIFY(!ui->hint->text().isEmpty());
        QVERIFY(ui->has(QStringLiteral("· 错误：%1\n").arg(ui->hint->text())));
        QVERIFY(ui->host->isEnabled() && ui->port->isEnabled());
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));

        // Empty host: nothing is attempted.
        const QString before = ui->text();
        ui->host->setText(QStringLiteral("   "));
        ui->toggle->click();
        QCOMPARE(ui->chip->text(), QStringLiteral("地址为空"));
        QCOMPARE(ui->state(), QStringLiteral("err"));
        QCOMPARE(ui->hint->text(), QStringLiteral("请输入要连接的主机名或 IP 地址。"));
        QCOMPARE(ui->text(), before);
        QVERIFY(ui->host->isEnabled());
    }

    // A server that never answers: the connect timer aborts (its interval shortened here; the
    // page's own is 8 s). Cancelling a connect in progress leaves a plain "not connected".
    void connectTimeout()
    {
        TestSupport::PeerProcess hole;
        const quint16 port = TestSupport::freePort();
        QVERIFY(hole.start(TestSupport::python3(), {peerScript(), QStringLiteral("blackhole"), QString::number(port)}));
        QVERIFY(waitFor([&] { return hole.log().contains("ready"); }, 10000));
        auto *timer = page->findChild<QTimer *>(QStringLiteral("connectTimer"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 8000);
        timer->setInterval(600);

        ui->connectTo(port);
        QCOMPARE(ui->chip->text(), QStringLiteral("连接中"));
        QCOMPARE(ui->state(), QStringLiteral("busy"));
        QCOMPARE(ui->hint->text(), QStringLiteral("正在连接 127.0.0.1:%1…").arg(port));
        QCOMPARE(ui->toggle->text(), QStringLiteral("断开"));
        QVERIFY(!ui->host->isEnabled());
        QVERIFY(waitFor([&] { return ui->state() == QLatin1String("err"); }, 10000));
        QCOMPARE(ui->chip->text(), QStringLiteral("连接超时"));
        QCOMPARE(ui->hint->text(), QStringLiteral("连接 127.0.0.1:%1 超时，请检查地址、端口与网络。").arg(port));
        QVERIFY(ui->text().endsWith(QStringLiteral("· 连接超时\n")));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QVERIFY(ui->host->isEnabled());

        ui->toggle->click();
        QCOMPARE(ui->state(), QStringLiteral("busy"));
        ui->toggle->click();
        QCOMPARE(ui->chip->text(), QStringLiteral("未连接"));
        QVERIFY(ui->idle());
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QVERIFY(ui->host->isEnabled());
        QVERIFY(ui->text().endsWith(QStringLiteral("· 主动断开连接\n")));
        // The stopped timer does not fire into the next state.
        TestSupport::spin(1000);
        QVERIFY(ui->idle());
    }

    // Text, hex and CR LF as they reach the server; local echo; the hex error keeps the input.
    void sending()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start({step("hold")}));
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->connected(); }, 10000));
        ui->clear->click();
        QByteArray wire;

        ui->type(QStringLiteral("héllo"));
        wire += QByteArray("h\xc3\xa9llo\r\n");
        QVERIFY(waitFor([&] { return peer.received() == wire; }, 5000));
        QCOMPARE(ui->text(), QStringLiteral("héllo\n"));

        ui->crlf->setChecked(false);
        ui->type(QStringLiteral(" raw "));
        wire += " raw ";
        ui->input->setText(QString());
        ui->send->click(); // empty without CRLF: nothing

        ui->crlf->setChecked(true);
        ui->type(QString()); // CR LF alone
        wire += "\r\n";

        ui->hex->setChecked(true);
        ui->type(QStringLiteral("48 45 4C 50"));
        wire += QByteArray::fromHex("48454c500d0a");
        ui->type(QStringLiteral("ff f6")); // raw bytes: IAC AYT on purpose, not doubled
        wire += QByteArray::fromHex("fff60d0a");
        QVERIFY(waitFor([&] { return peer.received() == wire; }, 5000));
        QVERIFY(sentCountIs(wire.size()));
        QCOMPARE(ui->text(), QStringLiteral("héllo\n raw \n\n")); // hex lines are not echoed

        ui->type(QStringLiteral("4G"));
        QCOMPARE(ui->input->text(), QStringLiteral("4G"));
        QVERIFY(ui->text().endsWith(QStringLiteral("· HEX 格式无效，请使用如 48 45 4C 50 的写法\n")));

        ui->crlf->setChecked(false);
        ui->type(QStringLiteral("   "));
        QCOMPARE(ui->input->text(), QStringLiteral("   ")); // blanks only: nothing to send
        TestSupport::spin(200);
        QCOMPARE(peer.received(), wire);
        QVERIFY(sentCountIs(wire.size()));
    }

    void history()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start({step("hold")}));
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->connected(); }, 10000));
        for (const char *line : {"one", "two", "two", "three"})
            ui->type(QString::fromLatin1(line));

        ui->input->setText(QStringLiteral("draft"));
        QTest::keyClick(ui->input, Qt::Key_Up);
        QCOMPARE(ui->input->text(), QStringLiteral("three"));
        QCOMPARE(ui->input->cursorPosition(), 5);
        QTest::keyClick(ui->input, Qt::Key_Up);
        QCOMPARE(ui->input->text(), QStringLiteral("two"));
        QTest::keyClick(ui->input, Qt::Key_Up);
        QCOMPARE(ui->input->text(), QStringLiteral("one")); // "two" was stored once
        QTest::keyClick(ui->input, Qt::Key_Up);
        QCOMPARE(ui->input->text(), QStringLiteral("one"));
        QTest::keyClick(ui->input, Qt::Key_Down);
        QTest::keyClick(ui->input, Qt::Key_Down);
        QCOMPARE(ui->input->text(), QStringLiteral("three"));
        QTest::keyClick(ui->input, Qt::Key_Down);
        QCOMPARE(ui->input->text(), QStringLiteral("draft"));
        QTest::keyClick(ui->input, Qt::Key_Down);
        QCOMPARE(ui->input->text(), QStringLiteral("draft"));

        // 51 distinct lines keep the newest 50; the settings keep the newest 20.
        for (int i = 0; i < 51; ++i)
            ui->type(QStringLiteral("cmd %1").arg(i));
        page->saveState();
        const QStringList saved = UiState::readValue(QStringLiteral("telnet"), QStringLiteral("history"), QVariant())
                                      .toStringList();
        QStringList newest;
        for (int i = 31; i < 51; ++i)
            newest << QStringLiteral("cmd %1").arg(i);
        QCOMPARE(saved, newest);
        ui->input->clear();
        for (int i = 0; i < 60; ++i)
            QTest::keyClick(ui->input, Qt::Key_Up);
        QCOMPARE(ui->input->text(), QStringLiteral("cmd 1")); // oldest kept: 50 entries

        // Restored into a new page, Up walks the saved entries.
        newPage();
        page->restoreState();
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->connected(); }, 10000));
        QTest::keyClick(ui->input, Qt::Key_Up);
        QCOMPARE(ui->input->text(), QStringLiteral("cmd 50"));
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(ui->input, Qt::Key_Up);
        QCOMPARE(ui->input->text(), QStringLiteral("cmd 31"));
    }

    void settingsRoundTrip()
    {
        ui->host->setText(QStringLiteral("  10.0.0.5  "));
        ui->port->setValue(2323);
        ui->localEcho->setChecked(false);
        ui->crlf->setChecked(false);
        ui->hex->setChecked(true);
        ui->ansi->setChecked(false);
        ui->negotiation->setChecked(false);
        page->saveState();
        QCOMPARE(UiState::readString(QStringLiteral("telnet"), QStringLiteral("host"), QString()),
                 QStringLiteral("10.0.0.5"));

        newPage();
        page->restoreState();
        QCOMPARE(ui->host->text(), QStringLiteral("10.0.0.5"));
        QCOMPARE(ui->port->value(), 2323);
        QVERIFY(!ui->localEcho->isChecked() && !ui->crlf->isChecked() && ui->hex->isChecked()
                && !ui->ansi->isChecked() && !ui->negotiation->isChecked());

        // Out-of-range port and empty host are not applied; a missing key keeps the current state.
        UiState::settings().clear();
        UiState::writeValue(QStringLiteral("telnet"), QStringLiteral("host"), QString());
        UiState::writeValue(QStringLiteral("telnet"), QStringLiteral("port"), 70000);
        newPage();
        page->restoreState();
        QCOMPARE(ui->host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui->port->value(), 23);
        QVERIFY(ui->localEcho->isChecked() && ui->negotiation->isChecked());
        UiState::writeValue(QStringLiteral("telnet"), QStringLiteral("port"), 0);
        page->restoreState();
        QCOMPARE(ui->port->value(), 23);
    }

    // A user who scrolled up is not pulled down by new output; one at the bottom follows it.
    void scrollPosition()
    {
        ScriptedPeer peer;
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += QByteArray::number(i) + "\r\n";
        QVERIFY(peer.start({step("send", lines.toHex()), step("expect", "6e6578740d0a"), step("send", lines.toHex()),
                            step("hold")}));
        ui->negotiation->setChecked(false);
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->text().count(QLatin1Char('\n')) >= 300; }, 10000));
        QScrollBar *bar = ui->console->verticalScrollBar();
        QVERIFY(bar->maximum() > 100);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(10);
        ui->type(QStringLiteral("next"));
        QVERIFY(waitFor([&] { return ui->text().count(QLatin1Char('\n')) >= 601; }, 10000));
        QCOMPARE(bar->value(), 10);
        bar->setValue(bar->maximum());
        ui->type(QStringLiteral("x"));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // The console is bounded in lines and in characters, whatever the server sends.
    void consoleIsBounded()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start({QJsonArray{QStringLiteral("repeat"), QString::fromLatin1(QByteArray(1000, 'x').toHex()), 3000},
                            step("send", hexOf("\r\nend\r\n")),
                            QJsonArray{QStringLiteral("repeat"), QStringLiteral("6c0d0a"), 6000},
                            step("send", hexOf("last")), step("close")}));
        ui->negotiation->setChecked(false);
        ui->connectTo(peer.port);
        QVERIFY(waitFor([&] { return ui->idle(); }, 60000));
        QTRY_VERIFY(ui->text().endsWith(QStringLiteral("l\nlast")));
        QCOMPARE(ui->console->document()->blockCount(), 5000);
        QCOMPARE(ui->rx->text(), QStringLiteral("↓ ") + UiKit::formatBytes(3000000 + 7 + 18000 + 4));

        // One endless line: the oldest characters drop off.
        ScriptedPeer flood;
        ui->clear->click();
        QVERIFY(flood.start({QJsonArray{QStringLiteral("repeat"), QString::fromLatin1(QByteArray(1000, 'y').toHex()), 3000},
                             step("send", hexOf("END")), step("close")}));
        ui->connectTo(flood.port);
        QVERIFY(waitFor([&] { return ui->idle() && ui->text().endsWith(QStringLiteral("yEND")); }, 60000));
        QVERIFY(ui->console->document()->characterCount() <= 2000000);
        QVERIFY(ui->console->document()->characterCount() > 1000000);
        // Broken into lines of at most 4096 characters: a line is laid out anew on every append.
        for (QTextBlock b = ui->console->document()->begin(); b.isValid(); b = b.next())
            QVERIFY(b.length() - 1 <= 4096);
        QCOMPARE(ui->console->document()->lastBlock().text(),
                 QString(3000000 % 4096, QLatin1Char('y')) + QStringLiteral("END"));
    }

    void saveSessionLog()
    {
        ui->host->setText(QStringLiteral("fe80::1"));
        const QString path = TestSupport::tempRoot() + QStringLiteral("/session.log");
        {
            DialogDriver driver(path);
            ui->saveLog->click();
            QCOMPARE(driver.fileDialogTitle, QStringLiteral("保存会话日志"));
            // The address's colons cannot be part of a file name on the desktop the tool is for.
            QVERIFY2(QRegularExpression(QStringLiteral("^fe80__1-\\d{8}-\\d{6}\\.log$"))
                         .match(QFileInfo(driver.suggested).fileName())
                         .hasMatch(),
                     qPrintable(driver.suggested));
            QVERIFY(driver.boxTitle.isEmpty());
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), ui->text());

        // A file that cannot be written: the warning, and nothing left behind.
        {
            DialogDriver driver(QStringLiteral("/proc/corvale-session.log"));
            ui->saveLog->click();
            QCOMPARE(driver.boxTitle, QStringLiteral("保存失败"));
            QVERIFY(!driver.boxText.isEmpty());
        }
        QVERIFY(!QFile::exists(QStringLiteral("/proc/corvale-session.log")));
    }

    // The page's own lines are translated, the server's bytes never are, even when they read like
    // one of the page's texts.
    void peerDataStaysUntranslated()
    {
        I18n::loadLanguages();
        I18n::setLanguage(QStringLiteral("en"), false);
        const QString own = I18n::tr(QStringLiteral("连接已建立"));
        if (own == QStringLiteral("连接已建立")) {
            I18n::setLanguage(QStringLiteral("zh_CN"), false);
            QFAIL("the English table must be loaded for this test");
        }
        ScriptedPeer peer;
        QVERIFY(peer.start({step("send", hexOf("连接已建立\r\n")), step("hold")}));
        ui->connectTo(peer.port);
        const bool ok = waitFor([&] { return ui->has(QStringLiteral("连接已建立\n")); }, 10000);
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        QVERIFY(ok);
        QVERIFY(ui->has(QStringLiteral("· %1\n").arg(own)));
    }

    // A real server: inetutils telnetd with a shell, its negotiation, a command and its output,
    // the window size as the shell sees it. The page is rendered for a look afterwards.
    void realTelnetdSession()
    {
        const QString telnetd = TestSupport::findProgram(QStringLiteral("/usr/sbin/telnetd"));
        CV_REQUIRE(!telnetd.isEmpty(), QStringLiteral("inetutils-telnetd is not installed"));
        CV_REQUIRE(TestSupport::isRoot(), QStringLiteral("telnetd needs root"));
        CV_REQUIRE_PROGRAM("socat");

        // Looks as in the program, so the picture and the window size are true to it.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qApp->setStyleSheet(appStyleSheet());
        newPage();

        const quint16 port = TestSupport::freePort();
        TestSupport::PeerProcess server;
        QVERIFY(server.start(TestSupport::findProgram(QStringLiteral("socat")),
                             {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                              QStringLiteral("EXEC:%1 -h -E /bin/sh,nofork").arg(telnetd)}));
        QVERIFY(TestSupport::waitForPort(port));
        ui->connectTo(port);
        QVERIFY(waitFor([&] { return ui->connected(); }, 10000));
        QVERIFY(waitFor([&] { return ui->has(QStringLiteral("· ← SB TTYPE SEND · 回复 IS XTERM-256COLOR")); }, 10000));
        QVERIFY(waitFor([&] { return !ui->localEcho->isChecked(); }, 10000)); // the server echoes
        QVERIFY(waitFor([&] { return ui->text().trimmed().endsWith(QLatin1Char('#')); }, 10000));

        ui->type(QStringLiteral("echo corvale-$((6*7))"));
        QVERIFY(waitFor([&] { return ui->has(QStringLiteral("\ncorvale-42\n")); }, 10000));
        QVERIFY(ui->has(QStringLiteral("echo corvale-$((6*7))\n"))); // echoed once, by the server
        QCOMPARE(ui->text().count(QStringLiteral("echo corvale-")), 1);

        const QString nawsLine = ui->text().section(QStringLiteral("· → SB NAWS "), 1).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(!nawsLine.isEmpty(), qPrintable(ui->text()));
        const QStringList size = nawsLine.split(QStringLiteral(" × "));
        QCOMPARE(size.size(), 2);
        ui->type(QStringLiteral("stty size"));
        QVERIFY2(waitFor([&] { return ui->has(QStringLiteral("\n%1 %2\n").arg(size[1], size[0])); }, 10000),
                 qPrintable(ui->text()));
        // Colour codes of the shell's output are filtered away.
        ui->type(QStringLiteral("ls --color=always -d /"));
        QVERIFY(waitFor([&] { return ui->text().endsWith(QStringLiteral("\n/\n# ")); }, 10000));

        const QString shot = TestSupport::binaryDir() + QStringLiteral("/tests/telnet/telnet-session.png");
        QVERIFY(page->grab().save(shot));
        qInfo("page rendered to %s", qPrintable(shot));

        ui->type(QStringLiteral("exit"));
        QVERIFY(waitFor([&] { return ui->idle(); }, 10000));
        QVERIFY(ui->text().endsWith(QStringLiteral("· 连接已断开\n")));
        qApp->setStyleSheet(QString());
    }
};

CV_TEST_MAIN(TestTelnetPage)
#include "tst_telnetpage.moc"

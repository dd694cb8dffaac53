#include "i18n.h"
#include "sshclient.h"
#include "sshpage.h"
#include "sshtestpeers.h"
#include "terminalscreen.h"
#include "terminalview.h"
#include "testsupport.h"
#include "uistate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>

#include <memory>

using TestSupport::findByTestId;

// The SSH page's terminal as a user meets it: the text before connecting laid out for the pane's
// real width, and Chinese typed through an input method arriving in the remote shell.
class TstSshTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void introFitsThePane_data();
    void introFitsThePane();
    void inputMethodTextReachesTheShell();
};

void TstSshTerminal::initTestCase()
{
    I18n::loadLanguages();
}

void TstSshTerminal::cleanup()
{
    I18n::setLanguage(QStringLiteral("zh_CN"), false);
}

void TstSshTerminal::introFitsThePane_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
}

// The rows the intro's first line takes on the screen, from its bullet to the next bullet.
static QStringList introRows(const TerminalScreen *screen)
{
    const QStringList all = screen->allText().split(QLatin1Char('\n'));
    QStringList rows;
    for (const QString &row : all) {
        if (!rows.isEmpty() && (row.startsWith(QStringLiteral("· ")) || row.trimmed().isEmpty()))
            break;
        rows << row;
    }
    return rows;
}

void TstSshTerminal::introFitsThePane()
{
    QFETCH(QString, language);
    I18n::setLanguage(language, false);
    const QString intro = QStringLiteral("· ") + I18n::tr(QStringLiteral("输入服务器地址、用户名与密码后点击「连接」，默认端口 22。"));
    SshPage page;
    page.resize(1600, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const TerminalScreen *screen = page.terminalScreen();
    QVERIFY(screen->cols() > 2 * intro.size());
    QVERIFY2(screen->allText().split(QLatin1Char('\n')).contains(intro), qPrintable(screen->allText()));

    // Narrower and wider again: the lines are laid out anew each time, whole words to a row, the
    // rows indented under the text, nothing lost.
    TerminalView *view = page.terminalView();
    view->setFixedWidth(300);
    QVERIFY(TestSupport::waitFor([&] { return introRows(screen).size() >= 2; }));
    const QStringList rows = introRows(screen);
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY2(rows.at(i).startsWith(QStringLiteral("  ")) && rows.at(i).at(2) != QLatin1Char(' '), qPrintable(rows.join(QLatin1Char('|'))));
    QString joined = rows.join(QLatin1Char(' ')).simplified();
    if (language == QLatin1String("en")) {
        QCOMPARE(joined, intro);
    } else {
        QCOMPARE(joined.remove(QLatin1Char(' ')), QString(intro).remove(QLatin1Char(' ')));
        for (const QString &row : rows.mid(1))
            QVERIFY2(!row.trimmed().startsWith(QStringLiteral(u"，")) && !row.trimmed().startsWith(QStringLiteral(u"。")), qPrintable(rows.join(QLatin1Char('|'))));
    }
    view->setMinimumWidth(0);
    view->setMaximumWidth(QWIDGETSIZE_MAX);
    QVERIFY(TestSupport::waitFor([&] { return screen->allText().split(QLatin1Char('\n')).contains(intro); }));
}

void TstSshTerminal::inputMethodTextReachesTheShell()
{
    const QString why = SshTest::sshdUnavailable();
    CV_REQUIRE(why.isEmpty(), qPrintable(why));
    UiState::settings().clear();
    SshTest::SshdPeer peer;
    QString error;
    QVERIFY2(peer.start({}, &error), qPrintable(error));

    SshPage page;
    page.resize(1180, 760);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    findByTestId<QLineEdit>(&page, QStringLiteral("sshHost"))->setText(QStringLiteral("127.0.0.1"));
    findByTestId<QSpinBox>(&page, QStringLiteral("sshPort"))->setValue(peer.port());
    findByTestId<QLineEdit>(&page, QStringLiteral("sshUser"))->setText(QString::fromLatin1(SshTest::kUser));
    findByTestId<QLineEdit>(&page, QStringLiteral("sshPassword"))->setText(QString::fromLatin1(SshTest::kPassword));

    // The first contact asks to trust the host key: trust it.
    QTimer trust;
    trust.setInterval(20);
    connect(&trust, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            for (QAbstractButton *b : box->buttons()) {
                if (box->buttonRole(b) == QMessageBox::AcceptRole)
                    b->click();
            }
        }
    });
    trust.start();
    QTest::mouseClick(findByTestId<QPushButton>(&page, QStringLiteral("sshToggle")), Qt::LeftButton);
    SshClient *client = page.sshClient();
    QVERIFY(TestSupport::waitFor([&] { return client->state() == SshClient::Ready || client->state() == SshClient::Failed; }, 20000));
    QCOMPARE(client->state(), SshClient::Ready);
    const TerminalScreen *screen = page.terminalScreen();
    QVERIFY(TestSupport::waitFor([&] { return screen->allText().contains(QLatin1Char('$')); }, 15000));

    TerminalView *view = page.terminalView();
    QTest::keyClicks(view, QStringLiteral("echo "));
    QInputMethodEvent preedit(QStringLiteral("zhongwen"), {});
    QApplication::sendEvent(view, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral(u"中文输入"));
    QApplication::sendEvent(view, &commit);
    QTest::keyClicks(view, QStringLiteral(" > ~/ime.txt; cat ~/ime.txt | od -An -tx1"));
    QTest::keyClick(view, Qt::Key_Return);

    // The shell echoes it, writes it, and the bytes are UTF-8.
    QVERIFY2(TestSupport::waitFor([&] { return screen->allText().contains(QStringLiteral("e4 b8 ad e6 96 87 e8 be 93 e5 85 a5 0a")); }, 15000),
             qPrintable(screen->allText()));
    QVERIFY(screen->allText().contains(QStringLiteral(u"echo 中文输入 > ~/ime.txt")));
    QFile written(QDir(peer.dir()).filePath(QStringLiteral("home/ime.txt")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), QStringLiteral(u"中文输入\n"));

    client->disconnectFromHost();
    QVERIFY(TestSupport::waitFor([&] { return client->state() == SshClient::Disconnected; }, 10000));
}

CV_TEST_MAIN(TstSshTerminal)
#include "tst_sshterminal.moc"

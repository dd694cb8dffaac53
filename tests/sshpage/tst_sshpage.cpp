#include "sshclient.h"
#include "sshpage.h"
#include "sshprofiles.h"
#include "sshtestpeers.h"
#include "stylesheet.h"
#include "terminalscreen.h"
#include "terminalview.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>

#include <memory>

using TestSupport::findByTestId;

namespace {

// Answers the modal boxes the page opens: each one is recorded and closed through the button of
// the wanted role (Accept trusts a key, Destructive deletes, Reject cancels).
class BoxAnswerer
{
public:
    struct Seen {
        QString title;
        QString text;
        QString informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool cancelIsDefault = false;
    };

    explicit BoxAnswerer(QMessageBox::ButtonRole role)
        : m_role(role)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    void setRole(QMessageBox::ButtonRole role) { m_role = role; }
    QList<Seen> seen;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Seen s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.informative = box->informativeText();
        s.icon = box->icon();
        QAbstractButton *wanted = nullptr;
        for (QAbstractButton *b : box->buttons()) {
            if (box->buttonRole(b) == m_role)
                wanted = b;
            if (box->buttonRole(b) == QMessageBox::RejectRole && box->defaultButton() == b)
                s.cancelIsDefault = true;
        }
        seen << s;
        if (wanted)
            wanted->click();
        else
            box->reject();
    }

    QMessageBox::ButtonRole m_role;
    QTimer m_timer;
};

QString knownHost(quint16 port)
{
    return UiState::readString(QStringLiteral("ssh"), QStringLiteral("knownHost/127.0.0.1:%1").arg(port), QString());
}

QByteArray settingsFileContent()
{
    UiState::sync();
    QFile f(UiState::settings().fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A paramiko peer, the form filled for it, its new key trusted, and its shell's first line on screen.
#define LOGIN_TO_PARAMIKO(peer)                                                                      \
    do {                                                                                             \
        const QString why_ = SshTest::paramikoUnavailable();                                         \
        CV_REQUIRE(why_.isEmpty(), qPrintable(why_));                                                \
        QVERIFY(startParamiko(peer));                                                                \
        QVERIFY(loginTrustingNewKey());                                                              \
        QVERIFY(waitScreen(QStringLiteral("paramiko ready")));                                       \
    } while (0)

class TestSshPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingHostOrUserSendsNothing();
    void inputWhileDisconnectedIsDropped();
    void profilesSavedSelectedDeleted();
    void foreignSecretLeavesPasswordEmpty();
    void stateRoundTrip();
    void sshdLoginCommandAndLog();
    void changedHostKeyWarnsAndRefuses();
    void keyTypeChangeCountsAsChanged();
    void typingAndSpecialKeysCountBytes();
    void sessionStatusStaysOutOfTheTerminal();

private:
    template <typename T>
    T *w(const char *id) const
    {
        T *widget = findByTestId<T>(m_page.get(), QString::fromLatin1(id));
        if (!widget)
            qFatal("no widget %s", id);
        return widget;
    }
    // Starts the peer and fills the form for it.
    bool startParamiko(SshTest::ParamikoPeer &peer);
    void fillForm(const QString &host, quint16 port, const QString &user, const QString &password);
    bool connectAndWait(SshClient::State until, int timeoutMs = 20000);
    // Connects, trusts the first-contact box (which must be the only box) and waits for the shell.
    bool loginTrustingNewKey();
    bool waitScreen(const QString &text, int timeoutMs = 15000);
    QString screenText() const { return m_page->terminalScreen()->allText(); }

    std::unique_ptr<SshPage> m_page;
};

void TestSshPage::init()
{
    UiState::settings().clear();
    UiState::sync();
    m_page.reset(new SshPage);
    m_page->resize(1180, 760);
    m_page->show();
    m_page->restoreState();
}

void TestSshPage::cleanup()
{
    if (m_page && m_page->sshClient()->state() != SshClient::Disconnected) {
        m_page->sshClient()->disconnectFromHost();
        TestSupport::waitFor([&] {
            const SshClient::State s = m_page->sshClient()->state();
            return s == SshClient::Disconnected || s == SshClient::Failed;
        }, 5000);
    }
    m_page.reset();
}

void TestSshPage::fillForm(const QString &host, quint16 port, const QString &user, const QString &password)
{
    auto *hostEdit = w<QLineEdit>("sshHost");
    hostEdit->clear();
    QTest::keyClicks(hostEdit, host);
    w<QSpinBox>("sshPort")->setValue(port);
    auto *userEdit = w<QLineEdit>("sshUser");
    userEdit->clear();
    QTest::keyClicks(userEdit, user);
    auto *pw = w<QLineEdit>("sshPassword");
    pw->clear();
    QTest::keyClicks(pw, password);
}

bool TestSshPage::startParamiko(SshTest::ParamikoPeer &peer)
{
    QString error;
    if (!peer.start({}, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    fillForm(QStringLiteral("127.0.0.1"), peer.port(), QString::fromLatin1(SshTest::kUser),
             QString::fromLatin1(SshTest::kPassword));
    return true;
}

bool TestSshPage::connectAndWait(SshClient::State until, int timeoutMs)
{
    QTest::mouseClick(w<QPushButton>("sshToggle"), Qt::LeftButton);
    return TestSupport::waitFor([&] {
        const SshClient::State s = m_page->sshClient()->state();
        return s == until || (until != SshClient::Failed && s == SshClient::Failed);
    }, timeoutMs) && m_page->sshClient()->state() == until;
}

bool TestSshPage::loginTrustingNewKey()
{
    BoxAnswerer answer(QMessageBox::AcceptRole);
    return connectAndWait(SshClient::Ready) && answer.seen.size() == 1
           && answer.seen.at(0).title == QStringLiteral("确认主机指纹");
}

bool TestSshPage::waitScreen(const QString &text, int timeoutMs)
{
    return TestSupport::waitFor([&] { return screenText().contains(text); }, timeoutMs);
}

void TestSshPage::missingHostOrUserSendsNothing()
{
    fillForm(QStringLiteral("   "), 22, QStringLiteral("u"), QString());
    QTest::mouseClick(w<QPushButton>("sshToggle"), Qt::LeftButton);
    QCOMPARE(w<QLabel>("sshState")->text(), QStringLiteral("地址为空"));
    QCOMPARE(w<QLabel>("sshState")->property("state").toString(), QStringLiteral("err"));
    QCOMPARE(m_page->sshClient()->state(), SshClient::Disconnected);

    fillForm(QStringLiteral("127.0.0.1"), 22, QStringLiteral("  "), QString());
    QTest::keyClick(w<QLineEdit>("sshUser"), Qt::Key_Return);
    QCOMPARE(w<QLabel>("sshState")->text(), QStringLiteral("用户名为空"));
    QCOMPARE(m_page->sshClient()->state(), SshClient::Disconnected);

    // Saving needs both as well; the silent save after a login never touches chip or hint.
    QTest::mouseClick(w<QPushButton>("sshSaveProfile"), Qt::LeftButton);
    QCOMPARE(w<QLabel>("sshState")->text(), QStringLiteral("参数不完整"));
    QVERIFY(m_page->profileList().isEmpty());
}

void TestSshPage::inputWhileDisconnectedIsDropped()
{
    TerminalView *view = m_page->terminalView();
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("ls\r"));
    for (const char *id : {"sshCtrlC", "sshCtrlD", "sshCtrlZ", "sshEsc", "sshTab"})
        QTest::mouseClick(w<QPushButton>(id), Qt::LeftButton);
    QCOMPARE(m_page->sentBytes(), qint64(0));
    QCOMPARE(w<QLabel>("sshStatTx")->text(), QStringLiteral("↑ 0 B"));
    // The welcome lines are part of the terminal.
    QVERIFY(screenText().contains(QStringLiteral("· 输入服务器地址")));
}

void TestSshPage::profilesSavedSelectedDeleted()
{
    auto *history = w<QComboBox>("sshHistory");
    auto *remember = w<QCheckBox>("sshRememberPassword");
    auto *del = w<QPushButton>("sshDeleteProfile");
    QCOMPARE(history->count(), 1);
    QVERIFY(!del->isEnabled());

    fillForm(QStringLiteral(" 10.0.0.5 "), 2222, QStringLiteral("root"), QStringLiteral("Canary-Pass-0815"));
    QTest::mouseClick(w<QPushButton>("sshSaveProfile"), Qt::LeftButton);
    QCOMPARE(m_page->profileList().size(), 1);
    const QString id = QStringLiteral("root@10.0.0.5:2222");
    QCOMPARE(history->currentData().toString(), id);
    QCOMPARE(UiState::readString(QStringLiteral("ssh"), QStringLiteral("lastProfile"), QString()), id);
    QVERIFY(del->isEnabled());
    QString plain;
    QVERIFY(SshProfiles::decryptSecret(m_page->profileList().at(0).secret, &plain));
    QCOMPARE(plain, QStringLiteral("Canary-Pass-0815"));
    QVERIFY(!settingsFileContent().contains("Canary-Pass-0815"));
    {
        // The next start selects the last profile and fills in its password.
        SshPage next;
        next.restoreState();
        QCOMPARE(findByTestId<QComboBox>(&next, QStringLiteral("sshHistory"))->currentData().toString(), id);
        QCOMPARE(findByTestId<QLineEdit>(&next, QStringLiteral("sshPassword"))->text(), QStringLiteral("Canary-Pass-0815"));
    }

    // Saving again unchecked keeps the remembered password.
    remember->setChecked(false);
    w<QLineEdit>("sshPassword")->clear();
    QTest::mouseClick(w<QPushButton>("sshSaveProfile"), Qt::LeftButton);
    QCOMPARE(m_page->profileList().size(), 1);
    QVERIFY(!m_page->profileList().at(0).secret.isEmpty());

    // A second profile comes first; picking entries fills or clears the form.
    fillForm(QStringLiteral("127.0.0.1"), 22, QStringLiteral("other"), QString());
    QTest::mouseClick(w<QPushButton>("sshSaveProfile"), Qt::LeftButton);
    QCOMPARE(history->count(), 3);
    QCOMPARE(history->itemData(1).toString(), QStringLiteral("other@127.0.0.1:22"));
    history->setCurrentIndex(2);
    QCOMPARE(w<QLineEdit>("sshHost")->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(w<QSpinBox>("sshPort")->value(), 2222);
    QCOMPARE(w<QLineEdit>("sshPassword")->text(), QStringLiteral("Canary-Pass-0815"));
    history->setCurrentIndex(0);
    QVERIFY(w<QLineEdit>("sshPassword")->text().isEmpty());
    QVERIFY(!del->isEnabled());

    // Delete: cancel keeps it, "删除" removes it and selects the new-connection entry.
    history->setCurrentIndex(2);
    {
        BoxAnswerer answer(QMessageBox::RejectRole);
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(answer.seen.size(), 1);
        QCOMPARE(answer.seen.at(0).title, QStringLiteral("删除连接记录"));
        QVERIFY(answer.seen.at(0).cancelIsDefault);
    }
    QCOMPARE(m_page->profileList().size(), 2);
    {
        BoxAnswerer answer(QMessageBox::DestructiveRole);
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(answer.seen.size(), 1);
    }
    QCOMPARE(m_page->profileList().size(), 1);
    QCOMPARE(SshProfiles::load().size(), 1);
    QCOMPARE(history->currentIndex(), 0);
    QVERIFY(!del->isEnabled());
    QVERIFY(UiState::readString(QStringLiteral("ssh"), QStringLiteral("lastProfile"), QStringLiteral("x")).isEmpty());
    QVERIFY(screenText().contains(QStringLiteral("· 已删除连接 %1").arg(id)));
}

void TestSshPage::foreignSecretLeavesPasswordEmpty()
{
    SshProfile p;
    p.host = QStringLiteral("127.0.0.1");
    p.user = QStringLiteral("cvtest");
    p.secret = SshProfiles::encryptSecretWithKey(QStringLiteral("elsewhere"),
                                                 SshProfiles::deriveKey(QByteArrayLiteral("another machine")));
    SshProfiles::save({p});
    UiState::writeValue(QStringLiteral("ssh"), QStringLiteral("lastProfile"), SshProfiles::profileId(p));
    m_page->restoreState();
    QCOMPARE(w<QComboBox>("sshHistory")->currentIndex(), 1);
    QCOMPARE(w<QLineEdit>("sshUser")->text(), QStringLiteral("cvtest"));
    QVERIFY(w<QLineEdit>("sshPassword")->text().isEmpty());
    QVERIFY(m_page->findChildren<QLabel *>().size() > 0);
    bool hinted = false;
    for (QLabel *l : m_page->findChildren<QLabel *>())
        hinted |= l->text().contains(QStringLiteral("无法解密"));
    QVERIFY(hinted);
}

void TestSshPage::stateRoundTrip()
{
    fillForm(QStringLiteral(" host.invalid "), 2022, QStringLiteral(" alice "), QStringLiteral("pw"));
    w<QComboBox>("sshTermType")->setCurrentIndex(2);
    w<QCheckBox>("sshKeyboardInteractive")->setChecked(false);
    w<QCheckBox>("sshRememberPassword")->setChecked(false);
    m_page->saveState();
    QCOMPARE(UiState::readString(QStringLiteral("ssh"), QStringLiteral("host"), QString()), QStringLiteral("host.invalid"));
    QCOMPARE(UiState::readString(QStringLiteral("ssh"), QStringLiteral("terminalType"), QString()), QStringLiteral("vt100"));
    QVERIFY(!settingsFileContent().contains("=pw")); // the password is never part of the page state

    SshPage other;
    other.restoreState();
    QCOMPARE(findByTestId<QLineEdit>(&other, QStringLiteral("sshHost"))->text(), QStringLiteral("host.invalid"));
    QCOMPARE(findByTestId<QSpinBox>(&other, QStringLiteral("sshPort"))->value(), 2022);
    QCOMPARE(findByTestId<QLineEdit>(&other, QStringLiteral("sshUser"))->text(), QStringLiteral("alice"));
    QCOMPARE(findByTestId<QComboBox>(&other, QStringLiteral("sshTermType"))->currentData().toString(), QStringLiteral("vt100"));
    QVERIFY(!findByTestId<QCheckBox>(&other, QStringLiteral("sshKeyboardInteractive"))->isChecked());
    QVERIFY(!findByTestId<QCheckBox>(&other, QStringLiteral("sshRememberPassword"))->isChecked());
    QVERIFY(findByTestId<QLineEdit>(&other, QStringLiteral("sshPassword"))->text().isEmpty());
}

void TestSshPage::sshdLoginCommandAndLog()
{
    const QString why = SshTest::sshdUnavailable();
    CV_REQUIRE(why.isEmpty(), qPrintable(why));
    // A banner with terminal controls in it: shown as lines of text, never obeyed.
    const QString bannerPath = QDir(TestSupport::tempRoot()).filePath(QStringLiteral("banner.txt"));
    {
        QFile banner(bannerPath);
        QVERIFY(banner.open(QIODevice::WriteOnly));
        banner.write("Authorised use only\n\x1b[2J\x1b[1;1HFAKE PROMPT $ \x07\nsecond line\n");
    }
    SshTest::SshdPeer peer;
    QString error;
    QVERIFY2(peer.start({QStringLiteral("Banner=") + bannerPath}, &error), qPrintable(error));

    fillForm(QStringLiteral("  127.0.0.1  "), peer.port(), QString::fromLatin1(SshTest::kUser),
             QString::fromLatin1(SshTest::kPassword));
    {
        BoxAnswerer answer(QMessageBox::AcceptRole);
        QVERIFY2(connectAndWait(SshClient::Ready), qPrintable(screenText()));
        QCOMPARE(answer.seen.size(), 1);
        QCOMPARE(answer.seen.at(0).title, QStringLiteral("确认主机指纹"));
        QCOMPARE(answer.seen.at(0).icon, QMessageBox::Question);
        QVERIFY(answer.seen.at(0).text.contains(QStringLiteral("127.0.0.1:%1").arg(peer.port())));
    }
    QVERIFY2(screenText().contains(QStringLiteral("· Authorised use only\n  [2J[1;1HFAKE PROMPT $\n  second line\n")), qPrintable(screenText()));
    QVERIFY(screenText().contains(QStringLiteral("· 连接 127.0.0.1:%1").arg(peer.port()))); // not erased
    const SshClient::SessionInfo &info = m_page->sshClient()->sessionInfo();
    QCOMPARE(knownHost(peer.port()), info.hostKeyType + QLatin1Char('|') + info.fingerprint);
    const QString type = info.hostKeyType.contains(QLatin1String("rsa")) ? QStringLiteral("rsa") : QStringLiteral("ecdsa");
    QCOMPARE(info.fingerprint, peer.fingerprint(type));
    QCOMPARE(w<QLabel>("sshState")->text(), QStringLiteral("已连接"));
    QVERIFY(w<QLabel>("sshProtocol")->text().contains(QStringLiteral("ecdh-sha2-nistp256")));
    QVERIFY(!w<QLineEdit>("sshHost")->isEnabled());

    // The login recorded its profile, with the password encrypted.
    const QString id = QStringLiteral("cvtest@127.0.0.1:%1").arg(peer.port());
    QCOMPARE(m_page->profileList().size(), 1);
    QCOMPARE(w<QComboBox>("sshHistory")->currentData().toString(), id);
    QCOMPARE(UiState::readString(QStringLiteral("ssh"), QStringLiteral("lastProfile"), QString()), id);
    QVERIFY(m_page->profileList().at(0).secret.startsWith(QLatin1String("v1:")));
    QVERIFY(!settingsFileContent().contains(SshTest::kPassword));

    // Type a command into the terminal view as the user would.
    TerminalView *view = m_page->terminalView();
    QVERIFY(TestSupport::waitFor([&] { return m_page->receivedBytes() > 0 && screenText().contains(QLatin1Char('$')); }, 15000));
    QTest::keyClicks(view, QStringLiteral("echo answer=$((6*7))"));
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY2(waitScreen(QStringLiteral("answer=42")), qPrintable(screenText()));
    QVERIFY(m_page->sentBytes() > 0);
    QVERIFY(m_page->receivedBytes() > 0);
    QVERIFY(w<QLabel>("sshStatTx")->text() != QStringLiteral("↑ 0 B"));

    // Colours and wide characters, then a look at the page.
    QTest::keyClicks(view, QStringLiteral("ls --color=always /; printf '\\344\\270\\255\\346\\226\\207\\350\\276\\223\\345\\207\\272 ok\\n'\r"));
    QVERIFY2(waitScreen(QStringLiteral("中文输出 ok")), qPrintable(screenText()));
    QTest::qWait(100);
    const QString shot = qEnvironmentVariable("CV_SSHPAGE_SHOT");
    if (!shot.isEmpty()) {
        qApp->setStyleSheet(appStyleSheet());
        QTest::qWait(50);
        QVERIFY(m_page->grab().save(shot));
        qApp->setStyleSheet(QString());
    }

    // The session log holds information lines, history and screen, never the password.
    const QString logPath = QDir(TestSupport::tempRoot()).filePath(QStringLiteral("session.log"));
    QString proposed;
    QTimer::singleShot(0, [logPath, &proposed] {
        TestSupport::waitFor([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }, 10000);
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            proposed = dialog->selectedFiles().value(0);
            dialog->selectFile(logPath);
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    QTest::mouseClick(w<QPushButton>("sshSaveLog"), Qt::LeftButton);
    // The default name comes from the trimmed host and the time.
    QVERIFY2(QRegularExpression(QStringLiteral("/127\\.0\\.0\\.1-\\d{8}-\\d{6}\\.log$")).match(proposed).hasMatch(),
             qPrintable(proposed));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY(text.contains(QStringLiteral("· 连接 127.0.0.1:%1（用户 cvtest）").arg(peer.port())));
    QVERIFY(text.contains(QStringLiteral("answer=42")));
    QVERIFY(text.contains(QStringLiteral("中文输出 ok")));
    QVERIFY(!text.contains(QLatin1String(SshTest::kPassword)));

    // Disconnect, then connect again: the key is known, no box.
    QTest::mouseClick(w<QPushButton>("sshToggle"), Qt::LeftButton);
    QVERIFY(TestSupport::waitFor([&] { return m_page->sshClient()->state() == SshClient::Disconnected; }, 10000));
    QCOMPARE(w<QLabel>("sshState")->text(), QStringLiteral("未连接"));
    QVERIFY(screenText().contains(QStringLiteral("answer=42"))); // kept until the next connect
    {
        BoxAnswerer answer(QMessageBox::RejectRole);
        QVERIFY(connectAndWait(SshClient::Ready));
        QCOMPARE(answer.seen.size(), 0);
    }
    QVERIFY(!screenText().contains(QStringLiteral("answer=42")));
    QCOMPARE(m_page->profileList().size(), 1); // refreshed in place
}

void TestSshPage::changedHostKeyWarnsAndRefuses()
{
    const QString why = SshTest::paramikoUnavailable();
    CV_REQUIRE(why.isEmpty(), qPrintable(why));
    SshTest::ParamikoPeer peer;
    QVERIFY(startParamiko(peer));
    const QString key = QStringLiteral("knownHost/127.0.0.1:%1").arg(peer.port());
    const QString bogus = QStringLiteral("ecdsa-sha2-nistp256|SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    UiState::writeValue(QStringLiteral("ssh"), key, bogus);
    fillForm(QStringLiteral("127.0.0.1"), peer.port(), QString::fromLatin1(SshTest::kUser),
             QString::fromLatin1(SshTest::kPassword));
    {
        BoxAnswerer answer(QMessageBox::RejectRole);
        QVERIFY(connectAndWait(SshClient::Failed));
        QCOMPARE(answer.seen.size(), 1);
        QCOMPARE(answer.seen.at(0).title, QStringLiteral("主机密钥已变化"));
        QCOMPARE(answer.seen.at(0).icon, QMessageBox::Critical);
        QVERIFY(answer.seen.at(0).cancelIsDefault);
        QVERIFY(answer.seen.at(0).informative.contains(QStringLiteral("已记录指纹：SHA256:AAAA")));
    }
    QCOMPARE(UiState::readString(QStringLiteral("ssh"), key, QString()), bogus);
    QCOMPARE(w<QLabel>("sshState")->text(), QStringLiteral("连接失败"));
    QVERIFY(m_page->profileList().isEmpty()); // no login, no profile

    {
        BoxAnswerer answer(QMessageBox::AcceptRole);
        QVERIFY(connectAndWait(SshClient::Ready));
        QCOMPARE(answer.seen.size(), 1);
    }
    const SshClient::SessionInfo &info = m_page->sshClient()->sessionInfo();
    QCOMPARE(UiState::readString(QStringLiteral("ssh"), key, QString()), info.hostKeyType + QLatin1Char('|') + info.fingerprint);
}

void TestSshPage::keyTypeChangeCountsAsChanged()
{
    const QString why = SshTest::paramikoUnavailable();
    CV_REQUIRE(why.isEmpty(), qPrintable(why));
    SshTest::ParamikoPeer peer;
    QVERIFY(startParamiko(peer));
    // First contact, trusted; then pretend the stored key was of another type with the same fingerprint.
    QVERIFY(loginTrustingNewKey());
    const QString fp = m_page->sshClient()->sessionInfo().fingerprint;
    QTest::mouseClick(w<QPushButton>("sshToggle"), Qt::LeftButton);
    QVERIFY(TestSupport::waitFor([&] { return m_page->sshClient()->state() == SshClient::Disconnected; }, 10000));
    UiState::writeValue(QStringLiteral("ssh"), QStringLiteral("knownHost/127.0.0.1:%1").arg(peer.port()),
                        QStringLiteral("ssh-rsa|") + fp);
    {
        BoxAnswerer answer(QMessageBox::RejectRole);
        QVERIFY(connectAndWait(SshClient::Failed));
        QCOMPARE(answer.seen.size(), 1);
        QCOMPARE(answer.seen.at(0).title, QStringLiteral("主机密钥已变化"));
    }
    QVERIFY(knownHost(peer.port()).startsWith(QLatin1String("ssh-rsa|")));
}

void TestSshPage::typingAndSpecialKeysCountBytes()
{
    SshTest::ParamikoPeer peer;
    LOGIN_TO_PARAMIKO(peer);
    TerminalView *view = m_page->terminalView();
    QTest::keyClicks(view, QStringLiteral("hello "));
    // Text from an input method arrives as one key event without a key code.
    QKeyEvent wide(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("世界"));
    QApplication::sendEvent(view, &wide);
    QCOMPARE(m_page->sentBytes(), qint64(QByteArray("hello 世界").size()));
    QVERIFY(waitScreen(QStringLiteral("hello 世界")));
    const qint64 before = m_page->sentBytes();
    QTest::mouseClick(w<QPushButton>("sshCtrlC"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("sshTab"), Qt::LeftButton);
    QCOMPARE(m_page->sentBytes(), before + 2);
    QVERIFY(peer.waitForLog("FEED 1"));
    QCOMPARE(m_page->focusWidget(), static_cast<QWidget *>(view));
    // "清空" drops screen and history; the counters stay.
    QTest::mouseClick(w<QPushButton>("sshClear"), Qt::LeftButton);
    QVERIFY(!screenText().contains(QStringLiteral("paramiko ready")));
    QCOMPARE(m_page->sentBytes(), before + 2);
    m_page.reset(); // a page closed while its session runs goes quietly
}

void TestSshPage::sessionStatusStaysOutOfTheTerminal()
{
    SshTest::ParamikoPeer peer;
    LOGIN_TO_PARAMIKO(peer);
    // Before the shell, the engine's lines do go into the terminal.
    QVERIFY(screenText().contains(QStringLiteral("· 连接 127.0.0.1")));
    // A full-screen program has the cursor somewhere in the middle of its display.
    m_page->sshClient()->sendData("\x1b[2J\x1b[5;10Hscreen-of-a-program\x1b[5;10H\n");
    QVERIFY(waitScreen(QStringLiteral("screen-of-a-program")));
    m_page->sshClient()->sendData("rekey\n");
    QVERIFY(peer.waitForLog("REKEYED"));
    QVERIFY2(waitScreen(QStringLiteral("rekeyed")), qPrintable(screenText()));
    QVERIFY(TestSupport::waitFor([&] { return findByTestId<QLabel>(m_page.get(), QStringLiteral("sshHint"))->text()
                                              == QStringLiteral("已重新协商会话密钥"); }, 10000));
    QVERIFY2(!screenText().contains(QStringLiteral("已重新协商会话密钥")), qPrintable(screenText()));
    QVERIFY(screenText().contains(QStringLiteral("screen-of-a-program")));
}

CV_TEST_MAIN(TestSshPage)
#include "tst_sshpage.moc"

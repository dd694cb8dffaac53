#include "sshpage.h"

#include "cellwidth.h"
#include "hexutil.h"
#include "i18n.h"
#include "sshclient.h"
#include "terminalscreen.h"
#include "terminalview.h"
#include "uikit.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("ssh");

QString trText(const char *text)
{
    return I18n::tr(QString::fromUtf8(text));
}

QLabel *makeHeaderLabel(const QString &text, const char *testId)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("Hint"));
    label->setProperty("testId", QString::fromLatin1(testId));
    return label;
}

// A row of the page's own text may start here: after a space, and next to a wide (CJK) character,
// except before the punctuation that closes a CJK phrase.
bool mayBreakBefore(const QVector<uint> &cps, int i)
{
    static const QString closers = QStringLiteral(u"，。、；：？！）」』》】");
    if (i == 0 || codePointWidth(cps[i]) == 0 || closers.contains(QChar(cps[i])))
        return false;
    return cps[i - 1] == ' ' || isWideCodePoint(cps[i]) || isWideCodePoint(cps[i - 1]);
}

// Lays a line out in rows of at most width cells, as a reader expects: whole words, and a word cut
// only when it is wider than a row.
QStringList wrapToCells(const QString &line, int width)
{
    const QVector<uint> cps = line.toUcs4();
    const auto text = [&cps](int from, int to) {
        return QString::fromUcs4(cps.constData() + from, to - from);
    };
    if (width < 8)
        return {line};
    QStringList rows;
    int start = 0;
    int cells = 0;
    int lastBreak = -1;
    for (int i = 0; i < cps.size(); ++i) {
        const int w = std::max(0, codePointWidth(cps[i]));
        if (mayBreakBefore(cps, i))
            lastBreak = i;
        if (cells + w > width && cells > 0) {
            const int end = lastBreak > start ? lastBreak : i;
            rows << text(start, end).trimmed();
            start = end;
            while (start < i && cps[start] == ' ')
                ++start;
            cells = 0;
            for (int k = start; k < i; ++k)
                cells += std::max(0, codePointWidth(cps[k]));
        }
        cells += w;
    }
    rows << text(start, cps.size());
    return rows;
}

// Server texts (banner, disconnect reasons, the version line, which arrives before the host key is
// checked) are shown in the terminal: one line per line of the text, with every other control
// character dropped so a peer cannot move the cursor, rewrite earlier lines or switch modes.
QByteArray infoLineBytes(const QString &text, int cols)
{
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    while (lines.size() > 1 && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    // Every row after the first is indented under the text, past the bullet.
    const int width = cols - 2;
    QString out;
    for (const QString &line : qAsConst(lines)) {
        QString clean;
        for (const QChar c : line) {
            const ushort u = c.unicode();
            if (u == '\t' || !(u < 0x20 || (u >= 0x7f && u < 0xa0)))
                clean += c;
        }
        for (const QString &row : wrapToCells(clean, width))
            out += (out.isEmpty() ? QStringLiteral("· ") : QStringLiteral("\r\n  ")) + row;
    }
    out += QLatin1String("\r\n");
    return out.toUtf8();
}

} // namespace

SshPage::SshPage(QWidget *parent)
    : QWidget(parent)
{
    screen = new TerminalScreen;
    screen->reset(120, 32);
    client = new SshClient(this);

    buildUi();
    updateControls();

    connect(client, &SshClient::stateChanged, this, [this](SshClient::State) {
        updateControls();
        updateProtocolLabel();
    });
    connect(client, &SshClient::statusChanged, this, [this](const QString &text) { showEngineText(text, true); });
    connect(client, &SshClient::dataReceived, this, [this](const QByteArray &bytes) { onDataReceived(bytes); });
    connect(client, &SshClient::sessionEstablished, this, [this] { onSessionEstablished(); });
    connect(client, &SshClient::bannerReceived, this, [this](const QString &text) { showEngineText(text, false); });
    connect(client, &SshClient::closed, this, [this](const QString &reason, bool error) { onClosed(reason, error); });

    client->hostKeyVerifier = [this](const QString &host, quint16 port, const QString &type, const QString &fp, bool) {
        return confirmHostKey(host, port, type, fp);
    };

    appendInfoLine(QStringLiteral("输入服务器地址、用户名与密码后点击「连接」，默认端口 22。"));
    appendInfoLine(QStringLiteral("登录成功后会自动记进「历史连接」，下次选中即可回填主机、用户与密码。"));
}

SshPage::~SshPage()
{
    // The client and the view outlive this body (they go with the children): neither may reach
    // the screen or the page's widgets any more.
    QObject::disconnect(client, nullptr, this, nullptr);
    view->inputHandler = nullptr;
    view->resizeHandler = nullptr;
    view->setScreen(nullptr);
    client->hostKeyVerifier = nullptr;
    delete screen;
    screen = nullptr;
}

void SshPage::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);

    auto *connCard = new UiKit::Card(QStringLiteral("连接设置"));
    root->addWidget(connCard, 0);

    auto *row1 = new QHBoxLayout;
    row1->setSpacing(8);
    row1->addWidget(UiKit::makeFieldLabel(QStringLiteral("历史连接")));
    m_history = UiKit::makeComboBox();
    m_history->setMinimumWidth(240);
    m_history->setProperty("testId", QStringLiteral("sshHistory"));
    row1->addWidget(m_history, 1);
    m_save = UiKit::makeGhostButton(QStringLiteral("保存"));
    m_save->setToolTip(QStringLiteral("把当前填写的连接参数存进历史，下次直接选用。"));
    m_save->setProperty("testId", QStringLiteral("sshSaveProfile"));
    row1->addWidget(m_save);
    m_delete = UiKit::makeGhostButton(QStringLiteral("删除"));
    m_delete->setToolTip(QStringLiteral("删除选中的历史连接及其保存的密码。"));
    m_delete->setProperty("testId", QStringLiteral("sshDeleteProfile"));
    row1->addWidget(m_delete);
    m_rememberPassword = new QCheckBox(QStringLiteral("记住密码"));
    m_rememberPassword->setChecked(true);
    m_rememberPassword->setToolTip(
        QStringLiteral("勾选后密码以本机绑定密钥加密保存，选中记录即自动填充；取消勾选只保存主机与用户名。"));
    m_rememberPassword->setProperty("testId", QStringLiteral("sshRememberPassword"));
    row1->addWidget(m_rememberPassword);
    connCard->body()->addLayout(row1);

    auto *row2 = new UiKit::FlowRow;
    m_host = UiKit::makeLineEdit(QStringLiteral("主机名或 IP，例如 192.168.0.10"));
    m_host->setText(QStringLiteral("127.0.0.1"));
    m_host->setMinimumWidth(180);
    m_host->setProperty("testId", QStringLiteral("sshHost"));
    row2->addGroup({UiKit::makeFieldLabel(QStringLiteral("主机")), m_host}, 3);
    m_port = UiKit::makeSpinBox(1, 65535, 22);
    m_port->setFixedWidth(84);
    m_port->setProperty("testId", QStringLiteral("sshPort"));
    row2->addGroup({UiKit::makeFieldLabel(QStringLiteral("端口")), m_port});
    m_user = UiKit::makeLineEdit(QStringLiteral("用户名，例如 root"));
    m_user->setMinimumWidth(120);
    m_user->setProperty("testId", QStringLiteral("sshUser"));
    row2->addGroup({UiKit::makeFieldLabel(QStringLiteral("用户")), m_user}, 2);
    m_password = UiKit::makeLineEdit(QStringLiteral("登录密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMinimumWidth(120);
    m_password->setProperty("testId", QStringLiteral("sshPassword"));
    row2->addGroup({UiKit::makeFieldLabel(QStringLiteral("密码")), m_password}, 2);
    m_toggle = UiKit::makePrimaryButton(QStringLiteral("连接"));
    m_toggle->setMinimumWidth(88);
    m_toggle->setProperty("testId", QStringLiteral("sshToggle"));
    m_state = UiKit::makeChip(QStringLiteral("未连接"), QStringLiteral("idle"));
    m_state->setProperty("testId", QStringLiteral("sshState"));
    row2->addGroup({m_toggle, m_state});
    connCard->body()->addLayout(row2);

    // The terminal options continue the same flow: in a narrow window Connect shares their line
    // instead of taking one of its own.
    UiKit::FlowRow *row3 = row2;
    m_termType = UiKit::makeComboBox();
    for (const char *t : {"xterm-256color", "xterm", "vt100", "screen-256color"})
        m_termType->addItem(QString::fromLatin1(t), QString::fromLatin1(t));
    m_termType->setFixedWidth(170);
    m_termType->setProperty("testId", QStringLiteral("sshTermType"));
    row3->addGroup({UiKit::makeFieldLabel(QStringLiteral("终端类型")), m_termType});
    m_keyboardInteractive = new QCheckBox(QStringLiteral("允许键盘交互认证"));
    m_keyboardInteractive->setChecked(true);
    m_keyboardInteractive->setToolTip(QStringLiteral("密码被拒时，改用 keyboard-interactive 方式提交同一密码。"));
    m_keyboardInteractive->setProperty("testId", QStringLiteral("sshKeyboardInteractive"));
    row3->addWidget(m_keyboardInteractive);
    m_hint = UiKit::makeHint(
        QStringLiteral("密码仅在勾选「记住密码」时加密写入本机配置，换机或换用户后需重新输入；首次连接需要确认主机指纹。"));
    m_hint->setTextFormat(Qt::PlainText); // shows server texts: never as markup
    m_hint->setProperty("testId", QStringLiteral("sshHint"));
    // A line of its own: beside the options it had room for three short lines only.
    connCard->body()->addWidget(m_hint);

    auto *termCard = new UiKit::Card(QStringLiteral("远程终端"));
    root->addWidget(termCard, 1);
    m_protocol = makeHeaderLabel(QStringLiteral("尚未协商"), "sshProtocol");
    m_protocol->setTextInteractionFlags(Qt::TextSelectableByMouse);
    termCard->addHeaderWidget(m_protocol);
    m_rx = makeHeaderLabel(QStringLiteral("↓ 0 B"), "sshStatRx");
    termCard->addHeaderWidget(m_rx);
    auto *gap = new QWidget;
    gap->setFixedWidth(6);
    termCard->addHeaderWidget(gap);
    m_tx = makeHeaderLabel(QStringLiteral("↑ 0 B"), "sshStatTx");
    termCard->addHeaderWidget(m_tx);
    QPushButton *clear = UiKit::makeLinkButton(QStringLiteral("清空"));
    clear->setProperty("testId", QStringLiteral("sshClear"));
    termCard->addHeaderWidget(clear);
    QPushButton *saveLog = UiKit::makeLinkButton(QStringLiteral("保存日志"));
    saveLog->setProperty("testId", QStringLiteral("sshSaveLog"));
    termCard->addHeaderWidget(saveLog);

    view = new TerminalView;
    view->setProperty("testId", QStringLiteral("sshTerminal"));
    view->setScreen(screen);
    view->updateGridSize();
    view->scheduleRepaint();
    view->inputHandler = [this](const QByteArray &bytes) {
        if (client->state() == SshClient::Ready)
            sendInput(bytes);
    };
    view->resizeHandler = [this](int cols, int rows) {
        if (client->state() == SshClient::Ready)
            client->resizePty(cols, rows);
        if (!m_serverWrote && !m_ownLines.isEmpty()) {
            screen->reset(cols, rows);
            for (const QString &line : qAsConst(m_ownLines))
                screen->feed(infoLineBytes(line, cols));
        }
    };
    termCard->body()->addWidget(view, 1);

    auto *keys = new QHBoxLayout;
    keys->setSpacing(6);
    const struct {
        const char *text;
        const char *testId;
        char byte;
    } specialKeys[] = {{"Ctrl+C", "sshCtrlC", 0x03}, {"Ctrl+D", "sshCtrlD", 0x04}, {"Ctrl+Z", "sshCtrlZ", 0x1A},
                       {"Esc", "sshEsc", 0x1B},      {"Tab", "sshTab", 0x09}};
    for (const auto &k : specialKeys) {
        QPushButton *b = UiKit::makeGhostButton(QString::fromLatin1(k.text));
        b->setMinimumWidth(64);
        b->setFocusPolicy(Qt::NoFocus);
        b->setProperty("testId", QString::fromLatin1(k.testId));
        const char byte = k.byte;
        connect(b, &QPushButton::clicked, this, [this, byte] {
            if (client->state() != SshClient::Ready)
                return;
            sendInput(QByteArray(1, byte));
            view->setFocus();
        });
        keys->addWidget(b);
    }
    keys->addStretch(1);
    termCard->body()->addLayout(keys);

    connect(m_toggle, &QPushButton::clicked, this, [this] {
        if (isIdle())
            connectToServer();
        else
            disconnectFromServer();
    });
    for (QLineEdit *edit : {m_host, m_user, m_password})
        connect(edit, &QLineEdit::returnPressed, this, [this] { connectToServer(); });
    connect(m_history, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onProfileSelected(index); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveProfile(false); });
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteProfile(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearTerminal(); });
    connect(saveLog, &QPushButton::clicked, this, [this] { saveSessionLog(); });

    reloadHistory(QString());
}

bool SshPage::isIdle() const
{
    const SshClient::State s = client->state();
    return s == SshClient::Disconnected || s == SshClient::Failed;
}

void SshPage::setHint(const QString &text)
{
    UiKit::setTrText(m_hint, text);
}

void SshPage::appendInfoLine(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString shown = I18n::tr(text);
    screen->feed(infoLineBytes(shown, screen->cols()));
    if (!m_serverWrote)
        m_ownLines << shown;
    view->scheduleRepaint();
}

// Once the shell runs, the terminal belongs to the remote program: a line written at its cursor
// would break a full-screen display (an editor, top). The engine's texts then go to the hint, and
// the protocol line follows a re-key.
void SshPage::showEngineText(const QString &text, bool isStatus)
{
    // A status is the engine's own Chinese text; a banner is the server's and is never looked up.
    if (client->state() == SshClient::Ready) {
        if (isStatus)
            setHint(text);
        else
            m_hint->setText(text);
        updateProtocolLabel();
        return;
    }
    if (isStatus)
        setHint(text);
    appendInfoLine(text);
}

void SshPage::connectToServer()
{
    if (!isIdle())
        return;
    const QString host = m_host->text().trimmed();
    const QString user = m_user->text().trimmed();
    if (host.isEmpty()) {
        UiKit::setChipState(m_state, QStringLiteral("地址为空"), QStringLiteral("err"));
        setHint(QStringLiteral("请输入要连接的主机名或 IP 地址。"));
        return;
    }
    if (user.isEmpty()) {
        UiKit::setChipState(m_state, QStringLiteral("用户名为空"), QStringLiteral("err"));
        setHint(QStringLiteral("请输入登录用户名。"));
        return;
    }
    rxBytes = 0;
    txBytes = 0;
    updateTrafficLabels();
    screen->reset(screen->cols(), screen->rows());
    m_ownLines.clear();
    m_serverWrote = false;
    view->setScrollOffset(0);
    view->scheduleRepaint();

    SshClient::ConnectParams params;
    params.host = host;
    params.port = quint16(m_port->value());
    params.user = user;
    params.password = m_password->text();
    params.termType = m_termType->currentData().toString();
    params.cols = screen->cols();
    params.rows = screen->rows();
    params.allowKeyboardInteractive = m_keyboardInteractive->isChecked();

    UiKit::setChipState(m_state, QStringLiteral("连接中"), QStringLiteral("busy"));
    setHint(trText("正在连接 %1:%2…").arg(host).arg(params.port));
    appendInfoLine(trText("连接 %1:%2（用户 %3）").arg(host).arg(params.port).arg(user));
    client->connectToHost(params);
}

void SshPage::disconnectFromServer()
{
    appendInfoLine(QStringLiteral("主动断开连接"));
    client->disconnectFromHost(QString());
}

void SshPage::updateControls()
{
    const SshClient::State s = client->state();
    const bool busy = s == SshClient::Connecting || s == SshClient::Handshaking || s == SshClient::Authenticating;
    const bool ready = s == SshClient::Ready;
    const bool idle = isIdle();
    for (QWidget *w : std::initializer_list<QWidget *>{m_host, m_port, m_user, m_password, m_termType,
                                                       m_keyboardInteractive, m_history, m_rememberPassword, m_save})
        w->setEnabled(idle);
    m_delete->setEnabled(idle && !currentProfileId().isEmpty());
    UiKit::setTrText(m_toggle, busy || ready ? QStringLiteral("断开") : QStringLiteral("连接"));
    if (busy)
        UiKit::setChipState(m_state, QStringLiteral("握手中"), QStringLiteral("busy"));
    else if (ready)
        UiKit::setChipState(m_state, QStringLiteral("已连接"), QStringLiteral("ok"));
}

void SshPage::updateProtocolLabel()
{
    const SshClient::SessionInfo &info = client->sessionInfo();
    if (info.kex.isEmpty()) {
        UiKit::setTrText(m_protocol, QStringLiteral("尚未协商"));
        m_protocol->setToolTip(QString());
        return;
    }
    m_protocol->setText(QStringLiteral("%1 · %2 · %3 · %4").arg(info.kex, info.cipherOut, info.macOut, info.hostKeyType));
    // The server version line comes from the peer: shown as plain text even when it looks like markup.
    const QString tip = trText("服务器：%1\n密钥交换：%2\n加密（收 / 发）：%3 / %4\nMAC：%5 / %6\n主机密钥：%7\n指纹：%8\n认证：%9")
                               .arg(info.serverVersion, info.kex, info.cipherIn, info.cipherOut, info.macIn,
                                    info.macOut, info.hostKeyType, info.fingerprint, info.authMethod);
    m_protocol->setToolTip(Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpacePre) : tip);
}

void SshPage::updateTrafficLabels()
{
    m_rx->setText(QStringLiteral("↓ %1").arg(UiKit::formatBytes(rxBytes)));
    m_tx->setText(QStringLiteral("↑ %1").arg(UiKit::formatBytes(txBytes)));
}

void SshPage::sendInput(const QByteArray &bytes)
{
    // Input the engine refuses (too much already waiting) is not counted as sent.
    if (!client->sendData(bytes))
        return;
    txBytes += bytes.size();
    updateTrafficLabels();
}

void SshPage::clearTerminal()
{
    screen->reset(screen->cols(), screen->rows());
    m_ownLines.clear();
    m_serverWrote = false;
    view->setScrollOffset(0);
    view->scheduleRepaint();
}

void SshPage::onDataReceived(const QByteArray &bytes)
{
    screen->feed(bytes);
    m_serverWrote = true;
    m_ownLines.clear();
    rxBytes += bytes.size();
    updateTrafficLabels();
    view->scheduleRepaint();
    if (screen->takeBell())
        QApplication::beep();
}

void SshPage::onSessionEstablished()
{
    UiKit::setChipState(m_state, QStringLiteral("已连接"), QStringLiteral("ok"));
    setHint(trText("已登录 %1，直接在终端里输入命令。").arg(m_host->text().trimmed()));
    updateProtocolLabel();
    updateControls();
    view->setFocus();
    const SshClient::SessionInfo &info = client->sessionInfo();
    appendInfoLine(trText("会话已就绪：%1 / %2 / 主机密钥 %3").arg(info.kex, info.cipherOut, info.hostKeyType));
    saveProfile(true);
}

void SshPage::onClosed(const QString &reason, bool error)
{
    appendInfoLine(reason);
    if (error) {
        UiKit::setChipState(m_state, QStringLiteral("连接失败"), QStringLiteral("err"));
        setHint(I18n::tr(reason));
    } else {
        UiKit::setChipState(m_state, QStringLiteral("未连接"), QStringLiteral("idle"));
        setHint(I18n::tr(QStringLiteral("连接已断开。")));
    }
    updateControls();
}

bool SshPage::confirmHostKey(const QString &host, quint16 port, const QString &keyType, const QString &fingerprint)
{
    const QString key = QStringLiteral("knownHost/%1:%2").arg(host).arg(port);
    const QString stored = UiState::readString(kGroup, key, QString());
    const QString current = keyType + QLatin1Char('|') + fingerprint;
    if (stored == current)
        return true;
    const bool changed = !stored.isEmpty();

    QMessageBox box(this);
    QPushButton *trust = nullptr;
    QPushButton *cancel = nullptr;
    if (!changed) {
        box.setWindowTitle(trText("确认主机指纹"));
        box.setIcon(QMessageBox::Question);
        box.setText(trText("首次连接 %1:%2，请核对主机指纹。").arg(host).arg(port));
        box.setInformativeText(trText("类型：%1\n指纹：%2\n\n确认与服务器管理员提供的一致后再继续。").arg(keyType, fingerprint));
        trust = box.addButton(trText("信任并连接"), QMessageBox::AcceptRole);
        cancel = box.addButton(trText("取消"), QMessageBox::RejectRole);
    } else {
        box.setWindowTitle(trText("主机密钥已变化"));
        box.setIcon(QMessageBox::Critical);
        box.setText(trText("%1:%2 的主机密钥与上次记录不同。").arg(host).arg(port));
        const int bar = stored.indexOf(QLatin1Char('|'));
        box.setInformativeText(trText("可能是服务器重装或更换了密钥，也可能是中间人攻击。\n\n本次指纹：%1\n已记录指纹：%2")
                                   .arg(fingerprint, bar >= 0 ? stored.mid(bar + 1) : stored));
        trust = box.addButton(trText("仍然信任并更新"), QMessageBox::AcceptRole);
        cancel = box.addButton(trText("取消"), QMessageBox::RejectRole);
    }
    // A key the user has not looked at must never be trusted by pressing Enter.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != trust)
        return false;
    UiState::writeValue(kGroup, key, current);
    UiState::sync();
    return true;
}

void SshPage::saveSessionLog()
{
    const QString host = m_host->text().trimmed();
    const QString name = QStringLiteral("%1-%2.log")
                             .arg(host.isEmpty() ? QStringLiteral("ssh") : host,
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QFileDialog::getSaveFileName(this, trText("保存会话日志"), name, trText("日志文件 (*.log *.txt)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!writeSessionLog(path, &error))
        QMessageBox::warning(this, trText("保存失败"), error, QMessageBox::Ok);
}

bool SshPage::writeSessionLog(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(screen->allText().toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString SshPage::currentProfileId() const
{
    return m_history->currentData().toString();
}

void SshPage::reloadHistory(const QString &selectId)
{
    const QString target = selectId.isEmpty() ? currentProfileId() : selectId;
    {
        const QSignalBlocker blocker(m_history);
        m_history->clear();
        UiKit::addTrItem(m_history, QStringLiteral("（新连接）"), QString());
        int selected = 0;
        for (const SshProfile &p : profiles) {
            const QString id = SshProfiles::profileId(p);
            m_history->addItem(id, id);
            if (!target.isEmpty() && id == target && selected == 0)
                selected = m_history->count() - 1;
        }
        m_history->setCurrentIndex(selected);
    }
    I18n::translateWidgetTree(m_history);
    updateControls();
}

void SshPage::onProfileSelected(int index)
{
    if (index <= 0) {
        m_password->clear();
        setHint(I18n::tr(QStringLiteral("填写新的主机信息，登录成功后会自动记进历史连接。")));
        updateControls();
        return;
    }
    if (index > profiles.size())
        return;
    const SshProfile p = profiles.at(index - 1);
    const QString id = SshProfiles::profileId(p);
    const bool ok = applyProfile(p);
    appendInfoLine(trText("已载入历史连接 %1").arg(id));
    if (ok)
        setHint(trText("已填充 %1 的连接参数，点「连接」即可登录。").arg(id));
    UiState::writeValue(kGroup, QStringLiteral("lastProfile"), id);
    updateControls();
}

bool SshPage::applyProfile(const SshProfile &p)
{
    m_host->setText(p.host);
    m_port->setValue(p.port);
    m_user->setText(p.user);
    const int term = m_termType->findData(p.terminalType);
    if (term >= 0)
        m_termType->setCurrentIndex(term);
    m_keyboardInteractive->setChecked(p.keyboardInteractive);
    m_password->clear();
    if (p.secret.isEmpty())
        return true;
    QString password;
    if (SshProfiles::decryptSecret(p.secret, &password)) {
        m_password->setText(password);
        return true;
    }
    setHint(I18n::tr(
        QStringLiteral("保存的密码无法解密（配置来自其它机器或其它 Windows 用户），请重新输入密码。")));
    return false;
}

void SshPage::saveProfile(bool silent)
{
    const QString host = m_host->text().trimmed();
    const QString user = m_user->text().trimmed();
    if (host.isEmpty() || user.isEmpty()) {
        if (!silent) {
            UiKit::setChipState(m_state, QStringLiteral("参数不完整"), QStringLiteral("err"));
            setHint(I18n::tr(QStringLiteral("保存连接需要主机与用户名。")));
        }
        return;
    }
    SshProfile p;
    p.host = host;
    p.port = m_port->value();
    p.user = user;
    p.terminalType = m_termType->currentData().toString();
    p.keyboardInteractive = m_keyboardInteractive->isChecked();
    p.lastUsed = QDateTime::currentSecsSinceEpoch();
    if (m_rememberPassword->isChecked() && !m_password->text().isEmpty()) {
        p.secret = SshProfiles::encryptSecret(m_password->text());
        if (p.secret.isEmpty() && !silent)
            setHint(I18n::tr(QStringLiteral("密码加密失败（系统加密组件不可用），本次只保存主机信息。")));
    }
    const int index = SshProfiles::upsert(profiles, p);
    SshProfiles::save(profiles);
    const QString id = SshProfiles::profileId(profiles.at(index));
    reloadHistory(id);
    UiState::writeValue(kGroup, QStringLiteral("lastProfile"), id);
    if (!silent) {
        appendInfoLine(trText("已保存连接 %1").arg(id));
        setHint(trText("已保存 %1，下次从「历史连接」选中即可自动填充。").arg(id));
    }
}

void SshPage::deleteProfile()
{
    const QString id = currentProfileId();
    if (SshProfiles::indexOf(profiles, id) < 0)
        return;
    QMessageBox box(this);
    box.setWindowTitle(trText("删除连接记录"));
    box.setIcon(QMessageBox::Question);
    box.setText(trText("确定删除「%1」的连接记录吗？").arg(id));
    box.setInformativeText(trText("保存的密码会一起删除，之后需要重新输入。"));
    QPushButton *del = box.addButton(trText("删除"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(trText("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != del)
        return;
    SshProfiles::remove(profiles, id);
    SshProfiles::save(profiles);
    if (UiState::readString(kGroup, QStringLiteral("lastProfile"), QString()) == id) {
        UiState::writeValue(kGroup, QStringLiteral("lastProfile"), QString());
        UiState::sync();
    }
    reloadHistory(QString()); // the deleted id is not found: the new-connection entry is selected
    appendInfoLine(trText("已删除连接 %1").arg(id));
    setHint(trText("已删除 %1 的连接记录。").arg(id));
}

void SshPage::saveState()
{
    UiState::writeValue(kGroup, QStringLiteral("host"), m_host->text().trimmed());
    UiState::writeValue(kGroup, QStringLiteral("port"), m_port->value());
    UiState::writeValue(kGroup, QStringLiteral("user"), m_user->text().trimmed());
    UiState::writeValue(kGroup, QStringLiteral("terminalType"), m_termType->currentData().toString());
    UiState::writeValue(kGroup, QStringLiteral("keyboardInteractive"), m_keyboardInteractive->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("rememberPassword"), m_rememberPassword->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("lastProfile"), currentProfileId());
}

void SshPage::restoreState()
{
    const QString host = UiState::readString(kGroup, QStringLiteral("host"), QString());
    if (!host.isEmpty())
        m_host->setText(host);
    const int port = UiState::readInt(kGroup, QStringLiteral("port"), m_port->value());
    if (port >= 1 && port <= 65535)
        m_port->setValue(port);
    const QString user = UiState::readString(kGroup, QStringLiteral("user"), QString());
    if (!user.isEmpty())
        m_user->setText(user);
    const int term = m_termType->findData(
        UiState::readString(kGroup, QStringLiteral("terminalType"), QStringLiteral("xterm-256color")));
    if (term >= 0)
        m_termType->setCurrentIndex(term);
    m_keyboardInteractive->setChecked(UiState::readBool(kGroup, QStringLiteral("keyboardInteractive"), true));
    m_rememberPassword->setChecked(UiState::readBool(kGroup, QStringLiteral("rememberPassword"), true));
    profiles = SshProfiles::load();
    reloadHistory(QString());
    const QString last = UiState::readString(kGroup, QStringLiteral("lastProfile"), QString());
    const int index = SshProfiles::indexOf(profiles, last);
    if (index >= 0) {
        applyProfile(profiles.at(index));
        reloadHistory(last);
    }
}

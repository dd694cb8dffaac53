#include "apitestpage.h"

#include "hexutil.h"
#include "i18n.h"
#include "jsonreindent.h"
#include "uistate.h"
#include "uikit.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QSslError>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kGroup = QStringLiteral("api");
constexpr int kTimeoutMs = 30000;
// Binary detection and the binary summary look at no more than this many bytes.
constexpr int kBinaryProbe = 2048;
// The body editor shows at most this much text; the size label still shows the true size and
// copying takes the whole body. Laying out tens of megabytes would freeze the window.
constexpr int kShownBytes = 1 << 19;
// Display lines are broken after this many characters: a text view lays out a whole line at
// once, and one of hundreds of kilobytes freezes it. Copying takes the body as received.
// Bodies above this size are laid out on a worker thread, so the window keeps painting.
constexpr int kFormatInThread = 1 << 20;

constexpr int kKindRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole + 1;
constexpr int kRequestRole = Qt::UserRole + 2;

const char kDefaultUrl[] = "https://httpbin.org/get";

QUrl tolerantUrl(const QString &text)
{
    const QString full = text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text;
    return QUrl(full, QUrl::TolerantMode);
}

// host[:port][/path] of a stored URL, for the tree and the hints.
QString compactAddress(const QString &stored)
{
    const QString text = stored.trimmed();
    if (text.isEmpty())
        return QString();
    const QUrl url = tolerantUrl(text);
    if (url.host().isEmpty())
        return text;
    QString out = url.host();
    if (url.port() > 0)
        out += QStringLiteral(":%1").arg(url.port());
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.isEmpty() && path != QLatin1String("/"))
        out += path;
    return out;
}

QString defaultRequestName(const QString &address)
{
    const QUrl url = tolerantUrl(address.trimmed());
    const QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? url.host() : parts.last();
}

QString methodColour(const QString &method)
{
    static const QHash<QString, QString> colours{
        {QStringLiteral("GET"), QStringLiteral("#15803d")},   {QStringLiteral("POST"), QStringLiteral("#1d4ed8")},
        {QStringLiteral("PUT"), QStringLiteral("#b45309")},   {QStringLiteral("PATCH"), QStringLiteral("#7c3aed")},
        {QStringLiteral("DELETE"), QStringLiteral("#b91c1c")}, {QStringLiteral("HEAD"), QStringLiteral("#0891b2")},
    };
    return colours.value(method, QStringLiteral("#64748b"));
}

bool isBinaryBody(const QByteArray &body, const QByteArray &contentTypeLower)
{
    return contentTypeLower.contains("image") || contentTypeLower.contains("octet-stream")
           || body.left(kBinaryProbe).contains('\0');
}

// The first byte that is not a blank decides whether a body without a JSON type is tried as JSON.
bool startsLikeJson(const QByteArray &body)
{
    for (const char c : body) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            continue;
        return c == '{' || c == '[';
    }
    return false;
}

// At most max bytes, cut at a line end when there is one, never inside a UTF-8 sequence.
QByteArray headOfText(const QByteArray &text, int max)
{
    if (text.size() <= max)
        return text;
    int end = text.lastIndexOf('\n', max - 1);
    if (end <= 0) {
        end = max;
        while (end > 0 && (static_cast<unsigned char>(text.at(end)) & 0xC0) == 0x80)
            --end;
    }
    return text.left(end);
}

void setTableCell(QTableWidget *table, int row, int column, const QString &text)
{
    table->setItem(row, column, new QTableWidgetItem(text));
}

QString cellText(const QTableWidget *table, int row, int column, bool *exists = nullptr)
{
    const QTableWidgetItem *item = table->item(row, column);
    if (exists)
        *exists = item != nullptr;
    return item ? item->text() : QString();
}

// RFC 7230 token characters, the only ones a header name may hold.
bool isTokenChar(QChar c)
{
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || QStringLiteral("!#$%&'*+-.^_`|~").contains(c));
}

// A value may hold visible characters, blanks and tabs; CR or LF would end the header early
// and start another.
bool isValueSafe(const QString &value)
{
    for (const QChar c : value) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Errors of the connection or the transfer itself, as against errors Qt derives from an HTTP
// status: these win over any status seen on the way (an earlier hop's redirect, or headers that
// arrived before the body broke off).
bool isTransportError(QNetworkReply::NetworkError e)
{
    return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied)
           || e == QNetworkReply::ProtocolUnknownError || e == QNetworkReply::ProtocolFailure;
}

} // namespace

ApiTestPage::ApiTestPage(QWidget *parent)
    : QWidget(parent)
{
    buildUi();
    addHeaderRow(QStringLiteral("Accept"), QStringLiteral("*/*"));
    addHeaderRow(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    addHeaderRow(QStringLiteral("User-Agent"), QStringLiteral("Corvale/1.0"));

    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setObjectName(QStringLiteral("apiTimeoutTimer"));
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setInterval(kTimeoutMs);
    connect(m_timeoutTimer, &QTimer::timeout, this, &ApiTestPage::onTimeout);

    auto *sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    sendShortcut->setContext(Qt::WindowShortcut);
    connect(sendShortcut, &QShortcut::activated, this, &ApiTestPage::send);
    auto *focusShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    focusShortcut->setContext(Qt::WindowShortcut);
    connect(focusShortcut, &QShortcut::activated, this, [this] {
        m_url->setFocus(Qt::ShortcutFocusReason);
        m_url->selectAll();
    });

    m_store.load();
    rebuildTree();
    if (m_store.loadFailed()) {
        showStoreNotice(QStringLiteral("接口分组文件无法读取，原文件会在下次保存前备份：%1"),
                        QDir::toNativeSeparators(m_store.filePath()));
    }
}

ApiTestPage::~ApiTestPage()
{
    if (m_formatThread)
        m_formatThread->wait(); // bounded: it only lays out what is already in memory
    if (m_reply) {
        // The abort would run the reply handler on a page that is going away.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

void ApiTestPage::buildUi()
{
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);
    root->addWidget(buildCollectionCard(), 0);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(10);
    right->addWidget(buildRequestCard(), 0);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildRequestSettingsCard());
    splitter->addWidget(buildResponseCard());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({420, 460});
    right->addWidget(splitter, 1);
    root->addLayout(right, 1);

    updateBodyPlaceholder();
}

QWidget *ApiTestPage::buildCollectionCard()
{
    auto *card = new UiKit::Card(QStringLiteral("接口分组"));
    card->setMinimumWidth(248);

    m_collectionCount = UiKit::makeHint(QString()); // filled by updateHints
    m_collectionCount->setWordWrap(false);
    m_collectionCount->setProperty("testId", QStringLiteral("apiCollectionCount"));
    card->addHeaderWidget(m_collectionCount);

    QPushButton *addGroup = UiKit::makeLinkButton(QStringLiteral("＋ 分组"));
    addGroup->setToolTip(QStringLiteral("新建分组"));
    addGroup->setProperty("testId", QStringLiteral("apiAddGroup"));
    connect(addGroup, &QPushButton::clicked, this, &ApiTestPage::newGroup);
    card->addHeaderWidget(addGroup);

    m_emptyState = UiKit::makeHint(
        QStringLiteral("还没有分组\n点右上角「＋ 分组」新建\n或发送请求自动建默认分组"));
    m_emptyState->setAlignment(Qt::AlignCenter);
    m_emptyState->setProperty("testId", QStringLiteral("apiEmptyState"));
    m_emptyState->hide();

    m_tree = new QTreeWidget;
    m_tree->setProperty("testId", QStringLiteral("apiTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(12);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setTextElideMode(Qt::ElideRight);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setMinimumHeight(120);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &ApiTestPage::onTreeSelectionChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { onTreeItemDoubleClicked(item); });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &ApiTestPage::showTreeMenu);

    m_loadedHint = UiKit::makeHint(QStringLiteral("未载入接口"));
    m_loadedHint->setProperty("testId", QStringLiteral("apiLoadedHint"));

    // Problems with the collection file itself; hidden while there are none.
    m_storeNotice = UiKit::makeHint(QString());
    m_storeNotice->setProperty("testId", QStringLiteral("apiStoreNotice"));
    m_storeNotice->hide();

    card->body()->addWidget(m_emptyState, 1);
    card->body()->addWidget(m_tree, 1);
    card->body()->addWidget(m_loadedHint, 0);
    card->body()->addWidget(m_storeNotice, 0);
    return card;
}

QWidget *ApiTestPage::buildRequestCard()
{
    m_requestCard = new UiKit::Card(QStringLiteral("请求"));

    m_method = UiKit::makeComboBox();
    m_method->addItems({QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                        QStringLiteral("PATCH"), QStringLiteral("DELETE"), QStringLiteral("HEAD"),
                        QStringLiteral("OPTIONS")});
    m_method->setFixedWidth(96);
    m_method->setProperty("testId", QStringLiteral("apiMethod"));

    m_url = UiKit::makeLineEdit(QLatin1String(kDefaultUrl));
    m_url->setText(QLatin1String(kDefaultUrl));
    m_url->setMinimumWidth(320);
    m_url->setProperty("testId", QStringLiteral("apiUrl"));
    connect(m_url, &QLineEdit::returnPressed, this, &ApiTestPage::send);

    m_send = UiKit::makePrimaryButton(QStringLiteral("发送"));
    m_send->setMinimumWidth(88);
    m_send->setProperty("testId", QStringLiteral("apiSend"));
    connect(m_send, &QPushButton::clicked, this, &ApiTestPage::send);

    // In a narrow window Send moves below the address instead of squeezing the groups card.
    auto *row = new UiKit::FlowRow;
    row->addWidget(m_method);
    row->addWidget(m_url, 1);
    row->addWidget(m_send, 0);
    m_requestCard->body()->addLayout(row);
    m_requestCard->body()->addWidget(
        UiKit::makeHint(QStringLiteral("支持 HTTP / HTTPS，30 秒超时；Ctrl+Enter 发送，Ctrl+L 聚焦地址栏。")));
    return m_requestCard;
}

QWidget *ApiTestPage::buildRequestSettingsCard()
{
    auto *card = new UiKit::Card(QStringLiteral("请求配置"));
    m_requestTabs = new QTabWidget;

    auto *headersTab = new QWidget;
    auto *headersLayout = new QVBoxLayout(headersTab);
    headersLayout->setContentsMargins(0, 6, 0, 0);
    headersLayout->setSpacing(6);
    m_headers = UiKit::makeTable({QStringLiteral("名称"), QStringLiteral("值")}, headersTab);
    m_headers->setProperty("testId", QStringLiteral("apiHeaders"));
    m_headers->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed);
    UiKit::fitColumnsToViewport(m_headers); // names and values share the narrow column
    headersLayout->addWidget(m_headers, 1);
    auto *headerButtons = new QHBoxLayout;
    QPushButton *addRow = UiKit::makeLinkButton(QStringLiteral("+ 添加"));
    connect(addRow, &QPushButton::clicked, this, [this] { addHeaderRow(QString(), QString()); });
    QPushButton *removeRow = UiKit::makeLinkButton(QStringLiteral("− 删除"));
    connect(removeRow, &QPushButton::clicked, this, [this] {
        if (m_headers->currentRow() >= 0)
            m_headers->removeRow(m_headers->currentRow());
    });
    headerButtons->addWidget(addRow);
    headerButtons->addWidget(removeRow);
    headerButtons->addStretch(1);
    headerButtons->addWidget(UiKit::makeHint(QStringLiteral("长度自动计算")));
    headersLayout->addLayout(headerButtons);
    m_requestTabs->addTab(headersTab, QStringLiteral("请求头"));

    auto *bodyTab = new QWidget;
    auto *bodyLayout = new QVBoxLayout(bodyTab);
    bodyLayout->setContentsMargins(0, 6, 0, 0);
    bodyLayout->setSpacing(6);
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(UiKit::makeFieldLabel(QStringLiteral("格式")));
    m_bodyFormat = UiKit::makeComboBox();
    m_bodyFormat->addItems({QStringLiteral("JSON"), QStringLiteral("Text"), QStringLiteral("Form")});
    connect(m_bodyFormat, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { updateBodyPlaceholder(); });
    formatRow->addWidget(m_bodyFormat);
    formatRow->addStretch(1);
    QPushButton *clearBody = UiKit::makeLinkButton(QStringLiteral("清空"));
    formatRow->addWidget(clearBody);
    bodyLayout->addLayout(formatRow);
    m_body = new QPlainTextEdit;
    m_body->setObjectName(QStringLiteral("Code"));
    m_body->setTabStopDistance(24);
    m_body->setProperty("testId", QStringLiteral("apiBody"));
    connect(clearBody, &QPushButton::clicked, m_body, &QPlainTextEdit::clear);
    bodyLayout->addWidget(m_body, 1);
    m_requestTabs->addTab(bodyTab, QStringLiteral("请求体"));

    card->body()->addWidget(m_requestTabs, 1);
    return card;
}

QWidget *ApiTestPage::buildResponseCard()
{
    auto *card = new UiKit::Card(QStringLiteral("响应"));
    m_statusChip = UiKit::makeChip(QStringLiteral("待发送"), QStringLiteral("idle"));
    m_statusChip->setProperty("testId", QStringLiteral("apiStatusChip"));
    m_elapsed = UiKit::makeHint(QStringLiteral("耗时 —"));
    m_size = UiKit::makeHint(QStringLiteral("大小 —"));
    // Short figures beside the chip: a wrapped "Dauer —" would break the row in two.
    m_elapsed->setWordWrap(false);
    m_size->setWordWrap(false);
    m_cutHint = UiKit::makeHint(QString());
    m_cutHint->setProperty("testId", QStringLiteral("apiTruncatedHint"));
    m_cutHint->hide();
    QPushButton *copy = UiKit::makeLinkButton(QStringLiteral("复制响应体"));
    connect(copy, &QPushButton::clicked, this, &ApiTestPage::copyResponseBody);

    // Wraps in a narrow window: the copy link then moves below the figures.
    auto *row = new UiKit::FlowRow(8, 4);
    row->addWidget(m_statusChip);
    row->addWidget(m_elapsed);
    row->addWidget(m_size);
    row->addWidget(m_cutHint);
    row->addStretch(1);
    row->addWidget(copy);
    card->body()->addLayout(row);

    m_responseTabs = new QTabWidget;
    m_responseBodyView = new QPlainTextEdit;
    m_responseBodyView->setObjectName(QStringLiteral("Code"));
    m_responseBodyView->setReadOnly(true);
    m_responseBodyView->setPlaceholderText(QStringLiteral("响应内容会显示在这里"));
    m_responseBodyView->setProperty("testId", QStringLiteral("apiResponseBody"));
    m_responseTabs->addTab(m_responseBodyView, QStringLiteral("响应体"));
    m_responseHeaders = UiKit::makeTable({QStringLiteral("名称"), QStringLiteral("值")}, m_responseTabs);
    UiKit::fitColumnsToViewport(m_responseHeaders);
    m_responseTabs->addTab(m_responseHeaders, QStringLiteral("响应头"));
    card->body()->addWidget(m_responseTabs, 1);
    return card;
}

void ApiTestPage::addHeaderRow(const QString &name, const QString &value)
{
    const int row = m_headers->rowCount();
    m_headers->insertRow(row);
    setTableCell(m_headers, row, 0, name);
    setTableCell(m_headers, row, 1, value);
}

void ApiTestPage::updateBodyPlaceholder()
{
    // By position: the format names are shown as they are, but the index is what is stored.
    switch (m_bodyFormat->currentIndex()) {
    case 0:
        m_body->setPlaceholderText(QStringLiteral("{\n    \"name\": \"Corvale\",\n    \"value\": 1\n}"));
        break;
    case 2:
        m_body->setPlaceholderText(QStringLiteral("key1=value1&key2=value2"));
        break;
    default:
        m_body->setPlaceholderText(QStringLiteral("请求体内容…"));
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Sending

void ApiTestPage::ensureContentTypeRow()
{
    if (m_body->toPlainText().isEmpty())
        return;
    for (int row = 0; row < m_headers->rowCount(); ++row) {
        if (cellText(m_headers, row, 0).trimmed().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            return;
    }
    QString type;
    switch (m_bodyFormat->currentIndex()) {
    case 2:
        type = QStringLiteral("application/x-www-form-urlencoded");
        break;
    case 1:
        type = QStringLiteral("text/plain; charset=utf-8");
        break;
    default:
        type = QStringLiteral("application/json");
        break;
    }
    addHeaderRow(QStringLiteral("Content-Type"), type);
}

void ApiTestPage::send()
{
    if (m_reply || m_formatThread)
        return;
    const QString address = m_url->text().trimmed();
    if (address.isEmpty()) {
        m_url->setFocus();
        setChip(QStringLiteral("请输入地址"), QStringLiteral("warn"));
        return;
    }
    const QUrl url = tolerantUrl(address);
    if (!url.isValid() || url.host().isEmpty()) {
        setChip(QStringLiteral("地址无效"), QStringLiteral("err"));
        return;
    }
    const QString problem = headerProblem();
    if (!problem.isEmpty()) {
        // Nothing is sent and nothing saved: the row would inject headers of its own.
        clearResponse();
        setChip(QStringLiteral("请求头无效"), QStringLiteral("err"));
        m_responseBodyView->setPlainText(problem);
        m_responseTabs->setCurrentIndex(0);
        return;
    }
    ensureContentTypeRow();
    autosave();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (int row = 0; row < m_headers->rowCount(); ++row) {
        bool exists = false;
        const QString name = cellText(m_headers, row, 0, &exists).trimmed();
        if (!exists || name.isEmpty())
            continue;
        QByteArray value = cellText(m_headers, row, 1).toUtf8();
        if (value.isNull())
            value = QByteArray(""); // a null value would remove the header instead of sending it empty
        request.setRawHeader(name.toUtf8(), value);
    }
    const QString method = m_method->currentText();
    QByteArray body;
    if (method != QLatin1String("GET") && method != QLatin1String("HEAD"))
        body = m_body->toPlainText().toUtf8();

    clearResponse();
    m_send->setEnabled(false);
    UiKit::setTrText(m_send, QStringLiteral("请求中"));
    m_timedOut = false;
    m_bodyTooLarge = false;
    m_received.clear();
    m_sslErrors.clear();
    m_stopwatch.start();
    setChip(QStringLiteral("请求中…"), QStringLiteral("info"));
    m_responseBodyView->setPlainText(I18n::tr(QStringLiteral("等待响应…")));

    m_timeoutTimer->start(kTimeoutMs);
    // Made on the first request: a network manager loads the bearer plug-ins (and D-Bus) and starts
    // their threads, which the start of the program need not wait for.
    if (!m_nam)
        m_nam = new QNetworkAccessManager(this);
    // HEAD goes through its own call: as a custom verb the reply would wait for a body that a
    // HEAD answer never carries, until the time-out.
    QNetworkReply *reply = method == QLatin1String("HEAD")
                               ? m_nam->head(request)
                               : m_nam->sendCustomRequest(request, method.toUtf8(), body);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply)
            readReplyBody();
    });
#ifndef QT_NO_SSL
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError> &errors) {
        if (reply != m_reply)
            return;
        for (const QSslError &e : errors)
            m_sslErrors.append(e.errorString());
    });
#endif
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply)
            onReplyFinished();
    });
}

// The body is taken as it arrives, so a body past the limit is stopped before it fills the memory.
void ApiTestPage::readReplyBody()
{
    if (!m_reply || m_bodyTooLarge || !m_reply->isOpen())
        return;
    m_received += m_reply->read(m_bodyLimit - m_received.size() + 1);
    if (m_received.size() > m_bodyLimit) {
        m_bodyTooLarge = true;
        m_received.clear();
        m_reply->abort(); // finishes the reply, which runs the reply handler
    }
}

QString ApiTestPage::headerProblem() const
{
    for (int row = 0; row < m_headers->rowCount(); ++row) {
        bool exists = false;
        const QString name = cellText(m_headers, row, 0, &exists).trimmed();
        if (!exists || name.isEmpty())
            continue;
        const bool nameOk = std::all_of(name.begin(), name.end(), isTokenChar);
        if (!nameOk || !isValueSafe(cellText(m_headers, row, 1)))
            return I18n::tr(QStringLiteral("请求头「%1」含有换行、控制字符或名称中不允许的字符，请求未发送。"))
                .arg(QString(name).replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n")));
    }
    return QString();
}

void ApiTestPage::setChip(const QString &source, const QString &state)
{
    UiKit::setChipState(m_statusChip, source, state);
    I18n::translateWidget(m_statusChip);
}

void ApiTestPage::clearResponse()
{
    m_responseBodyView->clear();
    m_responseHeaders->setRowCount(0);
    UiKit::setTrText(m_elapsed, QStringLiteral("耗时 —"));
    UiKit::setTrText(m_size, QStringLiteral("大小 —"));
    m_responseBody.clear();
    m_responseContentType.clear();
    m_responseCut = false;
    m_responseExact = true;
    m_cutHint->hide();
}

void ApiTestPage::onTimeout()
{
    if (!m_reply)
        return;
    m_timedOut = true;
    m_reply->abort(); // finishes the reply, which runs the reply handler
}

void ApiTestPage::onReplyFinished()
{
    QNetworkReply *reply = m_reply;
    m_timeoutTimer->stop();
    const qint64 ms = m_stopwatch.elapsed();
    readReplyBody();
    const QByteArray body = m_received;
    m_received.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QByteArray contentType = reply->rawHeader("Content-Type");
    const bool failed = !m_timedOut && !m_bodyTooLarge && (status <= 0 || isTransportError(reply->error()));

    UiKit::setTrText(m_elapsed, QStringLiteral("耗时 %1 ms").arg(ms));
    UiKit::setTrText(m_size, QStringLiteral("大小 %1").arg(UiKit::formatBytes(body.size())));

    if (m_timedOut) {
        setChip(QStringLiteral("超时"), QStringLiteral("err"));
        m_responseBodyView->setPlainText(I18n::tr(QStringLiteral("请求超时（30 秒），请检查地址、网络或代理设置。")));
    } else if (m_bodyTooLarge) {
        // Never a size that is not the body's: only that it is above the limit.
        setChip(QStringLiteral("响应体过大"), QStringLiteral("err"));
        UiKit::setTrText(m_size, QStringLiteral("大小 > %1").arg(UiKit::formatBytes(m_bodyLimit)));
        m_responseBodyView->setPlainText(I18n::tr(QStringLiteral("响应体超过 %1，已停止接收，未显示。"))
                                             .arg(UiKit::formatBytes(m_bodyLimit)));
    } else if (failed) {
        setChip(QStringLiteral("请求失败"), QStringLiteral("err"));
        QString text = I18n::tr(QStringLiteral("网络错误：%1\n错误码：%2"))
                           .arg(reply->errorString(), QString::number(int(reply->error())));
        for (const QString &why : qAsConst(m_sslErrors))
            text += QLatin1Char('\n') + I18n::tr(QStringLiteral("证书问题：%1")).arg(why);
        m_responseBodyView->setPlainText(text);
    } else {
        const QString state = status >= 500   ? QStringLiteral("err")
                              : status >= 400 ? QStringLiteral("warn")
                              : status >= 300 ? QStringLiteral("info")
                                              : QStringLiteral("ok");
        UiKit::setChipState(m_statusChip,
                            QStringLiteral("%1 %2").arg(status).arg(reason.isEmpty() ? QStringLiteral("HTTP") : reason),
                            state);
        showBody(body, contentType);
    }

    m_responseHeaders->setRowCount(0);
    for (const QNetworkReply::RawHeaderPair &pair : reply->rawHeaderPairs()) {
        const int row = m_responseHeaders->rowCount();
        m_responseHeaders->insertRow(row);
        setTableCell(m_responseHeaders, row, 0, QString::fromUtf8(pair.first));
        setTableCell(m_responseHeaders, row, 1, QString::fromUtf8(pair.second));
    }

    reply->deleteLater();
    m_reply = nullptr;
    if (!m_formatThread)
        setIdle();
    if (failed)
        m_responseTabs->setCurrentIndex(0);
}

void ApiTestPage::setIdle()
{
    m_send->setEnabled(true);
    m_send->setText(I18n::tr(QStringLiteral("发送")));
}

ApiTestPage::BodyView ApiTestPage::bodyView(const QByteArray &body, const QByteArray &contentTypeLower)
{
    BodyView v;
    QByteArray shown;
    bool formatted = false;
    if (contentTypeLower.contains("json") || startsLikeJson(body)) {
        // Laid out token by token, so the text is exactly what the server sent, only re-indented.
        shown = reindentJson(body, &formatted, kShownBytes, &v.cut);
    }
    if (!formatted) {
        shown = headOfText(body, kShownBytes);
        v.cut = shown.size() < body.size();
    }
    v.shownBytes = shown.size();
    // With its size: the QByteArray overload would stop at the first zero byte.
    const QString text = QString::fromUtf8(shown.constData(), shown.size());
    v.text = UiKit::breakLongLines(text, UiKit::DisplayLineChars);
    v.exact = !v.cut && v.text.size() == text.size();
    return v;
}

void ApiTestPage::showBody(const QByteArray &body, const QByteArray &contentType)
{
    m_responseBody = body;
    m_responseContentType = contentType.toLower();
    m_responseCut = false;
    m_responseExact = true;
    if (body.isEmpty()) {
        m_responseBodyView->setPlainText(I18n::tr(QStringLiteral("(无响应体)")));
        return;
    }
    if (isBinaryBody(body, m_responseContentType)) {
        m_responseBodyView->setPlainText(I18n::tr(QStringLiteral("二进制响应 · %1\n\n%2"))
                                             .arg(UiKit::formatBytes(body.size()),
                                                  UiKit::hexDump(body.left(kBinaryProbe))));
        return;
    }
    if (body.size() <= kFormatInThread) {
        applyBodyView(bodyView(body, m_responseContentType));
        return;
    }
    // Checking and laying out tens of megabytes takes longer than the window may stand still;
    // the page stays busy (Send disabled) until the text is shown.
    m_responseBodyView->setPlainText(I18n::tr(QStringLiteral("正在整理响应体…")));
    const quint64 run = ++m_formatRun;
    auto result = std::make_shared<BodyView>();
    const QByteArray type = m_responseContentType;
    QThread *thread = QThread::create([result, body, type] { *result = bodyView(body, type); });
    m_formatThread = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, run, result] {
        if (run != m_formatRun)
            return;
        m_formatThread = nullptr;
        applyBodyView(*result);
        setIdle();
    });
    thread->start();
}

void ApiTestPage::applyBodyView(const BodyView &view)
{
    m_responseCut = view.cut;
    m_responseExact = view.exact;
    m_responseBodyView->setPlainText(view.text);
    if (view.cut) {
        UiKit::setTrText(m_cutHint, QStringLiteral("仅显示前 %1").arg(UiKit::formatBytes(view.shownBytes)));
        m_cutHint->show();
    }
}

void ApiTestPage::copyResponseBody()
{
    QString text;
    if (m_responseExact) {
        text = m_responseBodyView->toPlainText();
    } else {
        // The editor holds only the head of a large body, or breaks its long lines: copy all of
        // it as received. A layout that would
        // blow up far beyond the body (absurd nesting) falls back to the body as received.
        bool formatted = false;
        bool cut = false;
        QByteArray full;
        if (m_responseContentType.contains("json") || startsLikeJson(m_responseBody))
            full = reindentJson(m_responseBody, &formatted, m_responseBody.size() * 4 + kShownBytes, &cut);
        const QByteArray &bytes = formatted && !cut ? full : m_responseBody;
        text = QString::fromUtf8(bytes.constData(), bytes.size());
    }
    QGuiApplication::clipboard()->setText(text);
}

// ---------------------------------------------------------------------------------------------
// Collection

ApiRequest ApiTestPage::editorSnapshot() const
{
    ApiRequest r;
    r.method = m_method->currentText();
    r.url = m_url->text().trimmed();
    r.bodyType = m_bodyFormat->currentIndex();
    r.body = m_body->toPlainText();
    for (int row = 0; row < m_headers->rowCount(); ++row) {
        bool exists = false;
        const QString name = cellText(m_headers, row, 0, &exists).trimmed();
        if (!exists || name.isEmpty())
            continue;
        r.headerNames.append(name);
        r.headerValues.append(cellText(m_headers, row, 1));
    }
    return r;
}

void ApiTestPage::autosave()
{
    ApiRequest snapshot = editorSnapshot();
    int groupIndex = m_activeGroup;
    int requestIndex = m_activeRequest;
    if (const ApiRequest *stored = m_store.request(m_activeGroup, m_activeRequest)) {
        snapshot.name = stored->name;
        m_store.updateRequest(groupIndex, requestIndex, snapshot);
    } else {
        groupIndex = currentGroupIndex();
        if (groupIndex < 0)
            groupIndex = 0;
        if (m_store.groups.isEmpty())
            groupIndex = m_store.addGroup(I18n::tr(QStringLiteral("默认分组")));
        snapshot.name = defaultRequestName(m_url->text());
        requestIndex = m_store.addRequest(groupIndex, snapshot);
        if (requestIndex < 0)
            return;
    }
    const bool saved = saveStore();
    rebuildTree();
    selectTreeItem(groupIndex, requestIndex);
    m_activeGroup = groupIndex;
    m_activeRequest = requestIndex;
    setRequestTitle(snapshot.name);
    UiKit::setTrText(m_loadedHint, (saved ? QStringLiteral("已自动保存 · %1") : QStringLiteral("自动保存失败 · %1"))
                              .arg(snapshot.name));
}

void ApiTestPage::loadIntoEditor()
{
    const int g = currentGroupIndex();
    const int r = currentRequestIndex();
    const ApiRequest *stored = m_store.request(g, r);
    if (!stored)
        return;
    const ApiRequest req = *stored;
    if (req.bodyType >= 0 && req.bodyType < m_bodyFormat->count())
        m_bodyFormat->setCurrentIndex(req.bodyType);
    const int methodIndex = m_method->findText(req.method, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (methodIndex >= 0)
        m_method->setCurrentIndex(methodIndex);
    m_url->setText(req.url);
    m_body->setPlainText(req.body);
    m_headers->setRowCount(0);
    const int pairs = qMin(req.headerNames.size(), req.headerValues.size());
    for (int i = 0; i < pairs; ++i)
        addHeaderRow(req.headerNames.at(i), req.headerValues.at(i));
    m_activeGroup = g;
    m_activeRequest = r;
    setRequestTitle(req.name);
    UiKit::setTrText(m_loadedHint, QStringLiteral("已载入 · %1").arg(req.name));
}

bool ApiTestPage::saveStore()
{
    const bool saved = m_store.save();
    if (!saved) {
        showStoreNotice(QStringLiteral("保存失败，接口分组文件未更新：%1"),
                        QDir::toNativeSeparators(m_store.filePath()));
    } else if (!m_store.movedAsidePath().isEmpty()) {
        showStoreNotice(QStringLiteral("原接口分组文件无法读取，已备份为 %1"),
                        QDir::toNativeSeparators(m_store.movedAsidePath()));
    } else {
        m_storeNotice->clear();
        m_storeNotice->hide();
    }
    return saved;
}

void ApiTestPage::showStoreNotice(const QString &source, const QString &arg)
{
    UiKit::setTrText(m_storeNotice, source.arg(arg));
    m_storeNotice->show();
}

void ApiTestPage::newGroup()
{
    const QString proposal = m_store.uniqueGroupName(QStringLiteral("新分组"));
    const QString name = askName(QStringLiteral("新建分组"), QStringLiteral("分组名称"), proposal);
    if (name.isEmpty())
        return;
    saveAndShow(m_store.addGroup(name), -1);
}

QString ApiTestPage::askName(const QString &title, const QString &label, const QString &current)
{
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, I18n::tr(title), I18n::tr(label), QLineEdit::Normal, current, &ok);
    return ok ? name.trimmed() : QString();
}

bool ApiTestPage::confirm(const QString &title, const QString &question)
{
    return QMessageBox::question(this, I18n::tr(title), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
           == QMessageBox::Yes;
}

void ApiTestPage::saveAndShow(int groupIndex, int requestIndex)
{
    saveStore();
    rebuildTree();
    selectTreeItem(groupIndex, requestIndex);
}

void ApiTestPage::renameCurrent()
{
    const int g = currentGroupIndex();
    const int r = currentRequestIndex();
    if (r >= 0) {
        const ApiRequest *stored = m_store.request(g, r);
        if (!stored)
            return;
        ApiRequest copy = *stored;
        const QString name = askName(QStringLiteral("重命名接口"), QStringLiteral("接口名称"), copy.name);
        if (name.isEmpty() || name == copy.name)
            return;
        copy.name = name;
        m_store.updateRequest(g, r, copy);
        saveAndShow(g, r);
        if (g == m_activeGroup && r == m_activeRequest)
            setRequestTitle(name);
        return;
    }
    const ApiGroup *group = m_store.group(g);
    if (!group)
        return;
    const QString old = group->name;
    const QString name = askName(QStringLiteral("重命名分组"), QStringLiteral("分组名称"), old);
    if (name.isEmpty() || name == old)
        return;
    m_store.renameGroup(g, name);
    saveAndShow(g, -1);
}

void ApiTestPage::deleteCurrent()
{
    const int g = currentGroupIndex();
    const int r = currentRequestIndex();
    if (r >= 0) {
        const ApiRequest *stored = m_store.request(g, r);
        if (!stored)
            return;
        const QString name = stored->name;
        if (!confirm(QStringLiteral("删除接口"), I18n::tr(QStringLiteral("删除接口「%1」？")).arg(name)))
            return;
        m_store.removeRequest(g, r);
        saveStore();
        if (g == m_activeGroup) {
            if (r == m_activeRequest) {
                m_activeGroup = m_activeRequest = -1;
                setRequestTitle(QString());
            } else if (r < m_activeRequest) {
                --m_activeRequest;
            }
        }
        rebuildTree();
        selectTreeItem(g, -1);
        UiKit::setTrText(m_loadedHint, QStringLiteral("已删除 · %1").arg(name));
        return;
    }
    const ApiGroup *group = m_store.group(g);
    if (!group)
        return;
    if (!confirm(QStringLiteral("删除分组"), I18n::tr(QStringLiteral("删除分组「%1」及其中 %2 个接口？"))
                                                .arg(group->name, QString::number(group->requests.size()))))
        return;
    m_store.removeGroup(g);
    saveStore();
    if (g == m_activeGroup) {
        m_activeGroup = m_activeRequest = -1;
        setRequestTitle(QString());
    } else if (g < m_activeGroup) {
        --m_activeGroup;
    }
    rebuildTree();
    UiKit::setTrText(m_loadedHint, QStringLiteral("分组已删除"));
}

void ApiTestPage::setRequestTitle(const QString &name)
{
    const QString title = name.isEmpty() ? QStringLiteral("请求") : QStringLiteral("请求 · %1").arg(name);
    m_requestCard->setTitle(I18n::trTagged(m_requestCard->titleLabel(), title, "cvI18nText"));
}

void ApiTestPage::rebuildTree()
{
    m_treeUpdating = true;
    m_tree->clear();
    QFont bold = m_tree->font();
    bold.setBold(true);
    for (int i = 0; i < m_store.groups.size(); ++i) {
        const ApiGroup &group = m_store.groups.at(i);
        auto *groupItem = new QTreeWidgetItem(m_tree);
        groupItem->setText(0, group.name);
        groupItem->setData(0, kKindRole, 0);
        groupItem->setData(0, kGroupRole, i);
        groupItem->setToolTip(0, I18n::tr(QStringLiteral("%1 · %2 个接口")).arg(group.name, QString::number(group.requests.size())));
        groupItem->setFont(0, bold);
        groupItem->setForeground(0, QColor(QStringLiteral("#0f172a")));
        groupItem->setFirstColumnSpanned(true);
        for (int j = 0; j < group.requests.size(); ++j) {
            const ApiRequest &req = group.requests.at(j);
            auto *item = new QTreeWidgetItem(groupItem);
            item->setText(0, req.method);
            item->setFont(0, bold);
            item->setForeground(0, QColor(methodColour(req.method)));
            const QString compact = compactAddress(req.url);
            item->setText(1, compact.isEmpty() ? req.name : compact);
            item->setForeground(1, QColor(QStringLiteral("#334155")));
            item->setData(0, kKindRole, 1);
            item->setData(0, kGroupRole, i);
            item->setData(0, kRequestRole, j);
            item->setToolTip(0, QStringLiteral("%1 %2").arg(req.method, req.url));
            item->setToolTip(1, req.url);
        }
        groupItem->setExpanded(true);
    }
    m_treeUpdating = false;
    m_emptyState->setVisible(m_store.groups.isEmpty());
    m_tree->setVisible(!m_store.groups.isEmpty());
    updateHints();
}

void ApiTestPage::selectTreeItem(int groupIndex, int requestIndex)
{
    m_treeUpdating = true;
    m_tree->clearSelection();
    m_tree->setCurrentItem(nullptr);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *groupItem = m_tree->topLevelItem(i);
        if (groupItem->data(0, kGroupRole).toInt() != groupIndex)
            continue;
        groupItem->setExpanded(true);
        if (requestIndex < 0) {
            m_tree->setCurrentItem(groupItem);
        } else {
            for (int j = 0; j < groupItem->childCount(); ++j) {
                QTreeWidgetItem *child = groupItem->child(j);
                if (child->data(0, kRequestRole).toInt() == requestIndex) {
                    m_tree->setCurrentItem(child);
                    break;
                }
            }
        }
        break;
    }
    m_treeUpdating = false;
    updateHints();
}

void ApiTestPage::updateHints()
{
    UiKit::setTrText(m_collectionCount,
            QStringLiteral("%1 组 / %2 接口").arg(m_store.groups.size()).arg(m_store.requestCount()));
    const QTreeWidgetItem *item = m_tree->currentItem();
    if (!item) {
        UiKit::setTrText(m_loadedHint, m_activeGroup < 0 ? QStringLiteral("未载入接口") : QStringLiteral("已载入接口"));
        return;
    }
    const int g = item->data(0, kGroupRole).toInt();
    if (item->data(0, kKindRole).toInt() == 1) {
        const int r = item->data(0, kRequestRole).toInt();
        const ApiRequest *req = m_store.request(g, r);
        if (!req)
            return;
        const QString compact = compactAddress(req->url);
        const QString label = compact.isEmpty() ? req->name : compact;
        const bool active = g == m_activeGroup && r == m_activeRequest;
        UiKit::setTrText(m_loadedHint, (active ? QStringLiteral("已载入 · %1") : QStringLiteral("已选中 · %1")).arg(label));
        return;
    }
    const ApiGroup *group = m_store.group(g);
    UiKit::setTrText(m_loadedHint, group ? QStringLiteral("分组 · %1").arg(group->name) : QStringLiteral("未载入接口"));
}

void ApiTestPage::onTreeSelectionChanged()
{
    if (m_treeUpdating)
        return;
    if (currentRequestIndex() >= 0)
        loadIntoEditor();
    updateHints();
}

void ApiTestPage::onTreeItemDoubleClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    if (item->data(0, kKindRole).toInt() == 1)
        loadIntoEditor();
    else
        renameCurrent();
}

void ApiTestPage::showTreeMenu(const QPoint &pos)
{
    if (QTreeWidgetItem *under = m_tree->itemAt(pos))
        m_tree->setCurrentItem(under);
    const bool isRequest = currentRequestIndex() >= 0;
    const bool hasGroup = currentGroupIndex() >= 0;

    QMenu menu(this);
    if (isRequest) {
        menu.addAction(I18n::tr(QStringLiteral("载入到编辑器")), this, &ApiTestPage::loadIntoEditor);
        menu.addSeparator();
    }
    if (hasGroup) {
        menu.addAction(I18n::tr(QStringLiteral("重命名")), this, &ApiTestPage::renameCurrent);
        menu.addAction(I18n::tr(QStringLiteral("删除")), this, &ApiTestPage::deleteCurrent);
        if (isRequest) {
            menu.addSeparator();
            menu.addAction(I18n::tr(QStringLiteral("复制请求地址")), this, [this] {
                if (const ApiRequest *req = m_store.request(currentGroupIndex(), currentRequestIndex()))
                    QGuiApplication::clipboard()->setText(req->url);
            });
        }
    }
    menu.addSeparator();
    menu.addAction(I18n::tr(QStringLiteral("新建分组")), this, &ApiTestPage::newGroup);
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

int ApiTestPage::currentGroupIndex() const
{
    const QTreeWidgetItem *item = m_tree->currentItem();
    if (!item)
        return -1;
    const QVariant v = item->data(0, kGroupRole);
    return v.isValid() ? v.toInt() : -1;
}

int ApiTestPage::currentRequestIndex() const
{
    const QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || item->data(0, kKindRole).toInt() != 1)
        return -1;
    return item->data(0, kRequestRole).toInt();
}

// ---------------------------------------------------------------------------------------------
// Settings

void ApiTestPage::saveState()
{
    QJsonArray headers;
    for (int row = 0; row < m_headers->rowCount(); ++row) {
        const QString name = cellText(m_headers, row, 0).trimmed();
        if (name.isEmpty())
            continue;
        headers.append(QJsonObject{{QStringLiteral("n"), name}, {QStringLiteral("v"), cellText(m_headers, row, 1)}});
    }
    UiState::writeValue(kGroup, QStringLiteral("method"), m_method->currentIndex());
    UiState::writeValue(kGroup, QStringLiteral("url"), m_url->text());
    UiState::writeValue(kGroup, QStringLiteral("bodyType"), m_bodyFormat->currentIndex());
    UiState::writeValue(kGroup, QStringLiteral("body"), m_body->toPlainText());
    UiState::writeValue(kGroup, QStringLiteral("requestTab"), m_requestTabs->currentIndex());
    UiState::writeValue(kGroup, QStringLiteral("headers"),
                        QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact)));
    UiState::writeValue(kGroup, QStringLiteral("activeGroup"), m_activeGroup);
    UiState::writeValue(kGroup, QStringLiteral("activeRequest"), m_activeRequest);
}

void ApiTestPage::restoreState()
{
    const int bodyType = UiState::readInt(kGroup, QStringLiteral("bodyType"), m_bodyFormat->currentIndex());
    if (bodyType >= 0 && bodyType < m_bodyFormat->count())
        m_bodyFormat->setCurrentIndex(bodyType);
    const int method = UiState::readInt(kGroup, QStringLiteral("method"), m_method->currentIndex());
    if (method >= 0 && method < m_method->count())
        m_method->setCurrentIndex(method);
    const QString url = UiState::readString(kGroup, QStringLiteral("url"), QString());
    if (!url.isEmpty())
        m_url->setText(url);
    const QString body = UiState::readString(kGroup, QStringLiteral("body"), QString());
    if (!body.isEmpty())
        m_body->setPlainText(body);
    const QString headers = UiState::readString(kGroup, QStringLiteral("headers"), QString());
    if (!headers.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(headers.toUtf8());
        if (doc.isArray()) {
            m_headers->setRowCount(0);
            for (const QJsonValue &v : doc.array()) {
                const QJsonObject o = v.toObject();
                addHeaderRow(o.value(QLatin1String("n")).toString(), o.value(QLatin1String("v")).toString());
            }
        }
    }
    const int tab = UiState::readInt(kGroup, QStringLiteral("requestTab"), 0);
    if (tab >= 0 && tab < m_requestTabs->count())
        m_requestTabs->setCurrentIndex(tab);

    const int g = UiState::readInt(kGroup, QStringLiteral("activeGroup"), -1);
    const int r = UiState::readInt(kGroup, QStringLiteral("activeRequest"), -1);
    if (const ApiRequest *req = m_store.request(g, r)) {
        const QString name = req->name;
        m_activeGroup = g;
        m_activeRequest = r;
        selectTreeItem(g, r);
        setRequestTitle(name);
        updateHints();
    } else if (m_store.group(g)) {
        selectTreeItem(g, -1);
    }
}

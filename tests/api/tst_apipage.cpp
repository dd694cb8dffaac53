#include "apitestutil.h"

#include "apistore.h"
#include "hexutil.h"

#include <QClipboard>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>

#include <sys/stat.h>

using ApiTest::PageUnderTest;
using ApiTest::recordedBody;
using ApiTest::recordedHeader;

namespace {

const QString kChipIdle = QStringLiteral("待发送");

QString collectionFile()
{
    return ApiStore::defaultFilePath();
}

void writeCollection(const QByteArray &json)
{
    QDir().mkpath(QFileInfo(collectionFile()).absolutePath());
    QFile f(collectionFile());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

// Two groups: "A" with three requests, "B" with one.
QByteArray twoGroups()
{
    QFile f(TestSupport::sourceDir() + QStringLiteral("/tests/api/fixtures/two-groups.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QTreeWidgetItem *requestItem(QTreeWidget *tree, int g, int r)
{
    return tree->topLevelItem(g)->child(r);
}

} // namespace

class TestApiPage : public QObject
{
    Q_OBJECT

    ApiTest::HttpPeer m_peer;

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Corvale"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvale"));
        ApiTest::dropProxyEnvironment();
        QString why;
        CV_REQUIRE(TestSupport::pythonHasModules({QStringLiteral("http.server")}, &why), why);
        QVERIFY2(m_peer.start(), m_peer.process.log().constData());
    }

    void init() { ApiTest::resetState(); }

    void initialLook()
    {
        PageUnderTest p;
        QCOMPARE(p.method->count(), 7);
        QCOMPARE(p.method->itemText(6), QStringLiteral("OPTIONS"));
        QCOMPARE(p.url->text(), p.url->placeholderText());
        QVERIFY(p.url->text().startsWith(QStringLiteral("https://")));
        QCOMPARE(p.column(0), (QStringList{"Accept", "Content-Type", "User-Agent"}));
        QCOMPARE(p.column(1), (QStringList{"*/*", "application/json", "Corvale/1.0"}));
        QCOMPARE(p.chip->text(), kChipIdle);
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("idle"));
        QCOMPARE(p.count->text(), QStringLiteral("0 组 / 0 接口"));
        QCOMPARE(p.loadedHint->text(), QStringLiteral("未载入接口"));
        QVERIFY(!p.emptyState->isHidden());
        QVERIFY(p.tree->isHidden());
        QVERIFY(p.storeNotice->isHidden());
        QVERIFY(p.labelStartingWith(QStringLiteral("耗时 —")));
        QVERIFY(p.labelStartingWith(QStringLiteral("大小 —")));
        QVERIFY(!QFileInfo::exists(collectionFile()));
    }

    // The placeholder follows the format by position, whatever the box shows.
    void bodyPlaceholderByFormatIndex()
    {
        PageUnderTest p;
        QVERIFY(p.body->placeholderText().contains(QStringLiteral("\n    \"name\": \"Corvale\",\n")));
        p.format()->setItemText(1, QStringLiteral("Texte"));
        p.format()->setCurrentIndex(1);
        QCOMPARE(p.body->placeholderText(), QStringLiteral("请求体内容…"));
        p.format()->setCurrentIndex(2);
        QCOMPARE(p.body->placeholderText(), QStringLiteral("key1=value1&key2=value2"));
    }

    void methodsAndBodiesReachTheServer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("sentBody");
        QTest::addColumn<QByteArray>("contentType");

        const QString json = QStringLiteral("{\n    \"名\": 12345678901234567890\n}");
        QTest::newRow("GET keeps its body back") << "GET" << 0 << json << QByteArray() << QByteArray("application/json");
        QTest::newRow("POST JSON") << "POST" << 0 << json << json.toUtf8() << QByteArray("application/json");
        QTest::newRow("PUT text") << "PUT" << 1 << "line 1\nline 2\t€" << QByteArray("line 1\nline 2\t€")
                                  << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("PATCH form") << "PATCH" << 2 << "a=1&b=%E4%B8%AD" << QByteArray("a=1&b=%E4%B8%AD")
                                    << QByteArray("application/x-www-form-urlencoded");
        QTest::newRow("DELETE with body") << "DELETE" << 1 << "gone" << QByteArray("gone")
                                          << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("OPTIONS without body") << "OPTIONS" << 0 << "" << QByteArray() << QByteArray();
        QTest::newRow("HEAD keeps its body back") << "HEAD" << 2 << "x=1" << QByteArray()
                                                  << QByteArray("application/x-www-form-urlencoded");
    }

    void methodsAndBodiesReachTheServer()
    {
        QFETCH(QString, method);
        QFETCH(int, format);
        QFETCH(QString, body);
        QFETCH(QByteArray, sentBody);
        QFETCH(QByteArray, contentType);

        PageUnderTest p;
        // Only the defaults that do not decide the content type.
        p.setHeaders({{"Accept", "*/*"}, {"User-Agent", "Corvale/1.0"}});
        p.method->setCurrentText(method);
        // The content type follows the format's position, not the text the box shows.
        p.format()->setItemText(1, QStringLiteral("Texte"));
        p.format()->setItemText(2, QStringLiteral("Formulaire"));
        p.format()->setCurrentIndex(format);
        p.body->setPlainText(body);
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/m"))));

        const QJsonObject rec = m_peer.last();
        QCOMPARE(rec.value("method").toString(), method);
        QCOMPARE(rec.value("path").toString(), QStringLiteral("/echo/m"));
        QCOMPARE(recordedBody(rec), sentBody);
        QCOMPARE(recordedHeader(rec, "Accept"), QByteArrayList{"*/*"});
        QCOMPARE(recordedHeader(rec, "User-Agent"), QByteArrayList{"Corvale/1.0"});
        // The row is added by format whenever there is a body text, even for GET and HEAD.
        QCOMPARE(recordedHeader(rec, "Content-Type"),
                 contentType.isEmpty() ? QByteArrayList() : QByteArrayList{contentType});
        QCOMPARE(p.column(0).contains(QStringLiteral("Content-Type")), !contentType.isEmpty());
        const QString expectedChip = QStringLiteral("200 OK");
        QCOMPARE(p.chip->text(), expectedChip);
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("ok"));
    }

    void keyboardAndEditorButtons()
    {
        PageUnderTest p;
        p.page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p.page));

        // Return in the address field sends.
        p.url->setText(m_peer.url(QStringLiteral("/echo/return")));
        QTest::keyClick(p.url, Qt::Key_Return);
        QVERIFY(TestSupport::waitFor([&] { return p.send->isEnabled(); }, 20000));
        QCOMPARE(m_peer.last().value("path").toString(), QStringLiteral("/echo/return"));

        // Ctrl+Return sends from anywhere in the window; Ctrl+L selects the address.
        p.url->setText(m_peer.url(QStringLiteral("/echo/ctrl-return")));
        p.body->setFocus();
        QTest::keyClick(p.body, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(TestSupport::waitFor([&] { return m_peer.last().value("path") == "/echo/ctrl-return"; }, 20000));
        QVERIFY(TestSupport::waitFor([&] { return p.send->isEnabled(); }, 20000));
        QTest::keyClick(p.body, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(p.url->hasFocus());
        QCOMPARE(p.url->selectedText(), p.url->text());

        p.button(QStringLiteral("+ 添加"))->click();
        QCOMPARE(p.headers->rowCount(), 4);
        QCOMPARE(p.column(0).last(), QString());
        p.headers->setCurrentCell(0, 0);
        p.button(QStringLiteral("− 删除"))->click();
        QCOMPARE(p.column(0).first(), QStringLiteral("Content-Type"));
        p.body->setPlainText(QStringLiteral("x"));
        p.button(QStringLiteral("清空"))->click();
        QVERIFY(p.body->toPlainText().isEmpty());
    }

    void headerRowsAsEntered()
    {
        PageUnderTest p;
        p.setHeaders({{"  x-token ", " Bearer a b "},
                      {"   ", "blank name is dropped"},
                      {"X-Dup", "first"},
                      {"x-dup", "second"},
                      {"X-Empty", ""},
                      {"X-Utf8", "中文 value"},
                      {" content-type ", "application/vnd.test+json"}});
        const int nameOnly = p.headers->rowCount();
        p.headers->insertRow(nameOnly);
        p.headers->setItem(nameOnly, 0, new QTableWidgetItem(QStringLiteral("X-NoValueCell")));
        p.method->setCurrentText(QStringLiteral("POST"));
        p.body->setPlainText(QStringLiteral("{}"));
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/h"))));

        const QJsonObject rec = m_peer.last();
        // Name trimmed, value as typed (the peer's parser drops the blank after the colon).
        QCOMPARE(recordedHeader(rec, "x-token"), QByteArrayList{"Bearer a b "});
        QCOMPARE(recordedHeader(rec, "X-Dup"), QByteArrayList{"second"});
        QCOMPARE(recordedHeader(rec, "X-Empty"), QByteArrayList{""});
        QCOMPARE(recordedHeader(rec, "X-NoValueCell"), QByteArrayList{""});
        QCOMPARE(recordedHeader(rec, "X-Utf8"), QByteArrayList{QStringLiteral("中文 value").toUtf8()});
        // The user's own content type row, in lower case with blanks, stops the automatic one.
        QCOMPARE(recordedHeader(rec, "Content-Type"), QByteArrayList{"application/vnd.test+json"});
        QCOMPARE(p.headers->rowCount(), nameOnly + 1);
        for (const auto &h : ApiTest::recordedHeaders(rec))
            QVERIFY2(!h.second.contains("blank name"), h.first.toUtf8().constData());

        // The autosaved request keeps the trimmed names and untrimmed values of the named rows.
        ApiStore stored;
        QVERIFY(stored.load());
        const ApiRequest &r = stored.groups.at(0).requests.at(0);
        QCOMPARE(r.headerNames, (QStringList{"x-token", "X-Dup", "x-dup", "X-Empty", "X-Utf8", "content-type",
                                             "X-NoValueCell"}));
        QCOMPARE(r.headerValues.at(0), QStringLiteral(" Bearer a b "));
        QCOMPARE(r.headerValues.last(), QString());
    }

    void addressWithoutScheme()
    {
        PageUnderTest p;
        QVERIFY(p.sendTo(QStringLiteral("  127.0.0.1:%1/echo/v1/items  ").arg(m_peer.port)));
        QCOMPARE(m_peer.last().value("path").toString(), QStringLiteral("/echo/v1/items"));
        QCOMPARE(p.chip->text(), QStringLiteral("200 OK"));

        // The first send into an empty collection makes the default group and names the request
        // after the last path segment; the stored address is the trimmed text as typed.
        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.groups.size(), 1);
        QCOMPARE(stored.groups.at(0).name, QStringLiteral("默认分组"));
        QCOMPARE(stored.groups.at(0).requests.at(0).name, QStringLiteral("items"));
        QCOMPARE(stored.groups.at(0).requests.at(0).url, QStringLiteral("127.0.0.1:%1/echo/v1/items").arg(m_peer.port));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(collectionFile()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        QCOMPARE(p.loadedHint->text(), QStringLiteral("已自动保存 · items"));
        QCOMPARE(p.count->text(), QStringLiteral("1 组 / 1 接口"));
        QVERIFY(p.emptyState->isHidden());
        QVERIFY(!p.tree->isHidden());
        QCOMPARE(p.tree->currentItem(), requestItem(p.tree, 0, 0));
        QCOMPARE(requestItem(p.tree, 0, 0)->text(1), QStringLiteral("127.0.0.1:%1/echo/v1/items").arg(m_peer.port));
        QVERIFY(p.labelStartingWith(QStringLiteral("请求 · items")));

        // An address with "://" anywhere is sent as typed: here the scheme is not one of HTTP.
        QVERIFY(p.sendTo(QStringLiteral("ftp://127.0.0.1:%1/echo/ftp").arg(m_peer.port)));
        QCOMPARE(m_peer.last().value("path").toString(), QStringLiteral("/echo/v1/items"));
        QCOMPARE(p.chip->text(), QStringLiteral("请求失败"));
    }

    void addressRefusedBeforeAnythingIsSaved_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("state");
        QTest::newRow("empty") << "   " << "请输入地址" << "warn";
        QTest::newRow("no host") << "http://" << "地址无效" << "err";
        QTest::newRow("invalid") << "http://127.0.0.1:99999999/" << "地址无效" << "err";
    }

    void addressRefusedBeforeAnythingIsSaved()
    {
        QFETCH(QString, address);
        QFETCH(QString, chip);
        QFETCH(QString, state);
        PageUnderTest p;
        const int before = m_peer.records().size();
        p.url->setText(address);
        p.send->click();
        QCOMPARE(p.chip->text(), chip);
        QCOMPARE(p.chip->property("state").toString(), state);
        QVERIFY(p.send->isEnabled());
        QVERIFY(!QFileInfo::exists(collectionFile()));
        QCOMPARE(p.count->text(), QStringLiteral("0 组 / 0 接口"));
        TestSupport::spin(100);
        QCOMPARE(m_peer.records().size(), before);
    }

    void responseViews_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("shownStart");

        QTest::newRow("204 without body") << "/status/204" << "204 No Content" << "ok" << "(无响应体)";
        QTest::newRow("404 is a result") << "/status/404" << "404 Not Found" << "warn" << "status 404";
        QTest::newRow("500 is a result") << "/status/500" << "500 Internal Server Error" << "err" << "status 500";
        QTest::newRow("redirect followed") << "/redirect" << "200 OK" << "ok" << "{\n    \"method\": \"GET\",\n    \"path\": \"/echo/redirected\"";
        QTest::newRow("PNG") << "/png" << "200 OK" << "ok" << "二进制响应 · ";
        QTest::newRow("text labelled as image") << "/image-text" << "200 OK" << "ok" << "二进制响应 · 35 B\n\n0000  6A 75";
        QTest::newRow("zero byte at 2047") << "/nul/2047" << "200 OK" << "ok" << "二进制响应 · ";
        QTest::newRow("zero byte at 2048") << "/nul/2048" << "200 OK" << "ok" << "aaaaaaaa";
        QTest::newRow("invalid JSON shown raw") << "/badjson" << "200 OK" << "ok" << "{\"unterminated\": [1, 2";
        QTest::newRow("JSON labelled text") << "/jsontext" << "200 OK" << "ok"
                                            << "{\n    \"kind\": \"text/plain\",\n    \"list\": [\n        1,\n        2\n    ]\n}";
        QTest::newRow("JSON kept exactly") << "/exact" << "200 OK" << "ok"
                                           << "{\n    \"z\": 12345678901234567890,\n    \"a\": 1.10,\n    \"z\": \"dup\"\n}";
    }

    void responseViews()
    {
        QFETCH(QString, path);
        QFETCH(QString, chip);
        QFETCH(QString, state);
        QFETCH(QString, shownStart);
        PageUnderTest p;
        QVERIFY(p.sendTo(m_peer.url(path)));
        QCOMPARE(p.chip->text(), chip);
        QCOMPARE(p.chip->property("state").toString(), state);
        const QString shown = p.response->toPlainText();
        QVERIFY2(shown.startsWith(shownStart), qPrintable(shown.left(200)));
        QVERIFY(p.labelStartingWith(QStringLiteral("耗时 "))->text().endsWith(QStringLiteral(" ms")));
        QVERIFY(!p.labelStartingWith(QStringLiteral("大小 "))->text().contains(QStringLiteral("—")));
        QCOMPARE(p.send->text(), QStringLiteral("发送"));

        if (path == QLatin1String("/jsontext") || path == QLatin1String("/exact")) {
            // What is copied is what is shown: the server's own tokens.
            p.button(QStringLiteral("复制响应体"))->click();
            QCOMPARE(QGuiApplication::clipboard()->text(), shownStart);
        }
        if (path == QLatin1String("/nul/2048"))
            QCOMPARE(shown.size(), 3000);
        if (path.startsWith(QLatin1String("/nul")) || path == QLatin1String("/png")) {
            // The summary dumps at most 2048 bytes: 128 rows of 16.
            QVERIFY(shown.count(QLatin1Char('\n')) <= 2 + 128);
        }
    }

    // A failure of the transfer itself wins over a status kept from an earlier hop or from headers
    // that came before the body broke off.
    void networkErrorWinsOverAStatus_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("error");
        QTest::newRow("redirect loop") << "/loop" << int(QNetworkReply::TooManyRedirectsError);
        QTest::newRow("body cut short") << "/short" << int(QNetworkReply::RemoteHostClosedError);
    }

    void networkErrorWinsOverAStatus()
    {
        QFETCH(QString, path);
        QFETCH(int, error);
        PageUnderTest p;
        p.responseTabs()->setCurrentIndex(1);
        QVERIFY(p.sendTo(m_peer.url(path)));
        QCOMPARE(p.chip->text(), QStringLiteral("请求失败"));
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("err"));
        const QString shown = p.response->toPlainText();
        QVERIFY2(shown.startsWith(QStringLiteral("网络错误：")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("\n错误码：%1").arg(error)), qPrintable(shown));
        QCOMPARE(p.responseTabs()->currentIndex(), 0);
    }

    // A header that holds a line break would end the header block early or add headers of its
    // own: refused, nothing sent, nothing saved.
    void headerLineBreaksRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("value ends in CR LF") << "Authorization" << "Bearer tok\r\n";
        QTest::newRow("value adds a header") << "X-A" << "a\r\nX-Evil: 1";
        QTest::newRow("bare LF in value") << "X-A" << "a\nX-Evil: 1";
        QTest::newRow("NUL in value") << "X-A" << QStringLiteral("a%1b").arg(QChar(0));
        QTest::newRow("name with CR LF") << "X-A\r\nX-Evil" << "1";
        QTest::newRow("name with a colon") << "X-A: b" << "1";
    }

    void headerLineBreaksRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        PageUnderTest p;
        p.setHeaders({{QStringLiteral("Accept"), QStringLiteral("*/*")}, {name, value}});
        const int before = m_peer.records().size();
        p.url->setText(m_peer.url(QStringLiteral("/echo/refused")));
        p.send->click();
        QVERIFY(p.send->isEnabled());
        QCOMPARE(p.chip->text(), QStringLiteral("请求头无效"));
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("err"));
        QVERIFY2(p.response->toPlainText().contains(QStringLiteral("请求未发送")), qPrintable(p.response->toPlainText()));
        TestSupport::spin(200);
        QCOMPARE(m_peer.records().size(), before);
        QCOMPARE(p.tree->topLevelItemCount(), 0);
        QVERIFY(!QFile::exists(collectionFile()));
    }

    void headerLineBreakFromTheCollectionRefused()
    {
        writeCollection(R"({"version":1,"groups":[{"name":"G","requests":[{"name":"r","method":"GET",)"
                        R"("url":"http://127.0.0.1:1/x","headers":[{"n":"Authorization","v":"Bearer tok\r\n"}],)"
                        R"("bodyType":0,"body":""}]}]})");
        PageUnderTest p;
        QVERIFY(p.tree->topLevelItemCount() == 1);
        p.tree->setCurrentItem(requestItem(p.tree, 0, 0));
        QCOMPARE(p.column(1).value(0), QStringLiteral("Bearer tok\r\n"));
        p.url->setText(m_peer.url(QStringLiteral("/echo/stored")));
        const int before = m_peer.records().size();
        p.send->click();
        QCOMPARE(p.chip->text(), QStringLiteral("请求头无效"));
        TestSupport::spin(200);
        QCOMPARE(m_peer.records().size(), before);
    }

    // One line of half a megabyte: shown in display lines of bounded length, copied as received.
    void longLineBrokenForDisplayOnly()
    {
        PageUnderTest p;
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/long/524288")), 60000));
        QCOMPARE(p.chip->text(), QStringLiteral("200 OK"));
        QTextDocument *doc = p.response->document();
        int longest = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            longest = qMax(longest, b.length() - 1);
        QVERIFY2(longest > 0 && longest <= 8192, qPrintable(QString::number(longest)));
        p.button(QStringLiteral("复制响应体"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString(524288, QLatin1Char('x')));
    }

    // Past the limit the transfer stops; the page says so and never shows a size it did not see.
    void bodyPastTheLimitIsStopped()
    {
        PageUnderTest p;
        p.page.setBodyLimit(1024 * 1024);
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/big/4")), 60000));
        QCOMPARE(p.chip->text(), QStringLiteral("响应体过大"));
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("err"));
        QCOMPARE(p.labelStartingWith(QStringLiteral("大小 "))->text(),
                 QStringLiteral("大小 > %1").arg(UiKit::formatBytes(1024 * 1024)));
        QVERIFY2(p.response->toPlainText().startsWith(QStringLiteral("响应体超过 %1").arg(UiKit::formatBytes(1024 * 1024))),
                 qPrintable(p.response->toPlainText()));
        // A body within the limit still shows in full.
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/small"))));
        QCOMPARE(p.chip->text(), QStringLiteral("200 OK"));
    }

    void responseHeadersListed()
    {
        PageUnderTest p;
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/headers"))));
        QTableWidget *t = p.responseHeaders();
        QStringList names;
        for (int r = 0; r < t->rowCount(); ++r)
            names.append(t->item(r, 0)->text());
        QVERIFY(names.contains(QStringLiteral("X-Peer")));
        const int row = names.indexOf(QStringLiteral("X-Peer"));
        QCOMPARE(t->item(row, 1)->text(), QStringLiteral("corvale-test"));
        QCOMPARE(t->item(names.indexOf(QStringLiteral("Content-Type")), 1)->text(), QStringLiteral("application/json"));
    }

    void refusedPortBringsTheBodyTabToFront()
    {
        PageUnderTest p;
        p.responseTabs()->setCurrentIndex(1);
        QVERIFY(p.sendTo(QStringLiteral("http://127.0.0.1:%1/").arg(TestSupport::freePort())));
        QCOMPARE(p.chip->text(), QStringLiteral("请求失败"));
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("err"));
        const QString shown = p.response->toPlainText();
        QVERIFY2(shown.startsWith(QStringLiteral("网络错误：")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("\n错误码：%1").arg(int(QNetworkReply::ConnectionRefusedError))),
                 qPrintable(shown));
        QCOMPARE(p.responseTabs()->currentIndex(), 0);
    }

    void timeoutAbortsAndLeavesTheTabs()
    {
        PageUnderTest p;
        p.responseTabs()->setCurrentIndex(1);
        p.url->setText(m_peer.url(QStringLiteral("/slow")));
        p.send->click();
        QVERIFY(!p.send->isEnabled());
        QCOMPARE(p.send->text(), QStringLiteral("请求中"));
        QCOMPARE(p.chip->text(), QStringLiteral("请求中…"));
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("info"));
        QCOMPARE(p.response->toPlainText(), QStringLiteral("等待响应…"));
        QTimer *timer = p.timeoutTimer();
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 30000);

        // A second press while busy is ignored.
        p.send->setEnabled(true);
        p.send->click();
        p.send->setEnabled(false);
        QVERIFY(TestSupport::waitFor([&] { return m_peer.records().last().value("path") == "/slow"; }, 5000));

        // Let the same timer fire sooner than its 30 s.
        timer->start(300);
        QVERIFY(TestSupport::waitFor([&] { return p.send->isEnabled(); }, 10000));
        QCOMPARE(p.chip->text(), QStringLiteral("超时"));
        QCOMPARE(p.chip->property("state").toString(), QStringLiteral("err"));
        QCOMPARE(p.response->toPlainText(), QStringLiteral("请求超时（30 秒），请检查地址、网络或代理设置。"));
        QCOMPARE(p.responseTabs()->currentIndex(), 1);
        int slowRequests = 0;
        for (const QJsonObject &rec : m_peer.records())
            slowRequests += rec.value("path") == "/slow";
        QCOMPARE(slowRequests, 1);
    }

    void destroyingTheBusyPageIsSafe()
    {
        auto *p = new PageUnderTest;
        p->url->setText(m_peer.url(QStringLiteral("/slow")));
        p->send->click();
        QVERIFY(!p->send->isEnabled());
        delete p;
        TestSupport::spin(100);
    }

    void largeBodyShownInPartCopiedWhole()
    {
        PageUnderTest p;
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/big/3")), 60000));
        QCOMPARE(p.chip->text(), QStringLiteral("200 OK"));
        QLabel *size = p.labelStartingWith(QStringLiteral("大小 "));
        QVERIFY2(size->text().startsWith(QStringLiteral("大小 3.0")) && size->text().endsWith(QStringLiteral(" MB")),
                 qPrintable(size->text()));
        auto *cut = TestSupport::findByTestId<QLabel>(&p.page, QStringLiteral("apiTruncatedHint"));
        QVERIFY(!cut->isHidden());
        const QString shown = p.response->toPlainText();
        QVERIFY(shown.size() < 3 * 1024 * 1024);
        QVERIFY(shown.startsWith(QStringLiteral("{\n    \"items\": [\n        {\n            \"id\": 0,")));
        p.button(QStringLiteral("复制响应体"))->click();
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY(copied.startsWith(shown));
        QVERIFY(copied.endsWith(QStringLiteral("\n    ]\n}")));
        QVERIFY(copied.size() > 3 * 1024 * 1024);

        // The next response clears the notice.
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/status/204"))));
        QVERIFY(cut->isHidden());
    }

    void sendAgainUpdatesTheLoadedRequest()
    {
        writeCollection(twoGroups());
        PageUnderTest p;
        p.tree->setCurrentItem(requestItem(p.tree, 0, 1));
        QCOMPARE(p.method->currentText(), QStringLiteral("POST"));
        QCOMPARE(p.url->text(), QStringLiteral("http://127.0.0.1/"));
        QCOMPARE(p.format()->currentIndex(), 2);
        QCOMPARE(p.body->toPlainText(), QStringLiteral("a=1"));
        QCOMPARE(p.column(0), QStringList{"X-One"});
        QCOMPARE(p.loadedHint->text(), QStringLiteral("已载入 · 127.0.0.1"));

        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/changed"))));
        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.requestCount(), 4);
        const ApiRequest &r = stored.groups.at(0).requests.at(1);
        QCOMPARE(r.name, QStringLiteral("second"));
        QCOMPARE(r.url, m_peer.url(QStringLiteral("/echo/changed")));
        QCOMPARE(r.headerNames, (QStringList{"X-One", "Content-Type"}));
        QCOMPARE(r.headerValues.last(), QStringLiteral("application/x-www-form-urlencoded"));
        QCOMPARE(p.loadedHint->text(), QStringLiteral("已自动保存 · second"));
    }

    void treeShowsTheCollection()
    {
        writeCollection(twoGroups());
        PageUnderTest p;
        QCOMPARE(p.count->text(), QStringLiteral("2 组 / 4 接口"));
        QCOMPARE(p.tree->topLevelItemCount(), 2);
        QTreeWidgetItem *a = p.tree->topLevelItem(0);
        QCOMPARE(a->text(0), QStringLiteral("A"));
        QVERIFY(a->isExpanded());
        QVERIFY(a->isFirstColumnSpanned());
        QCOMPARE(a->toolTip(0), QStringLiteral("A · 3 个接口"));
        QCOMPARE(a->data(0, Qt::UserRole).toInt(), 0);
        // Compact addresses: query and fragment dropped, "/" dropped, port kept; empty falls back to the name.
        QCOMPARE(a->child(0)->text(1), QStringLiteral("127.0.0.1:8080/v1/users"));
        QCOMPARE(a->child(1)->text(1), QStringLiteral("127.0.0.1"));
        QCOMPARE(a->child(2)->text(1), QStringLiteral("third"));
        QCOMPARE(p.tree->topLevelItem(1)->child(0)->text(1), QStringLiteral("127.0.0.1:8443/items/7"));
        QCOMPARE(a->child(0)->foreground(0).color(), QColor(QStringLiteral("#15803d")));
        QCOMPARE(a->child(1)->foreground(0).color(), QColor(QStringLiteral("#1d4ed8")));
        QCOMPARE(a->child(2)->foreground(0).color(), QColor(QStringLiteral("#64748b")));
        QCOMPARE(a->child(1)->toolTip(0), QStringLiteral("POST http://127.0.0.1/"));
        QCOMPARE(a->child(1)->data(0, Qt::UserRole + 2).toInt(), 1);

        // Selecting a group says so; a request whose method is not in the box leaves the box alone.
        p.tree->setCurrentItem(a);
        QCOMPARE(p.loadedHint->text(), QStringLiteral("分组 · A"));
        p.method->setCurrentText(QStringLiteral("PUT"));
        p.tree->setCurrentItem(a->child(2));
        QCOMPARE(p.method->currentText(), QStringLiteral("PUT"));
        QCOMPARE(p.url->text(), QString());
        QCOMPARE(p.loadedHint->text(), QStringLiteral("已载入 · third"));
    }

    void newGroupAndRename()
    {
        writeCollection(twoGroups());
        PageUnderTest p;

        // The proposal is the Chinese source text whatever the language; the answer is trimmed.
        QString proposed;
        ApiTest::onNextDialog([&](QWidget *w) {
            auto *dlg = qobject_cast<QInputDialog *>(w);
            QVERIFY(dlg);
            proposed = dlg->textValue();
            QCOMPARE(dlg->windowTitle(), QStringLiteral("新建分组"));
            QCOMPARE(dlg->labelText(), QStringLiteral("分组名称"));
            dlg->setTextValue(QStringLiteral("  Fresh  "));
            dlg->accept();
        });
        p.addGroup->click();
        QCOMPARE(proposed, QStringLiteral("新分组"));
        QCOMPARE(p.tree->topLevelItemCount(), 3);
        QCOMPARE(p.tree->currentItem(), p.tree->topLevelItem(2));
        QCOMPARE(p.loadedHint->text(), QStringLiteral("分组 · Fresh"));
        QCOMPARE(p.count->text(), QStringLiteral("3 组 / 4 接口"));

        // Double-click on a group renames it.
        ApiTest::onNextDialog([](QWidget *w) {
            auto *dlg = qobject_cast<QInputDialog *>(w);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("重命名分组"));
            QCOMPARE(dlg->textValue(), QStringLiteral("Fresh"));
            dlg->setTextValue(QStringLiteral("Renamed"));
            dlg->accept();
        });
        emit p.tree->itemDoubleClicked(p.tree->topLevelItem(2), 0);
        QCOMPARE(p.tree->topLevelItem(2)->text(0), QStringLiteral("Renamed"));

        // Renaming the loaded request retitles the request card.
        p.tree->setCurrentItem(requestItem(p.tree, 1, 0));
        QVERIFY(p.labelStartingWith(QStringLiteral("请求 · only")));
        ApiTest::onNextMenu([](QMenu *menu) { ApiTest::chooseAction(menu, QStringLiteral("重命名")); });
        ApiTest::onNextDialog([](QWidget *w) {
            auto *dlg = qobject_cast<QInputDialog *>(w);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("重命名接口"));
            QCOMPARE(dlg->labelText(), QStringLiteral("接口名称"));
            dlg->setTextValue(QStringLiteral(" Only one "));
            dlg->accept();
        });
        ApiTest::openTreeMenu(p, requestItem(p.tree, 1, 0));
        QVERIFY(TestSupport::waitFor([&] { return p.labelStartingWith(QStringLiteral("请求 · Only one")); }));

        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.groups.at(2).name, QStringLiteral("Renamed"));
        QCOMPARE(stored.groups.at(1).requests.at(0).name, QStringLiteral("Only one"));
    }

    void contextMenuEntries()
    {
        writeCollection(twoGroups());
        PageUnderTest p;
        QStringList entries;
        ApiTest::onNextMenu([&](QMenu *menu) {
            entries = ApiTest::menuTexts(menu);
            ApiTest::chooseAction(menu, QStringLiteral("复制请求地址"));
        });
        ApiTest::openTreeMenu(p, requestItem(p.tree, 1, 0));
        QCOMPARE(entries, (QStringList{"载入到编辑器", "", "重命名", "删除", "", "复制请求地址", "", "新建分组"}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://127.0.0.1:8443/items/7"));

        ApiTest::onNextMenu([&](QMenu *menu) {
            entries = ApiTest::menuTexts(menu);
            menu->close();
        });
        ApiTest::openTreeMenu(p, p.tree->topLevelItem(0));
        QCOMPARE(entries, (QStringList{"重命名", "删除", "", "新建分组"}));

        p.tree->setCurrentItem(nullptr);
        ApiTest::onNextMenu([&](QMenu *menu) {
            entries = ApiTest::menuTexts(menu);
            menu->close();
        });
        ApiTest::openTreeMenu(p, nullptr);
        QCOMPARE(entries, (QStringList{"", "新建分组"}));
    }

    void deleteKeepsTheEditorOnItsRequest()
    {
        writeCollection(twoGroups());
        PageUnderTest p;
        p.tree->setCurrentItem(requestItem(p.tree, 0, 2)); // loads "third"
        {
            // Point at "first" without loading it, as the page does while it updates the tree.
            const QSignalBlocker quiet(p.tree);
            p.tree->setCurrentItem(requestItem(p.tree, 0, 0));
        }
        QString question;
        ApiTest::onNextMenu([](QMenu *menu) { ApiTest::chooseAction(menu, QStringLiteral("删除")); });
        ApiTest::onNextDialog([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            question = box->text();
            QCOMPARE(box->windowTitle(), QStringLiteral("删除接口"));
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            box->button(QMessageBox::Yes)->click();
        });
        ApiTest::openTreeMenu(p, requestItem(p.tree, 0, 0));
        QCOMPARE(question, QStringLiteral("删除接口「first」？"));
        QCOMPARE(p.loadedHint->text(), QStringLiteral("已删除 · first"));
        QCOMPARE(p.tree->currentItem(), p.tree->topLevelItem(0));
        QCOMPARE(p.tree->topLevelItem(0)->childCount(), 2);

        // Still bound to "third", now at index 1: sending updates it in place.
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/third"))));
        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.requestCount(), 3);
        QCOMPARE(stored.groups.at(0).requests.at(1).name, QStringLiteral("third"));
        QCOMPARE(stored.groups.at(0).requests.at(1).url, m_peer.url(QStringLiteral("/echo/third")));
    }

    void deleteGroupShiftsOrUnbinds()
    {
        writeCollection(twoGroups());
        PageUnderTest p;
        p.tree->setCurrentItem(requestItem(p.tree, 1, 0)); // loads "only" in group B

        // "No" keeps everything.
        ApiTest::onNextMenu([](QMenu *menu) { ApiTest::chooseAction(menu, QStringLiteral("删除")); });
        ApiTest::onNextDialog([](QWidget *w) { qobject_cast<QMessageBox *>(w)->button(QMessageBox::No)->click(); });
        ApiTest::openTreeMenu(p, p.tree->topLevelItem(0));
        QCOMPARE(p.tree->topLevelItemCount(), 2);

        QString question;
        ApiTest::onNextMenu([](QMenu *menu) { ApiTest::chooseAction(menu, QStringLiteral("删除")); });
        ApiTest::onNextDialog([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            question = box->text();
            QCOMPARE(box->windowTitle(), QStringLiteral("删除分组"));
            box->button(QMessageBox::Yes)->click();
        });
        ApiTest::openTreeMenu(p, p.tree->topLevelItem(0));
        QCOMPARE(question, QStringLiteral("删除分组「A」及其中 3 个接口？"));
        QCOMPARE(p.loadedHint->text(), QStringLiteral("分组已删除"));
        QCOMPARE(p.count->text(), QStringLiteral("1 组 / 1 接口"));

        // The active group moved from 1 to 0: sending updates "only".
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/only"))));
        {
            ApiStore stored;
            QVERIFY(stored.load());
            QCOMPARE(stored.requestCount(), 1);
            QCOMPARE(stored.groups.at(0).requests.at(0).url, m_peer.url(QStringLiteral("/echo/only")));
        }

        // Deleting the active group unbinds the editor; the next send starts a default group.
        ApiTest::onNextMenu([](QMenu *menu) { ApiTest::chooseAction(menu, QStringLiteral("删除")); });
        ApiTest::onNextDialog([](QWidget *w) { qobject_cast<QMessageBox *>(w)->button(QMessageBox::Yes)->click(); });
        ApiTest::openTreeMenu(p, p.tree->topLevelItem(0));
        QVERIFY(p.labelStartingWith(QStringLiteral("请求")));
        QVERIFY(!p.labelStartingWith(QStringLiteral("请求 · ")));
        QVERIFY(!p.emptyState->isHidden());
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/again"))));
        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.groups.size(), 1);
        QCOMPARE(stored.groups.at(0).name, QStringLiteral("默认分组"));
        QCOMPARE(stored.groups.at(0).requests.at(0).name, QStringLiteral("again"));
    }

    void stateRoundTrip()
    {
        writeCollection(twoGroups());
        {
            PageUnderTest p;
            p.tree->setCurrentItem(requestItem(p.tree, 1, 0)); // binds "only"
            p.method->setCurrentIndex(3);
            p.url->setText(QStringLiteral(" 127.0.0.1:9/x "));
            p.format()->setCurrentIndex(1);
            p.body->setPlainText(QStringLiteral("hello\nworld"));
            p.setHeaders({{" X-A ", " 1 "}, {"", "dropped"}, {"X-B", ""}});
            p.requestTabs()->setCurrentIndex(1);
            p.page.saveState();
        }
        QCOMPARE(UiState::readString("api", "headers", QString()),
                 QStringLiteral("[{\"n\":\"X-A\",\"v\":\" 1 \"},{\"n\":\"X-B\",\"v\":\"\"}]"));
        QCOMPARE(UiState::readInt("api", "method", -9), 3);
        QCOMPARE(UiState::readInt("api", "bodyType", -9), 1);
        QCOMPARE(UiState::readInt("api", "requestTab", -9), 1);
        QCOMPARE(UiState::readInt("api", "activeGroup", -9), 1);
        QCOMPARE(UiState::readInt("api", "activeRequest", -9), 0);

        PageUnderTest q;
        q.page.restoreState();
        // The restored fields win over the stored request, which is selected but not loaded.
        QCOMPARE(q.url->text(), QStringLiteral(" 127.0.0.1:9/x "));
        QCOMPARE(q.method->currentText(), QStringLiteral("PATCH"));
        QCOMPARE(q.format()->currentIndex(), 1);
        QCOMPARE(q.body->toPlainText(), QStringLiteral("hello\nworld"));
        QCOMPARE(q.column(0), (QStringList{"X-A", "X-B"}));
        QCOMPARE(q.column(1), (QStringList{" 1 ", ""}));
        QCOMPARE(q.requestTabs()->currentIndex(), 1);
        QCOMPARE(q.tree->currentItem(), requestItem(q.tree, 1, 0));
        QVERIFY(q.labelStartingWith(QStringLiteral("请求 · only")));
        QCOMPARE(q.loadedHint->text(), QStringLiteral("已载入 · 127.0.0.1:8443/items/7"));

        // Bound: the next send updates "only" in place.
        QVERIFY(q.sendTo(m_peer.url(QStringLiteral("/echo/restored"))));
        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.requestCount(), 4);
        QCOMPARE(stored.groups.at(1).requests.at(0).url, m_peer.url(QStringLiteral("/echo/restored")));
    }

    void restoreWithStaleSettings()
    {
        writeCollection(twoGroups());
        UiState::writeValue("api", "headers", "{\"n\":\"X-Not-An-Array\"}");
        UiState::writeValue("api", "method", 99);
        UiState::writeValue("api", "requestTab", -1);
        UiState::writeValue("api", "activeGroup", 0);
        UiState::writeValue("api", "activeRequest", 9);
        {
            PageUnderTest p;
            p.page.restoreState();
            QCOMPARE(p.column(0), (QStringList{"Accept", "Content-Type", "User-Agent"}));
            QCOMPARE(p.method->currentText(), QStringLiteral("GET"));
            QCOMPARE(p.requestTabs()->currentIndex(), 0);
            // The request is gone but its group is there: the group is selected, nothing is bound.
            QCOMPARE(p.tree->currentItem(), p.tree->topLevelItem(0));
            QCOMPARE(p.loadedHint->text(), QStringLiteral("分组 · A"));
            QVERIFY(!p.labelStartingWith(QStringLiteral("请求 · ")));
        }
        UiState::writeValue("api", "activeGroup", 5);
        UiState::writeValue("api", "activeRequest", 0);
        PageUnderTest p;
        p.page.restoreState();
        QVERIFY(!p.tree->currentItem());
        QCOMPARE(p.loadedHint->text(), QStringLiteral("未载入接口"));
        // Unbound, with group A's... no current group: the send goes to the first group.
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/new"))));
        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.groups.at(0).requests.size(), 4);
        QCOMPARE(stored.groups.at(0).requests.at(3).name, QStringLiteral("new"));
    }

    void brokenCollectionFileIsKeptAside()
    {
        writeCollection("{ this is not json");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ApiStore: 接口分组文件解析失败 ")));
        PageUnderTest p;
        QVERIFY(!p.storeNotice->isHidden());
        QVERIFY2(p.storeNotice->text().contains(QStringLiteral("无法读取")), qPrintable(p.storeNotice->text()));
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/after-broken"))));
        QFile backup(collectionFile() + QStringLiteral(".bak"));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), QByteArray("{ this is not json"));
        QVERIFY(p.storeNotice->text().contains(QDir::toNativeSeparators(backup.fileName())));
        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.requestCount(), 1);
    }

    void failedSavesAreShown()
    {
        // A plain file where the collection's folder should be: nothing can be saved.
        const QString dir = QFileInfo(collectionFile()).absolutePath();
        QDir().mkpath(QFileInfo(dir).absolutePath());
        {
            QFile blocker(dir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        PageUnderTest p;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ApiStore: 无法创建目录 ")));
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/unsaved"))));
        QCOMPARE(p.chip->text(), QStringLiteral("200 OK")); // the request itself still goes out
        QCOMPARE(p.loadedHint->text(), QStringLiteral("自动保存失败 · unsaved"));
        QVERIFY(!p.storeNotice->isHidden());
        QVERIFY(p.storeNotice->text().startsWith(QStringLiteral("保存失败")));
        QCOMPARE(p.count->text(), QStringLiteral("1 组 / 1 接口")); // memory keeps it

        QFile::remove(dir);
        QVERIFY(p.sendTo(m_peer.url(QStringLiteral("/echo/saved"))));
        QCOMPARE(p.loadedHint->text(), QStringLiteral("已自动保存 · unsaved"));
        QVERIFY(p.storeNotice->isHidden());
        ApiStore stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.requestCount(), 1);
    }
};

CV_TEST_MAIN(TestApiPage)
#include "tst_apipage.moc"

#pragma once

// Helpers shared by the API tester page tests: the recording HTTP peer and the page's controls.

#include "apitestpage.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace ApiTest {

// httppeer.py on 127.0.0.1: answers per path and appends every request it gets to a record file.
class HttpPeer
{
public:
    bool start(const QStringList &tlsFiles = {})
    {
        port = TestSupport::freePort();
        recordPath = TestSupport::tempRoot() + QStringLiteral("/peer-%1.jsonl").arg(port);
        QStringList args{TestSupport::sourceDir() + QStringLiteral("/tests/api/httppeer.py"),
                         QString::number(port), recordPath};
        args += tlsFiles;
        return process.start(TestSupport::python3(), args) && TestSupport::waitForPort(port, 15000);
    }

    QString url(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(path);
    }

    QList<QJsonObject> records() const
    {
        QList<QJsonObject> out;
        QFile f(recordPath);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        }
        return out;
    }

    QJsonObject last() const
    {
        const QList<QJsonObject> all = records();
        return all.isEmpty() ? QJsonObject() : all.last();
    }

    TestSupport::PeerProcess process;
    quint16 port = 0;
    QString recordPath;
};

// The header lines of a recorded request, in the order received. http.server hands values over
// as Latin-1, so the original bytes are recovered from that.
inline QList<QPair<QString, QByteArray>> recordedHeaders(const QJsonObject &record)
{
    QList<QPair<QString, QByteArray>> out;
    for (const QJsonValue &v : record.value(QLatin1String("headers")).toArray()) {
        const QJsonArray pair = v.toArray();
        out.append({pair.at(0).toString(), pair.at(1).toString().toLatin1()});
    }
    return out;
}

inline QByteArrayList recordedHeader(const QJsonObject &record, const QString &name)
{
    QByteArrayList values;
    for (const auto &h : recordedHeaders(record)) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(h.second);
    }
    return values;
}

inline QByteArray recordedBody(const QJsonObject &record)
{
    return QByteArray::fromBase64(record.value(QLatin1String("body")).toString().toLatin1());
}

// The page with its controls looked up the way a user finds them.
struct PageUnderTest
{
    PageUnderTest()
    {
        page.resize(1280, 800);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page))
            qWarning("page not exposed");
    }

    ApiTestPage page;
    QLineEdit *url = TestSupport::findByTestId<QLineEdit>(&page, QStringLiteral("apiUrl"));
    QPushButton *send = TestSupport::findByTestId<QPushButton>(&page, QStringLiteral("apiSend"));
    QComboBox *method = TestSupport::findByTestId<QComboBox>(&page, QStringLiteral("apiMethod"));
    QTableWidget *headers = TestSupport::findByTestId<QTableWidget>(&page, QStringLiteral("apiHeaders"));
    QPlainTextEdit *body = TestSupport::findByTestId<QPlainTextEdit>(&page, QStringLiteral("apiBody"));
    QLabel *chip = TestSupport::findByTestId<QLabel>(&page, QStringLiteral("apiStatusChip"));
    QPlainTextEdit *response = TestSupport::findByTestId<QPlainTextEdit>(&page, QStringLiteral("apiResponseBody"));
    QTreeWidget *tree = TestSupport::findByTestId<QTreeWidget>(&page, QStringLiteral("apiTree"));
    QLabel *loadedHint = TestSupport::findByTestId<QLabel>(&page, QStringLiteral("apiLoadedHint"));
    QLabel *count = TestSupport::findByTestId<QLabel>(&page, QStringLiteral("apiCollectionCount"));
    QLabel *emptyState = TestSupport::findByTestId<QLabel>(&page, QStringLiteral("apiEmptyState"));
    QLabel *storeNotice = TestSupport::findByTestId<QLabel>(&page, QStringLiteral("apiStoreNotice"));
    QPushButton *addGroup = TestSupport::findByTestId<QPushButton>(&page, QStringLiteral("apiAddGroup"));

    QComboBox *format() const
    {
        for (QComboBox *box : page.findChildren<QComboBox *>()) {
            if (box != method)
                return box;
        }
        return nullptr;
    }
    QTableWidget *responseHeaders() const
    {
        for (QTableWidget *t : page.findChildren<QTableWidget *>()) {
            if (t != headers)
                return t;
        }
        return nullptr;
    }
    QLabel *labelStartingWith(const QString &prefix) const
    {
        for (QLabel *l : page.findChildren<QLabel *>()) {
            if (l->text().startsWith(prefix))
                return l;
        }
        return nullptr;
    }
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : page.findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    QTabWidget *requestTabs() const { return qobject_cast<QTabWidget *>(headers->parentWidget()->parentWidget()->parentWidget()); }
    QTabWidget *responseTabs() const { return qobject_cast<QTabWidget *>(response->parentWidget()->parentWidget()); }
    QTimer *timeoutTimer() const { return page.findChild<QTimer *>(QStringLiteral("apiTimeoutTimer")); }

    // Types a loopback address and presses Send; true once the page is idle again.
    bool sendTo(const QString &address, int timeoutMs = 20000)
    {
        url->setText(address);
        send->click();
        return TestSupport::waitFor([this] { return send->isEnabled(); }, timeoutMs);
    }

    void setHeaders(const QList<QPair<QString, QString>> &rows)
    {
        headers->setRowCount(0);
        for (const auto &row : rows) {
            const int r = headers->rowCount();
            headers->insertRow(r);
            headers->setItem(r, 0, new QTableWidgetItem(row.first));
            headers->setItem(r, 1, new QTableWidgetItem(row.second));
        }
    }

    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < headers->rowCount(); ++r)
            out.append(headers->item(r, c) ? headers->item(r, c)->text() : QString());
        return out;
    }
};

// Acts on the next modal dialog (input dialog or question box) as soon as it is open.
inline void onNextDialog(const std::function<void(QWidget *)> &act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

// Acts on the next popup menu as soon as it is open.
inline void onNextMenu(const std::function<void(QMenu *)> &act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            poll->stop();
            poll->deleteLater();
            act(menu);
        }
    });
    poll->start();
}

inline QStringList menuTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out.append(a->isSeparator() ? QString() : a->text());
    return out;
}

inline void chooseAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator() && a->text() == text) {
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu entry ") + text));
}

// Right-click on an item of the collection tree, or on its empty space for nullptr.
inline void openTreeMenu(PageUnderTest &p, QTreeWidgetItem *item)
{
    const QPoint pos = item ? p.tree->visualItemRect(item).center()
                            : QPoint(4, p.tree->viewport()->height() - 4);
    QVERIFY(item || !p.tree->itemAt(pos));
    emit p.tree->customContextMenuRequested(pos);
}

// Loopback peers only: a proxy from the environment must not stand between page and peer.
inline void dropProxyEnvironment()
{
    for (const char *var : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(var);
}

// Fresh settings and no collection file: every page starts from the same ground.
inline void resetState()
{
    UiState::settings().clear();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

} // namespace ApiTest

#include "logview.h"
#include "hexutil.h"
#include "i18n.h"
#include "testsupport.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTextBlock>
#include <QTextDocument>

using namespace UiKit;

namespace {

struct Run
{
    QString text;
    QString color;
    int weight;
};

QVector<Run> runs(const QTextBlock &block)
{
    QVector<Run> out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        out.append({f.text(), f.charFormat().foreground().color().name(), f.charFormat().fontWeight()});
    }
    return out;
}

QTextBlock lastBlock(const LogView &log)
{
    return log.document()->lastBlock();
}

} // namespace

class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    void kindTagAndColour_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("color");
        QTest::newRow("TX") << 0 << "TX" << "#60a5fa";
        QTest::newRow("RX") << 1 << "RX" << "#34d399";
        QTest::newRow("OK") << 2 << "OK" << "#4ade80";
        QTest::newRow("ERR") << 3 << "ERR" << "#f87171";
        QTest::newRow("WARN") << 4 << "WARN" << "#fbbf24";
        QTest::newRow("INFO") << 5 << "INFO" << "#a5b4fc";
        QTest::newRow("SYS") << 6 << "SYS" << "#c084fc";
        QTest::newRow("OUT") << 7 << "OUT" << "#e2e8f0";
        QTest::newRow("CMD") << 8 << "CMD" << "#7dd3fc";
    }
    void kindTagAndColour()
    {
        QFETCH(int, kind);
        QFETCH(QString, tag);
        QFETCH(QString, color);
        const auto k = static_cast<LogKind>(kind);
        QCOMPARE(logKindTag(k), tag);
        QCOMPARE(logKindColor(k), color);

        LogView log;
        log.appendRaw(k, QStringLiteral("payload"));
        QCOMPARE(log.document()->blockCount(), 1);
        const QVector<Run> r = runs(lastBlock(log));
        // "time ", "TAG ", text
        QCOMPARE(r.size(), 3);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d $")).match(r[0].text).hasMatch());
        QCOMPARE(r[0].color, QStringLiteral("#475569"));
        QCOMPARE(r[1].text, tag + QLatin1Char(' '));
        QCOMPARE(r[1].color, color);
        QCOMPARE(r[1].weight, int(QFont::DemiBold));
        QCOMPARE(r[2].text, QStringLiteral("payload"));
        QCOMPARE(r[2].color, QStringLiteral("#e2e8f0"));
        QCOMPARE(lastBlock(log).text().mid(12), QStringLiteral(" %1 payload").arg(tag));
    }

    void unknownKindHasNoTag()
    {
        QCOMPARE(logKindTag(static_cast<LogKind>(9)), QString());
        QCOMPARE(logKindColor(static_cast<LogKind>(-1)), QString());
        LogView log;
        log.appendRaw(static_cast<LogKind>(42), QStringLiteral("x"));
        QVERIFY(lastBlock(log).text().endsWith(QStringLiteral("  x")));
    }

    // Markup, percent signs and block-breaking characters are shown as characters, and one entry
    // stays one block.
    void textIsLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("markup") << "<b>x</b> &amp;" << "<b>x</b> &amp;";
        QTest::newRow("percent") << "100% %1 %2" << "100% %1 %2";
        QTest::newRow("line feeds") << "a\nb\nc" << QStringLiteral("a\u2028b\u2028c");
        QTest::newRow("crlf") << "a\r\nb" << QStringLiteral("a\u2028b");
        QTest::newRow("lone cr") << "50%\r60%" << "50% 60%";
        QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b") << QStringLiteral("a\u2028b");
        QTest::newRow("frame marks") << QStringLiteral("a\uFDD0b\uFDD1") << QStringLiteral("a\uFFFDb\uFFFD");
    }
    void textIsLiteral()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        LogView log;
        log.appendRaw(LogKind::RX, text);
        log.append(LogKind::INFO, text);
        QCOMPARE(log.document()->blockCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const QVector<Run> r = runs(log.document()->findBlockByNumber(i));
            QCOMPARE(r.last().text, shown);
            for (const Run &run : r)
                QVERIFY(run.weight <= int(QFont::DemiBold));
        }
        QVERIFY(!log.toHtml().contains(QStringLiteral("<b>x")));
    }

    void dumpFollowsItsLine()
    {
        LogView log;
        const QByteArray bytes = QByteArray::fromHex("000102034142434445464748494a4b4c4d4e4f50");
        log.appendWithDump(LogKind::TX, QStringLiteral("发送 20 字节"), bytes);
        QCOMPARE(log.document()->blockCount(), 2);
        const QTextBlock line = log.document()->firstBlock();
        QVERIFY(line.text().endsWith(QStringLiteral("TX 发送 20 字节")));
        const QTextBlock dump = line.next();
        QString expected = hexDump(bytes);
        expected.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QCOMPARE(dump.text(), expected);
        QCOMPARE(runs(dump).first().color, QStringLiteral("#94a3b8"));
        QCOMPARE(dump.blockFormat().bottomMargin(), 4.0);

        log.appendRawWithDump(LogKind::RX, QStringLiteral("<peer>"), QByteArray());
        QCOMPARE(log.document()->blockCount(), 4);
        QVERIFY(log.document()->findBlockByNumber(2).text().endsWith(QStringLiteral("RX <peer>")));
        QCOMPARE(log.document()->lastBlock().text(), hexDump(QByteArray()));
    }

    void separatorsAndBlankLines()
    {
        LogView log;
        log.appendSeparator(QStringLiteral("已连接"));
        log.appendSeparator(QString());
        log.appendBlankLine();
        log.appendRaw(LogKind::OK, QStringLiteral("after"));
        QCOMPARE(log.document()->blockCount(), 4);
        const QTextBlock first = log.document()->firstBlock();
        QCOMPARE(first.text(), QStringLiteral("──── 已连接 ────"));
        QCOMPARE(runs(first).first().color, QStringLiteral("#475569"));
        QCOMPARE(first.blockFormat().topMargin(), 2.0);
        QCOMPARE(first.next().text(), QStringLiteral("· · · · · · · · · · · · · · · · · · · ·"));
        QCOMPARE(first.next().text().count(QChar(0xB7)), 20);
        QCOMPARE(first.next().next().text(), QString());
        QVERIFY(log.document()->lastBlock().text().endsWith(QStringLiteral("OK after")));
    }

    void blankLineFirstIsKept()
    {
        LogView log;
        log.appendBlankLine();
        log.appendRaw(LogKind::OK, QStringLiteral("x"));
        QCOMPARE(log.document()->blockCount(), 2);
        QCOMPARE(log.document()->firstBlock().text(), QString());
    }

    // 10,000 entries of every shape: the document never holds more than 3000 blocks, drops the
    // oldest ones, and the first remaining entry keeps its own look.
    void capAfterManyLines()
    {
        LogView log;
        log.resize(600, 300);
        log.show();
        int most = 0;
        for (int i = 0; i < 10000; ++i) {
            switch (i % 10) {
            case 3:
                log.appendRawWithDump(LogKind::RX, QStringLiteral("line %1").arg(i), QByteArray(20, 'A'));
                break;
            case 7:
                log.appendSeparator(QStringLiteral("line %1").arg(i));
                break;
            case 9:
                log.appendBlankLine();
                break;
            default:
                log.appendRaw(LogKind::TX, QStringLiteral("line %1").arg(i));
            }
            most = qMax(most, log.document()->blockCount());
        }
        QVERIFY2(most <= LogView::MaxBlocks, qPrintable(QString::number(most)));
        QVERIFY(log.document()->blockCount() > LogView::MaxBlocks - LogView::TrimBlocks);
        const QString text = log.toPlainText();
        QVERIFY(!text.contains(QStringLiteral("line 0\n")));
        QVERIFY(!text.contains(QStringLiteral("line 5000")));
        QVERIFY(text.contains(QStringLiteral("line 9998")));
        QVERIFY(log.document()->lastBlock().text().isEmpty());
        // Whatever entry came first after trimming, its block format is its own.
        const QTextBlock first = log.document()->firstBlock();
        if (first.text().startsWith(QStringLiteral("────")))
            QCOMPARE(first.blockFormat().topMargin(), 2.0);
        else if (first.text().startsWith(QStringLiteral("0000")))
            QCOMPARE(first.blockFormat().bottomMargin(), 4.0);
        else
            QCOMPARE(first.blockFormat().bottomMargin(), 0.0);
        QVERIFY(!log.document()->isUndoAvailable());
    }

    void trimKeepsFormatOfFirstKeptBlock()
    {
        LogView log;
        // Entry 200 (the first kept after one trim) is a dump block.
        for (int i = 0; i < 199; ++i)
            log.appendRaw(LogKind::TX, QStringLiteral("old"));
        log.appendRawWithDump(LogKind::RX, QStringLiteral("kept"), QByteArray("AB"));
        for (int i = 200; i < LogView::MaxBlocks; ++i)
            log.appendRaw(LogKind::TX, QStringLiteral("new"));
        QCOMPARE(log.document()->blockCount(), LogView::MaxBlocks + 1 - LogView::TrimBlocks);
        const QTextBlock first = log.document()->firstBlock();
        QVERIFY(first.text().startsWith(QStringLiteral("0000")));
        QCOMPARE(first.blockFormat().bottomMargin(), 4.0);
    }

    // A view kept at the bottom follows new lines; one scrolled up more than 8 units stays put.
    void followsOnlyAtBottom()
    {
        LogView log;
        log.resize(500, 200);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        QScrollBar *bar = log.verticalScrollBar();
        for (int i = 0; i < 300; ++i)
            log.appendRaw(LogKind::OUT, QStringLiteral("row %1").arg(i));
        QVERIFY(TestSupport::waitFor([&] { return bar->maximum() > 100 && bar->value() == bar->maximum(); }));

        const int parked = bar->maximum() - 40;
        bar->setValue(parked);
        for (int i = 0; i < 50; ++i)
            log.appendRaw(LogKind::OUT, QStringLiteral("more %1").arg(i));
        TestSupport::spin(100);
        QCOMPARE(bar->value(), parked);

        bar->setValue(bar->maximum() - LogView::FollowSlack);
        for (int i = 0; i < 50; ++i)
            log.appendRaw(LogKind::OUT, QStringLiteral("tail %1").arg(i));
        QVERIFY(TestSupport::waitFor([&] { return bar->value() == bar->maximum(); }));
        const int before = bar->maximum();
        log.appendRaw(LogKind::OUT, QStringLiteral("one more"));
        QVERIFY(TestSupport::waitFor([&] { return bar->maximum() > before && bar->value() == bar->maximum(); }));
    }

    // A page writes its welcome line before it is first shown; a long one must not leave the log
    // scrolled sideways when it opens, and the log goes on following its bottom.
    void opensAtLeftEdgeAndBottom()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *log = new LogView;
        layout->addWidget(log);
        log->appendRaw(LogKind::SYS, QString(400, QLatin1Char('w')));
        page.resize(300, 140);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        TestSupport::spin(300); // the document lays itself out after the show
        QVERIFY(log->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(log->horizontalScrollBar()->value(), 0);
        for (int i = 0; i < 100; ++i)
            log->appendRaw(LogKind::OUT, QStringLiteral("row %1").arg(i));
        QVERIFY(TestSupport::waitFor([&] {
            return log->verticalScrollBar()->maximum() > 0
                && log->verticalScrollBar()->value() == log->verticalScrollBar()->maximum();
        }));
        QCOMPARE(log->horizontalScrollBar()->value(), 0);
    }

    // The program's own texts are translated when written; outside text never is, even when it
    // happens to equal a source text.
    void translatedOrRaw()
    {
        I18n::init();
        I18n::setLanguage(QStringLiteral("en"), false);
        const QString own = QStringLiteral("关闭");
        const QString translated = I18n::tr(own);
        QVERIFY2(translated != own, "the English table lacks a widely used entry");
        LogView log;
        log.append(LogKind::INFO, own);
        log.appendRaw(LogKind::RX, own);
        log.appendWithDump(LogKind::TX, own, QByteArray("x"));
        log.appendRawWithDump(LogKind::RX, own, QByteArray("x"));
        log.appendSeparator(own);
        const QTextDocument *doc = log.document();
        QVERIFY(doc->findBlockByNumber(0).text().endsWith(QStringLiteral("INFO ") + translated));
        QVERIFY(doc->findBlockByNumber(1).text().endsWith(QStringLiteral("RX ") + own));
        QVERIFY(doc->findBlockByNumber(2).text().endsWith(QStringLiteral("TX ") + translated));
        QVERIFY(doc->findBlockByNumber(4).text().endsWith(QStringLiteral("RX ") + own));
        QCOMPARE(doc->findBlockByNumber(6).text(), QStringLiteral("──── %1 ────").arg(translated));
        // An empty payload's placeholder is the program's own word.
        log.appendRawWithDump(LogKind::RX, QStringLiteral("p"), QByteArray());
        QCOMPARE(doc->lastBlock().text(), I18n::tr(hexDump(QByteArray())));
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
    }

    void setupAndClear()
    {
        LogView log;
        QCOMPARE(log.objectName(), QStringLiteral("Log"));
        QVERIFY(log.isReadOnly());
        QCOMPARE(log.lineWrapMode(), QTextEdit::NoWrap);
        QVERIFY(!log.isUndoRedoEnabled());
        log.appendRaw(LogKind::OK, QStringLiteral("a"));
        log.appendRaw(LogKind::OK, QStringLiteral("b"));
        log.clear();
        QVERIFY(log.toPlainText().isEmpty());
        QVERIFY(!log.isUndoRedoEnabled());
        log.appendRaw(LogKind::OK, QStringLiteral("c"));
        QCOMPARE(log.document()->blockCount(), 1);
    }
};

CV_TEST_MAIN(TestLogView)
#include "tst_logview.moc"

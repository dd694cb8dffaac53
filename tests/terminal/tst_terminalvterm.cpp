#include "terminalscreen.h"
#include "testsupport.h"
#include "vtermpeer.h"

#include <QFile>
#include <QMap>

#include <algorithm>

namespace {

QByteArray fixture(const QString &name)
{
    QFile f(TestSupport::sourceDir() + QStringLiteral("/tests/terminal/fixtures/") + name + QStringLiteral(".bin"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using Sanctioned = QMap<int, QString>; // screen row -> the model's own text of that row

} // namespace

Q_DECLARE_METATYPE(Sanctioned)

// Real programs' output (recorded by fixtures/record.py) fed to the model and to libvterm: every
// cell's text and the cursor must agree, except on the rows listed with a reason, where the
// model's text is checked instead. Differences by design that never show here: libvterm runs
// without its alternate screen (the model has none), and colours and attributes are not compared
// (the model keeps characters only).
class TstTerminalVterm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void captures_data();
    void captures();
};

void TstTerminalVterm::initTestCase()
{
    CV_REQUIRE(VTermPeer::available(), "libvterm-dev was not found when the tests were configured");
}

void TstTerminalVterm::captures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Sanctioned>("sanctioned");
    for (const char *n : {"vim", "less", "man", "top", "readline", "linedraw", "vim-edit", "tput-edits"})
        QTest::newRow(n) << QString::fromLatin1(n) << Sanctioned();
    // libvterm 0.1.4 draws a mark that joins a double-width character (the kana voicing mark
    // after ka) as one more double-width cell of garbage; the model joins it, as xterm does.
    QTest::newRow("emoji") << QStringLiteral("emoji")
                           << Sanctioned{{3, QStringLiteral(u"e\u0301 ka\u304B\u3099 zw\u200Bsp| x\uFE0Fy|")}};
    // Functions the model ignores: insert mode overwrites, tab stops stay every 8 columns, and
    // repeat draws nothing more.
    QTest::newRow("ignored") << QStringLiteral("ignored")
                             << Sanctioned{{0, QStringLiteral("Xbc")}, {1, QStringLiteral("   T    T")}, {2, QStringLiteral("a|")}};
}

void TstTerminalVterm::captures()
{
    QFETCH(QString, name);
    const QByteArray bytes = fixture(name);
    QVERIFY2(!bytes.isEmpty(), qPrintable(name));
    TerminalScreen model;
    model.reset(80, 24);
    VTermPeer vterm(80, 24);
    // The model gets packets as a channel might deliver them, sequences split across feeds;
    // libvterm 0.1.4 gets the stream whole, as it turns a UTF-8 sequence split across two writes
    // into U+FFFD.
    for (int off = 0; off < bytes.size(); off += 61)
        model.feed(bytes.mid(off, 61));
    vterm.feed(bytes);
    QFETCH(Sanctioned, sanctioned);
    QStringList diffs = compareScreens(model, vterm);
    QStringList sanctionedRows;
    for (auto it = sanctioned.cbegin(); it != sanctioned.cend(); ++it) {
        QCOMPARE(model.lineText(model.historyLines() + it.key()), it.value());
        sanctionedRows << QStringLiteral("row %1 ").arg(it.key());
    }
    // A sanctioned row must really differ, or its reason has gone and the row belongs compared.
    for (const QString &row : qAsConst(sanctionedRows)) {
        QVERIFY2(std::any_of(diffs.cbegin(), diffs.cend(), [&](const QString &d) { return d.startsWith(row); }),
                 qPrintable(row + QStringLiteral("agrees now")));
    }
    diffs.erase(std::remove_if(diffs.begin(), diffs.end(), [&](const QString &d) {
        return std::any_of(sanctionedRows.cbegin(), sanctionedRows.cend(), [&](const QString &r) { return d.startsWith(r); });
    }), diffs.end());
    QVERIFY2(diffs.isEmpty(), qPrintable(diffs.join(QLatin1Char('\n'))));
}

CV_TEST_MAIN_CORE(TstTerminalVterm)
#include "tst_terminalvterm.moc"

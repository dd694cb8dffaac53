#include "cellwidth.h"
#include "terminalscreen.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cwchar>

class TstCellWidth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cursorFollowsWcwidth();
    void tableMatchesUnicodeData();
};

void TstCellWidth::initTestCase()
{
    // The programs on the other end count with the C library in a UTF-8 locale.
    CV_REQUIRE(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr, "no C.UTF-8 locale");
}

// Every code point the C library counts (wcwidth >= 0) moves the cursor exactly as far here, and a
// zero-width one joins the character before it. The only differences, by reason:
//  - wcwidth() is -1 (controls, surrogates, unassigned code points, and everything newer than the C
//    library's Unicode version): the program prints none of them as text, so nothing to agree on;
//  - U+0000: not text at all (the screen drops the control byte).
void TstCellWidth::cursorFollowsWcwidth()
{
    TerminalScreen s;
    s.reset(40, 4);
    int compared = 0;
    QStringList wrong;
    for (uint cp = 1; cp <= 0x10FFFF; ++cp) {
        const int expected = ::wcwidth(wchar_t(cp));
        if (expected < 0)
            continue;
        ++compared;
        QCOMPARE(codePointWidth(cp) == expected, true);
        QString text = QStringLiteral("a");
        if (QChar::requiresSurrogates(cp)) {
            text += QChar(QChar::highSurrogate(cp));
            text += QChar(QChar::lowSurrogate(cp));
        } else {
            text += QChar(ushort(cp));
        }
        text += QLatin1Char('b');
        s.feed("\r" + text.toUtf8());
        if (s.cursorCol() != 2 + expected || s.lineText(s.historyLines()) != text) {
            if (wrong.size() < 20)
                wrong << QStringLiteral("U+%1: cursor %2, wcwidth %3").arg(cp, 4, 16, QLatin1Char('0')).arg(s.cursorCol() - 2).arg(expected);
            else
                break;
        }
        // ESC c also empties the table of joined mark sequences, which is bounded.
        s.feed(expected == 0 ? "\x1b" "c" : "\x1b[2K");
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    QVERIFY(compared > 250000);
}

// The committed table is what the generator makes of the installed Unicode data.
void TstCellWidth::tableMatchesUnicodeData()
{
    CV_REQUIRE(QFile::exists(QStringLiteral("/usr/share/unicode/EastAsianWidth.txt")), "unicode-data is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("table.inc"));
    const QString tools = TestSupport::sourceDir() + QStringLiteral("/tools/ssh/");
    QProcess gen;
    gen.start(TestSupport::python3(), {tools + QStringLiteral("gencellwidth.py"), QStringLiteral("/usr/share/unicode"), out});
    QVERIFY(gen.waitForFinished(120000));
    QCOMPARE(gen.exitCode(), 0);
    QFile made(out), committed(tools + QStringLiteral("cellwidthtable.inc"));
    QVERIFY(made.open(QIODevice::ReadOnly) && committed.open(QIODevice::ReadOnly));
    QVERIFY2(made.readAll() == committed.readAll(), "cellwidthtable.inc is stale: run tools/ssh/gencellwidth.py");
}

CV_TEST_MAIN_CORE(TstCellWidth)
#include "tst_cellwidth.moc"

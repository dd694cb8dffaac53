#include "terminalscreen.h"
#include "testsupport.h"

#include <QFile>
#include <QRandomGenerator>

namespace {

QString screenLine(const TerminalScreen &s, int row)
{
    return s.lineText(s.historyLines() + row);
}

// Whatever was fed, the grid must hold these rules.
void checkInvariants(const TerminalScreen &s)
{
    QVERIFY(s.cursorRow() >= 0 && s.cursorRow() < s.rows());
    QVERIFY(s.cursorCol() >= 0 && s.cursorCol() < s.cols());
    QVERIFY(s.historyLines() <= s.historyLimit());
    QVERIFY(s.scrollTop() >= 0 && s.scrollTop() < s.scrollBottom() && s.scrollBottom() < s.rows());
    QVERIFY(s.lineCells(s.historyLines() + s.rows()).isEmpty());
    for (int r = 0; r < s.rows(); ++r) {
        const TerminalScreen::Row cells = s.lineCells(s.historyLines() + r);
        QCOMPARE(cells.size(), s.cols());
        for (int c = 0; c < cells.size(); ++c) {
            const uint cp = TerminalScreen::codePointOf(cells.at(c));
            // No half of a two-cell character without its other half, no cell for a zero-width one.
            if (cp == 0)
                QVERIFY2(c > 0 && isWideCodePoint(TerminalScreen::codePointOf(cells.at(c - 1))), qPrintable(QString::number(c)));
            else
                QVERIFY(codePointWidth(cp) > 0);
            if (isWideCodePoint(cp))
                QVERIFY(c + 1 < cells.size() && cells.at(c + 1) == 0);
        }
    }
}

QByteArray fixture(const char *name)
{
    QFile f(TestSupport::sourceDir() + QStringLiteral("/tests/terminal/fixtures/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace

class TstTerminalScreen : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void wrapPending();
    void splitFeeds_data();
    void splitFeeds();
    void scrollRegionAndHistory();
    void historyLimit();
    void cursorVisibility();
    void eraseAndReset();
    void resizeKeepsContent();
    void resizeCursorOnBlankBottomRow();
    void textExtraction();
    void hostileInput();
    void vimSession();
    void tputEdits();
};

void TstTerminalScreen::sequences_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("lines"); // the first screen rows, as lineText gives them
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");

    const QStringList none;
    QTest::newRow("CR LF") << QByteArray("abc\r\n") << QStringList{"abc", ""} << 1 << 0;
    QTest::newRow("LF keeps column") << QByteArray("abc\n") << QStringList{"abc", ""} << 1 << 3;
    QTest::newRow("BS at column 0") << QByteArray("\b\bx") << QStringList{"x"} << 0 << 1;
    QTest::newRow("BS back") << QByteArray("ab\bX") << QStringList{"aX"} << 0 << 2;
    QTest::newRow("TAB stops") << QByteArray("a\tb") << QStringList{"a       b"} << 0 << 9;
    QTest::newRow("TAB at the end") << QByteArray("\x1b[118G\t") << none << 0 << 119;
    QTest::newRow("CUP") << QByteArray("\x1b[12;40H") << none << 11 << 39;
    QTest::newRow("CUP zero") << QByteArray("\x1b[5;5H\x1b[0;0H") << none << 0 << 0;
    QTest::newRow("CUP empty") << QByteArray("\x1b[5;5H\x1b[H") << none << 0 << 0;
    QTest::newRow("CUP beyond") << QByteArray("\x1b[99;999H") << none << 31 << 119;
    QTest::newRow("CUP column only") << QByteArray("\x1b[;7H") << none << 0 << 6;
    QTest::newRow("huge parameter") << QByteArray("\x1b[99999999999999999999999C") << none << 0 << 119;
    QTest::newRow("negative parameter") << QByteArray("\x1b[5;5H\x1b[-3A\x1b[-3D") << none << 4 << 4;
    QTest::newRow("CHA VPA") << QByteArray("\x1b[7G\x1b[4d") << none << 3 << 6;
    QTest::newRow("CNL CPL") << QByteArray("\x1b[5;5H\x1b[2E") << none << 6 << 0;
    QTest::newRow("CUF CUB") << QByteArray("\x1b[10C\x1b[3D") << none << 0 << 7;
    // Moves that start outside the region are limited by the screen, not pulled into the region.
    QTest::newRow("CUU above region") << QByteArray("\x1b[10;20r\x1b[3;1H\x1b[A") << none << 1 << 0;
    QTest::newRow("CUU in region") << QByteArray("\x1b[10;20r\x1b[12;1H\x1b[9A") << none << 9 << 0;
    QTest::newRow("CUD below region") << QByteArray("\x1b[5;10r\x1b[20;1H\x1b[3B") << none << 22 << 0;
    QTest::newRow("CUD in region") << QByteArray("\x1b[5;10r\x1b[6;1H\x1b[30B") << none << 9 << 0;
    // Zero-width characters join the character before them, as the remote program counts them.
    QTest::newRow("combining mark") << QByteArray("e\xcc\x81x") << QStringList{QStringLiteral(u"e\u0301x")} << 0 << 2;
    QTest::newRow("kana voicing mark")
        << QByteArray("\xe3\x81\x8b\xe3\x82\x99x") << QStringList{QStringLiteral(u"\u304B\u3099x")} << 0 << 3;
    QTest::newRow("VS16 and ZWSP")
        << QByteArray("\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8bx") << QStringList{QStringLiteral(u"\u2764\uFE0F\u200Bx")} << 0 << 2;
    QTest::newRow("mark after wrap pending")
        << QByteArray("\x1b[120Ge\xcc\x81") << QStringList{QStringLiteral(u"%1e\u0301").arg(QString(119, QLatin1Char(' ')))} << 0 << 119;
    QTest::newRow("mark at column 0") << QByteArray("\xcc\x81x") << QStringList{"x"} << 0 << 1;
    QTest::newRow("watch is wide") << QByteArray("\xe2\x8c\x9ax") << QStringList{QStringLiteral(u"\u231Ax")} << 0 << 3;
    QTest::newRow("check mark is wide") << QByteArray("\xe2\x9c\x85x") << QStringList{QStringLiteral(u"\u2705x")} << 0 << 3;
    QTest::newRow("rocket is wide") << QByteArray("\xf0\x9f\x9a\x80x") << QStringList{QStringLiteral(u"\U0001F680x")} << 0 << 3;
    QTest::newRow("regional indicators")
        << QByteArray("\xf0\x9f\x87\xa8\xf0\x9f\x87\xb3x") << QStringList{QStringLiteral(u"\U0001F1E8\U0001F1F3x")} << 0 << 3;
    QTest::newRow("astral narrow at last column")
        << QByteArray("\x1b[120G\xf0\x9d\x90\x80") << QStringList{QString(119, QLatin1Char(' ')) + QStringLiteral(u"\U0001D400")} << 0 << 119;
    QTest::newRow("DEC graphics G0")
        << QByteArray("\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(Bq") << QStringList{QStringLiteral(u"\u250C\u2500\u2500\u2510"), QStringLiteral(u"\u2502  \u2502"), QStringLiteral(u"\u2514\u2500\u2500\u2518q")} << 2 << 5;
    QTest::newRow("DEC graphics G1 by SO SI")
        << QByteArray("\x1b)0\x0etqu\x0ftqu") << QStringList{QStringLiteral(u"\u251C\u2500\u2524tqu")} << 0 << 6;
    QTest::newRow("DEC graphics reset") << QByteArray("\x1b(0\x1b" "cq") << QStringList{"q"} << 0 << 1;
    QTest::newRow("lone continuation") << QByteArray("\x80" "A") << QStringList{QStringLiteral(u"\uFFFDA")} << 0 << 2;
    // Latin-1 text must not swallow the line end that follows it.
    QTest::newRow("truncated UTF-8") << QByteArray("caf\xe9\r\nx") << QStringList{QStringLiteral(u"caf\uFFFD"), "x"} << 1 << 1;
    QTest::newRow("over-long UTF-8") << QByteArray("\xc0\xaf|") << QStringList{QStringLiteral(u"\uFFFD|")} << 0 << 2;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80|") << QStringList{QStringLiteral(u"\uFFFD|")} << 0 << 2;
    QTest::newRow("wide") << QByteArray("\xe4\xb8\xad\xe6\x96\x87!") << QStringList{QStringLiteral(u"中文!")} << 0 << 5;
    QTest::newRow("wide at last column")
        << QByteArray("\x1b[120G\xe4\xb8\xad") << QStringList{"", QStringLiteral(u"中")} << 1 << 2;
    QTest::newRow("overwrite left half")
        << QByteArray("\xe4\xb8\xad\xe6\x96\x87\rx") << QStringList{QStringLiteral(u"x 文")} << 0 << 1;
    QTest::newRow("overwrite right half")
        << QByteArray("\xe4\xb8\xad\xe6\x96\x87\x1b[2Gx") << QStringList{QStringLiteral(u" x文")} << 0 << 2;
    QTest::newRow("astral wide")
        << QByteArray("\xf0\x9f\x98\x80z") << QStringList{QStringLiteral(u"\U0001F600z")} << 0 << 3;
    QTest::newRow("astral narrow followed")
        << QByteArray("\xf0\x9d\x90\x80z") << QStringList{QStringLiteral(u"\U0001D400z")} << 0 << 2;
    QTest::newRow("astral narrow kept") << QByteArray("\xf0\x9d\x90\x80") << QStringList{QStringLiteral(u"\U0001D400")} << 0 << 1;
    QTest::newRow("SGR") << QByteArray("\x1b[1;31mred\x1b[0m \x1b[38;5;208mx\x1b[m") << QStringList{"red x"} << 0 << 5;
    QTest::newRow("OSC BEL") << QByteArray("\x1b]0;title\x07" "ab") << QStringList{"ab"} << 0 << 2;
    QTest::newRow("OSC ST") << QByteArray("\x1b]2;title\x1b\\ab") << QStringList{"ab"} << 0 << 2;
    QTest::newRow("DCS") << QByteArray("\x1bPzz\x1b\\ab") << QStringList{"ab"} << 0 << 2;
    QTest::newRow("charset designation") << QByteArray("\x1b(B\x1b)0ab") << QStringList{"ab"} << 0 << 2;
    QTest::newRow("reports unanswered") << QByteArray("\x1b[6n\x1b[c\x1b[>c\x1b[5nab") << QStringList{"ab"} << 0 << 2;
    QTest::newRow("intermediate bytes") << QByteArray("abc\x1b[2 q\x1b[!p\x1b[1G\x1b[2 @") << QStringList{"abc"} << 0 << 0;
    QTest::newRow("ICH") << QByteArray("abcdef\x1b[3G\x1b[2@") << QStringList{"ab  cdef"} << 0 << 2;
    QTest::newRow("ICH at a wide left half")
        << QByteArray("ab\xe4\xb8\xad" "cd\x1b[3G\x1b[2@") << QStringList{QStringLiteral(u"ab  中cd")} << 0 << 2;
    QTest::newRow("ICH pushes a wide char off")
        << QByteArray("\x1b[119G\xe4\xb8\xad" "\x1b[119G\x1b[@") << QStringList{""} << 0 << 118;
    QTest::newRow("ICH huge") << QByteArray("abcdef\x1b[3G\x1b[9999@") << QStringList{"ab"} << 0 << 2;
    QTest::newRow("DCH") << QByteArray("abcdef\x1b[3G\x1b[2P") << QStringList{"abef"} << 0 << 2;
    QTest::newRow("ECH") << QByteArray("abcdef\x1b[3G\x1b[2X") << QStringList{"ab  ef"} << 0 << 2;
    QTest::newRow("EL 0") << QByteArray("abcdef\x1b[3G\x1b[K") << QStringList{"ab"} << 0 << 2;
    QTest::newRow("EL 1") << QByteArray("abcdef\x1b[3G\x1b[1K") << QStringList{"   def"} << 0 << 2;
    QTest::newRow("EL 2") << QByteArray("abcdef\x1b[3G\x1b[2K") << QStringList{""} << 0 << 2;
    QTest::newRow("DCH through a wide char")
        << QByteArray("a\xe4\xb8\xad" "b\x1b[3G\x1b[P") << QStringList{"a b"} << 0 << 2;
    QTest::newRow("ED 0") << QByteArray("aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[J") << QStringList{"aaa", "b", ""} << 1 << 1;
    QTest::newRow("ED 1") << QByteArray("aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[1J") << QStringList{"", "  b", "ccc"} << 1 << 1;
    QTest::newRow("IL") << QByteArray("a\r\nb\r\nc\x1b[2;1H\x1b[L") << QStringList{"a", "", "b", "c"} << 1 << 0;
    QTest::newRow("DL") << QByteArray("a\r\nb\r\nc\x1b[1;1H\x1b[2M") << QStringList{"c", ""} << 0 << 0;
    QTest::newRow("IL in region")
        << QByteArray("a\r\nb\r\nc\r\nd\x1b[1;3r\x1b[2;1H\x1b[5L") << QStringList{"a", "", "", "d"} << 1 << 0;
    // Outside the region there is nothing to insert into or delete from.
    QTest::newRow("DL below region")
        << QByteArray("a\r\nb\r\nc\r\nd\x1b[1;2r\x1b[4;1H\x1b[M") << QStringList{"a", "b", "c", "d"} << 3 << 0;
    QTest::newRow("IL below region")
        << QByteArray("a\r\nb\r\nc\r\nd\x1b[1;2r\x1b[4;1H\x1b[L") << QStringList{"a", "b", "c", "d"} << 3 << 0;
    QTest::newRow("SU SD") << QByteArray("a\r\nb\r\nc\x1b[S\x1b[2T") << QStringList{"", "", "b", "c"} << 2 << 1;
    QTest::newRow("region set") << QByteArray("\x1b[9;9H\x1b[5;10r") << none << 4 << 0;
    QTest::newRow("region rejected") << QByteArray("\x1b[9;9H\x1b[10;5r") << none << 8 << 8;
    QTest::newRow("reverse index at top") << QByteArray("a\x1bM" "b") << QStringList{" b", "a"} << 0 << 2;
    QTest::newRow("save restore ESC") << QByteArray("\x1b[3;4H\x1b" "7\x1b[H\x1b" "8x") << QStringList{"", "", "   x"} << 2 << 4;
    QTest::newRow("save restore CSI") << QByteArray("\x1b[3;4H\x1b[s\x1b[H\x1b[ux") << QStringList{"", "", "   x"} << 2 << 4;
    QTest::newRow("ESC E") << QByteArray("ab\x1b" "Ec") << QStringList{"ab", "c"} << 1 << 1;
    QTest::newRow("ESC D") << QByteArray("ab\x1b" "Dc") << QStringList{"ab", "  c"} << 1 << 3;
    QTest::newRow("unknown escape") << QByteArray("a\x1b" "Zb\x1b=c") << QStringList{"abc"} << 0 << 3;
    QTest::newRow("controls ignored") << QByteArray("a\x01\x0e\x0f\x7f" "b") << QStringList{"ab"} << 0 << 2;
    QTest::newRow("ESC abandons CSI") << QByteArray("\x1b[12\x1b[3Gx") << QStringList{"  x"} << 0 << 3;
}

void TstTerminalScreen::sequences()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, lines);
    QFETCH(int, row);
    QFETCH(int, col);
    TerminalScreen s;
    s.feed(input);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(screenLine(s, i), lines.at(i));
    QCOMPARE(s.cursorRow(), row);
    QCOMPARE(s.cursorCol(), col);
    checkInvariants(s);
}

void TstTerminalScreen::wrapPending()
{
    const QByteArray full(120, 'a');
    {
        TerminalScreen s;
        s.feed(full);
        QCOMPARE(s.cursorCol(), 119);
        QVERIFY(s.wrapPending());
        s.feed("\r\nb");
        QCOMPARE(screenLine(s, 1), QStringLiteral("b")); // no blank line between
    }
    {
        TerminalScreen s;
        s.feed(full + "b");
        QCOMPARE(screenLine(s, 0), QString(full));
        QCOMPARE(screenLine(s, 1), QStringLiteral("b"));
        QCOMPARE(s.cursorCol(), 1);
    }
    // Every move, BS, TAB, CR, LF and restore clears it; erasing does not.
    for (const QByteArray &clear : {QByteArray("\b"), QByteArray("\t"), QByteArray("\r"), QByteArray("\n"),
                                    QByteArray("\x1b" "8"), QByteArray("\x1b[C"), QByteArray("\x1b[2;1H")}) {
        TerminalScreen s;
        s.feed(full + clear);
        QVERIFY2(!s.wrapPending(), clear.toHex().constData());
    }
    TerminalScreen s;
    s.feed(full + "\x1b[K");
    QVERIFY(s.wrapPending());
    // A wide character in the second-to-last column fills the last two cells.
    s.reset(120, 32);
    s.feed("\x1b[119G\xe4\xb8\xad");
    QCOMPARE(s.cursorCol(), 119);
    QVERIFY(s.wrapPending());
    QCOMPARE(screenLine(s, 0), QString(118, QLatin1Char(' ')) + QStringLiteral(u"中"));
}

void TstTerminalScreen::splitFeeds_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("wide char") << QByteArray("x\xe4\xb8\xad" "y");
    QTest::newRow("sequences") << QByteArray("ab\x1b[12;40Hc\x1b]0;t\x1b\\d\x1b[1;31me\x1b(0f");
    QTest::newRow("vim") << fixture("vim-edit.bin");
    QTest::newRow("tput") << fixture("tput-edits.bin");
}

// Sequences and characters split across packets must give the same screen as one feed.
void TstTerminalScreen::splitFeeds()
{
    QFETCH(QByteArray, input);
    QVERIFY(!input.isEmpty());
    TerminalScreen whole;
    whole.reset(80, 24);
    whole.feed(input);
    TerminalScreen bytewise;
    bytewise.reset(80, 24);
    for (char b : qAsConst(input))
        bytewise.feed(QByteArray(1, b));
    QCOMPARE(bytewise.allText(), whole.allText());
    QCOMPARE(bytewise.cursorRow(), whole.cursorRow());
    QCOMPARE(bytewise.cursorCol(), whole.cursorCol());
}

void TstTerminalScreen::scrollRegionAndHistory()
{
    TerminalScreen s;
    s.reset(20, 6);
    s.feed("top\r\n\r\n\r\n\x1b[4;6r\x1b[6;1H");
    for (int i = 0; i < 10; ++i)
        s.feed(QByteArray::number(i) + "\r\n");
    QCOMPARE(s.historyLines(), 0); // scrolled inside a region below the top
    QCOMPARE(screenLine(s, 0), QStringLiteral("top"));
    QCOMPARE(screenLine(s, 3), QStringLiteral("8"));
    QCOMPARE(screenLine(s, 4), QStringLiteral("9"));
    QCOMPARE(screenLine(s, 5), QString());

    s.feed("\x1b[1;5r\x1b[5;1Hx\n");
    QCOMPARE(s.historyLines(), 1); // a region at the top feeds the history
    QCOMPARE(s.lineText(0), QStringLiteral("top"));
    QCOMPARE(screenLine(s, 3), QStringLiteral("x"));
    QCOMPARE(screenLine(s, 5), QString()); // below the region: untouched
    checkInvariants(s);
}

void TstTerminalScreen::historyLimit()
{
    TerminalScreen s;
    QByteArray out;
    for (int i = 0; i < 4100 + 31; ++i)
        out += "line " + QByteArray::number(i) + "\r\n";
    s.feed(out);
    QCOMPARE(s.historyLines(), 4000);
    QCOMPARE(s.lineText(0), QStringLiteral("line 100"));
    QCOMPARE(s.lineText(3999), QStringLiteral("line 4099"));
    QCOMPARE(screenLine(s, 0), QStringLiteral("line 4100"));
    s.feed("x\r\n");
    QCOMPARE(s.historyLines(), 4000);
    QCOMPARE(s.lineText(0), QStringLiteral("line 101"));
}

void TstTerminalScreen::cursorVisibility()
{
    TerminalScreen s;
    s.feed("\x1b[?25l");
    QVERIFY(!s.cursorVisible());
    s.feed("\x1b[?25h");
    QVERIFY(s.cursorVisible());
    s.feed("\x1b[25l\x1b[?7l\x1b[?1049h");
    QVERIFY(s.cursorVisible());
}

void TstTerminalScreen::eraseAndReset()
{
    TerminalScreen s;
    s.reset(20, 4);
    s.feed("a\r\nb\r\nc\r\nd\r\ne\x07");
    QCOMPARE(s.historyLines(), 1);
    s.feed("\x1b[2J");
    QCOMPARE(s.historyLines(), 1);
    QCOMPARE(s.allText(), QStringLiteral("a\n\n\n\n"));
    QCOMPARE(s.cursorRow(), 3);
    s.feed("\x1b[5;5H\x1b[?25l\x1b" "c");
    QCOMPARE(s.historyLines(), 0);
    QCOMPARE(s.cursorRow(), 0);
    QCOMPARE(s.cursorCol(), 0);
    QVERIFY(s.cursorVisible());
    QCOMPARE(s.cols(), 20);
    QVERIFY(s.takeBell()); // a reset keeps the bell for the owner
    QVERIFY(!s.takeBell());
}

void TstTerminalScreen::resizeKeepsContent()
{
    TerminalScreen s;
    QByteArray out;
    for (int i = 0; i < 27; ++i)
        out += "row " + QByteArray::number(i) + "\r\n";
    s.feed(out.left(out.size() - 2)); // rows 0..26 written, 27..31 blank, cursor on row 26
    s.resize(120, 20);
    QCOMPARE(s.rows(), 20);
    QCOMPARE(s.historyLines(), 7);
    QCOMPARE(s.lineText(6), QStringLiteral("row 6"));
    QCOMPARE(screenLine(s, 0), QStringLiteral("row 7"));
    QCOMPARE(screenLine(s, 19), QStringLiteral("row 26"));
    QCOMPARE(s.cursorRow(), 19); // still on the text it stood on
    QCOMPARE(s.cursorCol(), 6);

    s.resize(120, 30); // growing brings nothing back
    QCOMPARE(s.historyLines(), 7);
    QCOMPARE(screenLine(s, 0), QStringLiteral("row 7"));
    QCOMPARE(screenLine(s, 29), QString());
    QCOMPARE(s.scrollBottom(), 29);

    s.feed("\x1b[Habcde\xe4\xb8\xad\xe4\xb8\xad");
    s.resize(9, 30); // cuts through nothing
    QCOMPARE(screenLine(s, 0), QStringLiteral(u"abcde中中"));
    s.resize(8, 30); // cuts the last character in half: it goes as a whole
    QCOMPARE(screenLine(s, 0), QStringLiteral(u"abcde中"));
    QCOMPARE(screenLine(s, 1), QStringLiteral("row 8"));
    s.resize(3, 2); // below the minimum
    QCOMPARE(s.cols(), 8);
    QCOMPARE(s.rows(), 4);
    s.resize(40, 6);
    QCOMPARE(s.lineCells(s.historyLines()).size(), 40);
    QCOMPARE(s.lineText(0).size(), 5); // history rows keep their width and text
    checkInvariants(s);
}

// A cursor on an empty last line (after the shell's final newline) keeps its blank line.
void TstTerminalScreen::resizeCursorOnBlankBottomRow()
{
    TerminalScreen s;
    s.reset(20, 10);
    for (int i = 0; i < 10; ++i)
        s.feed("r" + QByteArray::number(i) + "\r\n");
    QCOMPARE(s.cursorRow(), 9);
    QCOMPARE(screenLine(s, 8), QStringLiteral("r9"));
    s.resize(20, 5);
    QCOMPARE(s.cursorRow(), 4);
    QCOMPARE(screenLine(s, 3), QStringLiteral("r9"));
    QCOMPARE(screenLine(s, 4), QString());
    s.feed("$ ");
    QCOMPARE(screenLine(s, 4), QStringLiteral("$"));
    QCOMPARE(s.lineText(s.historyLines() - 1), QStringLiteral("r5"));
}

void TstTerminalScreen::textExtraction()
{
    TerminalScreen s;
    s.reset(10, 4);
    s.feed("ab   \r\n\xe4\xb8\xad" "x  y\r\n");
    QCOMPARE(s.lineText(0), QStringLiteral("ab"));
    QCOMPARE(s.lineText(1), QStringLiteral(u"中x  y"));
    QCOMPARE(s.lineCells(1).size(), 10);
    QCOMPARE(s.lineCells(1).at(1), 0u);
    QCOMPARE(s.lineText(4), QString());
    QCOMPARE(s.lineText(-1), QString());
    QCOMPARE(s.allText(), QStringLiteral(u"ab\n中x  y\n\n"));
}

// Garbage, huge parameter lists and unterminated sequences: no crash, bounded, invariants hold.
void TstTerminalScreen::hostileInput()
{
    TerminalScreen s;
    QRandomGenerator rng(20261219);
    const QByteArray alphabet("\x1b[]?;0123456789HABCDJKLMPSTXrhl@mdfGsu78cDEM\r\n\t\b\x07\xe4\xb8\xad\xf0\x9f\x98\x80\x80\xff ab");
    for (int round = 0; round < 200; ++round) {
        QByteArray chunk;
        const int len = int(rng.bounded(1, 4000));
        for (int i = 0; i < len; ++i) {
            chunk.append(rng.bounded(4) == 0 ? char(rng.bounded(256)) : alphabet.at(int(rng.bounded(alphabet.size()))));
        }
        s.feed(chunk);
        if (round % 20 == 0)
            s.resize(int(rng.bounded(1, 200)), int(rng.bounded(1, 80)));
        checkInvariants(s);
    }

    // One sequence a megabyte long is dropped as a whole; what follows it is text again.
    s.reset(40, 10);
    s.feed("\x1b[3;3H\x1b[" + QByteArray(1 << 20, '1') + ";" + QByteArray("5;").repeated(100000) + "H" + "X");
    QCOMPARE(screenLine(s, 2), QStringLiteral("  X"));
    s.feed("\x1b]" + QByteArray(1 << 20, 'x') + "\x07" "Y");
    QCOMPARE(screenLine(s, 2), QStringLiteral("  XY"));
    checkInvariants(s);
}

// vim 9 editing a file with CJK text at 80 x 24 (captured with script): append to line 2, quit.
void TstTerminalScreen::vimSession()
{
    TerminalScreen s;
    s.reset(80, 24);
    s.feed(fixture("vim-edit.bin"));
    QCOMPARE(screenLine(s, 0), QStringLiteral("first line of the file"));
    QCOMPARE(screenLine(s, 1), QStringLiteral(u"中文宽字符 second line appended"));
    QCOMPARE(screenLine(s, 2), QStringLiteral("        indented third"));
    QCOMPARE(screenLine(s, 3), QStringLiteral("last line"));
    QCOMPARE(screenLine(s, 4), QStringLiteral("~"));
    QCOMPARE(screenLine(s, 22), QStringLiteral("~"));
    // Leaving vim's alternate screen restores the cursor vim saved when it started.
    QCOMPARE(s.cursorRow(), 0);
    QVERIFY(s.cursorVisible());
    checkInvariants(s);
}

// tput's real terminfo strings: scrolling, character and line editing, a scroll region, colours.
void TstTerminalScreen::tputEdits()
{
    TerminalScreen s;
    s.reset(80, 24);
    s.feed(fixture("tput-edits.bin"));
    QCOMPARE(s.historyLines(), 7);
    QCOMPARE(s.lineText(0), QStringLiteral("line 1"));
    QCOMPARE(s.lineText(6), QStringLiteral("line 7"));
    const QStringList expected = {
        "line 8", "line 9", "lineXY", "abef1", "ab   cdef2", "line 13", "line 14", "line 15", "line 16",
        "line 17", "line 20", "line 21", "line 22", "", "", "line 23", "line 24", "line 25", "line 26",
        "line 27", "", "line 28", "line 29", QStringLiteral(u"green colour 中文")};
    for (int r = 0; r < 24; ++r)
        QCOMPARE(screenLine(s, r), expected.at(r));
    QCOMPARE(s.cursorRow(), 23);
    QCOMPARE(s.cursorCol(), 17);
}

CV_TEST_MAIN_CORE(TstTerminalScreen)
#include "tst_terminalscreen.moc"

#include "terminalscreen.h"
#include "terminalview.h"
#include "testsupport.h"
#include "paintcounter.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

const QColor Background(QStringLiteral("#0b1220"));

struct Rig {
    TerminalScreen screen;
    TerminalView view;
    QList<QByteArray> sent;
    QList<QPair<int, int>> grids;

    explicit Rig(int cols = 40, int rows = 10)
    {
        view.setScreen(&screen);
        view.inputHandler = [this](const QByteArray &b) { sent.append(b); };
        view.resizeHandler = [this](int c, int r) { grids.append({c, r}); };
        view.resize(cols * view.cellWidth() + 2 * TerminalView::Padding,
                    std::max(rows * view.cellHeight(), 260) + 2 * TerminalView::Padding);
        view.updateGridSize();
        grids.clear();
    }
    QPoint cellCentre(int row, int col) const
    {
        return QPoint(TerminalView::Padding + col * view.cellWidth() + view.cellWidth() / 2,
                      TerminalView::Padding + row * view.cellHeight() + view.cellHeight() / 2);
    }
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
    {
        QKeyEvent ev(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(&view, &ev);
    }
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    }
    void wheel(int delta)
    {
        QWheelEvent ev(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &ev);
    }
    // True when some pixel of the cell differs from the background (something is drawn there).
    bool cellInked(const QImage &img, int row, int col) const
    {
        const QRect r(TerminalView::Padding + col * view.cellWidth(), TerminalView::Padding + row * view.cellHeight(),
                      view.cellWidth(), view.cellHeight());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (img.pixelColor(x, y) != Background)
                    return true;
        return false;
    }
};

} // namespace

class TstTerminalView : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void gridSize();
    void keys_data();
    void keys();
    void copyAndSelection();
    void paste();
    void wheelScrollsHistory();
    void cursorDrawing();
    void paintsCjkInItsCells();
    void repaintsCoalesced();
    void inputMethod();
    void roundedWithPadding();
};

void TstTerminalView::construction()
{
    TerminalView view;
    QCOMPARE(view.objectName(), QStringLiteral("SshTerminalView"));
    QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(view.minimumHeight(), 260);
    QVERIFY(view.terminalFont().fixedPitch());
    QCOMPARE(view.terminalFont().pixelSize(), 13);
    // Without a screen nothing breaks and nothing is produced.
    view.resize(300, 300);
    view.grab();
    QVERIFY(view.selectedText().isEmpty());
    QTest::keyClick(&view, Qt::Key_A);
}

void TstTerminalView::gridSize()
{
    Rig rig;
    rig.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
    rig.grids.clear();
    const int cw = rig.view.cellWidth();
    const int ch = rig.view.cellHeight();
    const int pad = 2 * TerminalView::Padding;
    rig.view.resize(125 * cw + cw - 1 + pad, 30 * ch + pad);
    QCOMPARE(rig.screen.cols(), 125);
    QCOMPARE(rig.screen.rows(), 30);
    QCOMPARE(rig.grids, (QList<QPair<int, int>>{{125, 30}}));
    rig.view.resize(125 * cw + pad, 30 * ch + 1 + pad); // same grid: the owner hears nothing
    QCOMPARE(rig.grids.size(), 1);
    rig.view.resize(100, 260);
    QCOMPARE(rig.screen.cols(), 20);
    QCOMPARE(rig.grids.last(), qMakePair(20, std::max((260 - pad) / ch, 6)));
}

void TstTerminalView::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int alt = Qt::AltModifier;
    QTest::newRow("letter") << int(Qt::Key_A) << none << "a" << QByteArray("a");
    QTest::newRow("CJK text") << 0 << none << QStringLiteral(u"中") << QByteArray("\xe4\xb8\xad");
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "\x1b" << QByteArray("\x1b");
    QTest::newRow("tab") << int(Qt::Key_Tab) << none << "\t" << QByteArray("\t");
    QTest::newRow("shift tab") << int(Qt::Key_Backtab) << shift << "" << QByteArray("\t");
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "\b" << QByteArray("\x7f");
    QTest::newRow("return") << int(Qt::Key_Return) << none << "\r" << QByteArray("\r");
    QTest::newRow("enter") << int(Qt::Key_Enter) << none << "\r" << QByteArray("\r");
    QTest::newRow("insert") << int(Qt::Key_Insert) << none << "" << QByteArray("\x1b[2~");
    QTest::newRow("delete") << int(Qt::Key_Delete) << none << "" << QByteArray("\x1b[3~");
    QTest::newRow("home") << int(Qt::Key_Home) << none << "" << QByteArray("\x1b[H");
    QTest::newRow("end") << int(Qt::Key_End) << none << "" << QByteArray("\x1b[F");
    QTest::newRow("up") << int(Qt::Key_Up) << none << "" << QByteArray("\x1b[A");
    QTest::newRow("ctrl left") << int(Qt::Key_Left) << ctrl << "" << QByteArray("\x1b[D");
    QTest::newRow("page down") << int(Qt::Key_PageDown) << none << "" << QByteArray("\x1b[6~");
    QTest::newRow("F1") << int(Qt::Key_F1) << none << "" << QByteArray("\x1bOP");
    QTest::newRow("F5") << int(Qt::Key_F5) << none << "" << QByteArray("\x1b[15~");
    QTest::newRow("F11") << int(Qt::Key_F11) << shift << "" << QByteArray("\x1b[23~");
    QTest::newRow("F12") << int(Qt::Key_F12) << none << "" << QByteArray("\x1b[24~");
    QTest::newRow("ctrl a") << int(Qt::Key_A) << ctrl << "\x01" << QByteArray("\x01");
    QTest::newRow("ctrl shift z") << int(Qt::Key_Z) << (ctrl | shift) << "\x1a" << QByteArray("\x1a");
    QTest::newRow("ctrl c") << int(Qt::Key_C) << ctrl << "\x03" << QByteArray("\x03");
    QTest::newRow("ctrl shift c") << int(Qt::Key_C) << (ctrl | shift) << "" << QByteArray("\x03");
    QTest::newRow("ctrl v") << int(Qt::Key_V) << ctrl << "\x16" << QByteArray("\x16");
    QTest::newRow("ctrl [") << int(Qt::Key_BracketLeft) << ctrl << "" << QByteArray("\x1b");
    QTest::newRow("ctrl \\") << int(Qt::Key_Backslash) << ctrl << "" << QByteArray("\x1c");
    QTest::newRow("ctrl ]") << int(Qt::Key_BracketRight) << ctrl << "" << QByteArray("\x1d");
    QTest::newRow("ctrl space") << int(Qt::Key_Space) << ctrl << " " << QByteArray(1, '\0');
    QTest::newRow("ctrl 1") << int(Qt::Key_1) << ctrl << "1" << QByteArray();
    QTest::newRow("alt x") << int(Qt::Key_X) << alt << "x" << QByteArray("\x1bx");
    QTest::newRow("ctrl alt x") << int(Qt::Key_X) << (ctrl | alt) << "" << QByteArray("\x18");
    QTest::newRow("shift alone") << int(Qt::Key_Shift) << shift << "" << QByteArray();
}

void TstTerminalView::keys()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    Rig rig;
    rig.key(key, Qt::KeyboardModifiers(mods), text);
    QCOMPARE(rig.sent, bytes.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{bytes});

    // Without an input handler keys are not taken at all.
    rig.view.inputHandler = nullptr;
    QKeyEvent ev(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods), text);
    ev.setAccepted(true);
    QApplication::sendEvent(&rig.view, &ev);
    QVERIFY(!ev.isAccepted());
    QCOMPARE(rig.sent.size(), bytes.isEmpty() ? 0 : 1);
}

void TstTerminalView::copyAndSelection()
{
    Rig rig;
    rig.screen.feed("0123456789\r\nsecond line\r\n\xe4\xb8\xad\xe6\x96\x87 wide\r\n");
    QApplication::clipboard()->clear();

    rig.drag(rig.cellCentre(0, 2), rig.cellCentre(0, 5));
    QCOMPARE(rig.view.selectedText(), QStringLiteral("234"));
    rig.key(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("234"));
    QVERIFY(rig.sent.isEmpty()); // copying sends nothing

    // Three lines: the start line from its column, the middle whole, the end line up to its column.
    rig.drag(rig.cellCentre(0, 7), rig.cellCentre(2, 2));
    QCOMPARE(rig.view.selectedText(), QStringLiteral(u"789\nsecond line\n中"));
    // Dragged upwards, the same range.
    rig.drag(rig.cellCentre(2, 2), rig.cellCentre(0, 7));
    QCOMPARE(rig.view.selectedText(), QStringLiteral(u"789\nsecond line\n中"));
    // A wide character is taken by its first cell.
    rig.drag(rig.cellCentre(2, 1), rig.cellCentre(2, 8));
    QCOMPARE(rig.view.selectedText(), QStringLiteral(u"文 wid"));

    // A click that only focuses leaves an empty selection: Ctrl+C still interrupts.
    QTest::mouseClick(&rig.view, Qt::LeftButton, Qt::NoModifier, rig.cellCentre(1, 1));
    QVERIFY(rig.view.hasSelection());
    QVERIFY(rig.view.selectedText().isEmpty());
    rig.key(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    QCOMPARE(rig.sent, QList<QByteArray>{"\x03"});

    // Typing clears the selection, so Ctrl+C is an interrupt again.
    rig.drag(rig.cellCentre(0, 0), rig.cellCentre(0, 4));
    rig.key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QVERIFY(!rig.view.hasSelection());
    rig.key(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    QCOMPARE(rig.sent, (QList<QByteArray>{"\x03", "x", "\x03"}));

    // Positions outside the widget map to the first visible line and column 0, or the last column.
    const TerminalView::Cell above = rig.view.cellAt(QPoint(-50, -50));
    QCOMPARE(above.line, 0);
    QCOMPARE(above.col, 0);
    const TerminalView::Cell right = rig.view.cellAt(QPoint(10000, 5));
    QCOMPARE(right.col, rig.screen.cols() - 1);
}

void TstTerminalView::paste()
{
    Rig rig;
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb\nc \xe4"));
    rig.drag(rig.cellCentre(0, 0), rig.cellCentre(0, 3));
    rig.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rig.sent, QList<QByteArray>{QStringLiteral("a\rb\rc \xe4").toUtf8()});
    QVERIFY(!rig.view.hasSelection());

    QApplication::clipboard()->clear();
    rig.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rig.sent.size(), 1); // an empty clipboard sends nothing
}

void TstTerminalView::wheelScrollsHistory()
{
    Rig rig(40, 12);
    const int visible = (rig.view.height() - 2 * TerminalView::Padding) / rig.view.cellHeight();
    QByteArray out;
    for (int i = 0; i < 100; ++i)
        out += "line " + QByteArray::number(i) + "\r\n";
    rig.screen.feed(out);
    const int total = rig.screen.historyLines() + rig.screen.rows();

    rig.wheel(120);
    QCOMPARE(rig.view.scrollOffset(), 3);
    rig.wheel(-120);
    QCOMPARE(rig.view.scrollOffset(), 0);
    // A fine-grained wheel adds up to whole notches.
    for (int i = 0; i < 4; ++i)
        rig.wheel(30);
    QCOMPARE(rig.view.scrollOffset(), 3);
    rig.wheel(120 * 1000);
    QCOMPARE(rig.view.scrollOffset(), total - visible); // stops at the oldest line

    const QImage img = rig.view.grab().toImage();
    QVERIFY(rig.cellInked(img, 0, 0)); // "line 0" on top
    QCOMPARE(rig.view.cellAt(rig.cellCentre(0, 5)).line, 0);
    rig.drag(rig.cellCentre(0, 0), rig.cellCentre(1, 0));
    QCOMPARE(rig.view.selectedText(), QStringLiteral("line 0\n"));

    rig.key(Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    QCOMPARE(rig.view.scrollOffset(), 0); // typing returns to the live screen
}

void TstTerminalView::cursorDrawing()
{
    Rig rig;
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    rig.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
    QApplication::setActiveWindow(&rig.view);
    rig.view.setFocus();
    QVERIFY(TestSupport::waitFor([&] { return rig.view.hasFocus(); }));
    QByteArray out;
    for (int i = 0; i < 30; ++i)
        out += "x\r\n";
    rig.screen.feed(out + "\x1b[3;5H");

    auto cursorShown = [&] {
        const QImage img = rig.view.grab().toImage();
        const int cw = rig.view.cellWidth();
        const int ch = rig.view.cellHeight();
        return img.pixelColor(TerminalView::Padding + 4 * cw + cw / 2, TerminalView::Padding + 2 * ch + ch / 2) != Background;
    };
    QVERIFY(cursorShown());
    rig.screen.feed("\x1b[?25l");
    QVERIFY(!cursorShown());
    rig.screen.feed("\x1b[?25h");
    rig.view.setScrollOffset(2);
    QVERIFY(!cursorShown());
    rig.view.setScrollOffset(0);
    QVERIFY(cursorShown());
    rig.view.clearFocus();
    QVERIFY(!cursorShown());
}

// CJK characters take two cells, and whatever follows stays in the cell the peer addressed even
// where a wide character was half overwritten. The picture is kept for a look by eye.
void TstTerminalView::paintsCjkInItsCells()
{
    Rig rig(48, 12);
    rig.screen.feed("\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/src\x1b[0m$ ls --color\r\n"
                    "\x1b[01;34m\xe6\x96\x87\xe6\xa1\xa3\x1b[0m  \x1b[01;32mbuild.sh\x1b[0m  "
                    "\xe8\xaf\xbb\xe6\x88\x91.txt  \xed\x95\x9c\xea\xb8\x80  \xef\xbd\x81\xef\xbd\x82\r\n"
                    "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\x1b[3GX|\r\n"
                    "mixed: \xe4\xbd\xa0\xe5\xa5\xbd, world \xf0\x9f\x98\x80 ok\r\n"
                    "0123456789012345678901234567890123456789|\r\n"
                    "\xe2\x94\x82\xe4\xb8\xad\xe2\x94\x82 box drawing \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 "
                    "\xe5\x88\x97\xe5\xaf\xb9\xe9\xbd\x90 ......... |\r\n"
                    "$ ");
    rig.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
    QApplication::setActiveWindow(&rig.view);
    rig.view.setFocus();
    QVERIFY(TestSupport::waitFor([&] { return rig.view.hasFocus(); }));
    rig.drag(rig.cellCentre(3, 7), rig.cellCentre(3, 18)); // a selection, as a user would make one
    const QImage img = rig.view.grab().toImage();
    const QString out = QDir(TestSupport::binaryDir()).filePath(QStringLiteral("tests/terminal/terminalview.png"));
    img.save(out);

    // Row 1: 文档 covers cells 0..3, two spaces, then "build.sh" from cell 6.
    QVERIFY(rig.cellInked(img, 1, 0));
    QVERIFY(rig.cellInked(img, 1, 2));
    QVERIFY(!rig.cellInked(img, 1, 4));
    QVERIFY(!rig.cellInked(img, 1, 5));
    QVERIFY(rig.cellInked(img, 1, 6));
    // Row 2: X overwrote the left half of 文, whose right half is now blank; | sits in cell 3.
    QCOMPARE(rig.screen.lineText(2), QStringLiteral(u"中X|字"));
    QVERIFY(rig.cellInked(img, 2, 2));
    QVERIFY(rig.cellInked(img, 2, 3));
    QVERIFY(rig.cellInked(img, 2, 4));
    QVERIFY(!rig.cellInked(img, 2, 6));
}

void TstTerminalView::repaintsCoalesced()
{
    Rig rig;
    rig.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
    PaintCounter counter;
    const int &paints = counter.paints;
    rig.view.installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 500; ++i) {
        rig.screen.feed("burst of output " + QByteArray::number(i) + "\r\n");
        rig.view.scheduleRepaint();
        QCoreApplication::processEvents(); // each packet arrives in its own event
    }
    const qint64 elapsed = clock.elapsed();
    const int paintsDuringBurst = paints;
    // At most one repaint per delay, however fast or slow the burst ran, and one after it.
    QVERIFY2(paintsDuringBurst <= elapsed / TerminalView::RepaintDelayMs + 1,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paintsDuringBurst).arg(elapsed)));
    QVERIFY(TestSupport::waitFor([&] { return paints > paintsDuringBurst; }));
}

// A Chinese input method composes in a pre-edit shown at the cursor, then commits the text, which
// goes to the remote side as UTF-8; the method places its candidate window by the cursor rectangle.
void TstTerminalView::inputMethod()
{
    Rig rig;
    QVERIFY(rig.view.testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(rig.view.inputMethodQuery(Qt::ImEnabled).toBool(), true);
    QCOMPARE(rig.view.inputMethodQuery(Qt::ImFont).value<QFont>().family(), rig.view.terminalFont().family());
    rig.screen.feed("$ \x1b[3;5H");
    rig.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
    const int cw = rig.view.cellWidth();
    const int ch = rig.view.cellHeight();
    const QRect cursorCell(TerminalView::Padding + 4 * cw, TerminalView::Padding + 2 * ch, cw, ch);
    QCOMPARE(rig.view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), cursorCell);

    QList<QInputMethodEvent::Attribute> attrs{{QInputMethodEvent::Cursor, 5, 1, QVariant()}};
    QInputMethodEvent preedit(QStringLiteral("zhong"), attrs);
    QApplication::sendEvent(&rig.view, &preedit);
    QVERIFY(rig.sent.isEmpty());
    QImage img = rig.view.grab().toImage();
    QVERIFY(rig.cellInked(img, 2, 4));
    QVERIFY(rig.cellInked(img, 2, 8));
    QVERIFY(!rig.cellInked(img, 2, 11)); // (cell 10 may hold the edge of the block cursor)
    // The candidate window follows the pre-edit's own cursor, after its five letters.
    QCOMPARE(rig.view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), cursorCell.translated(5 * cw, 0));

    QInputMethodEvent widePreedit(QStringLiteral(u"中文"), {});
    QApplication::sendEvent(&rig.view, &widePreedit);
    img = rig.view.grab().toImage();
    QVERIFY(rig.cellInked(img, 2, 7));
    QVERIFY(!rig.cellInked(img, 2, 10)); // two wide characters end at cell 7, the cursor follows
    QCOMPARE(rig.view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), cursorCell.translated(4 * cw, 0));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral(u"中文"));
    QApplication::sendEvent(&rig.view, &commit);
    QCOMPARE(rig.sent, QList<QByteArray>{QByteArray("\xe4\xb8\xad\xe6\x96\x87")});
    img = rig.view.grab().toImage();
    QVERIFY(!rig.cellInked(img, 2, 6)); // the pre-edit is gone until the server echoes the text
    QCOMPARE(rig.view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), cursorCell);

    // No handler, nothing to type to: the text is not taken.
    rig.view.inputHandler = nullptr;
    QInputMethodEvent lost;
    lost.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(&rig.view, &lost);
    QCOMPARE(rig.sent.size(), 1);
}

// Like the other consoles: the text sits inside a padding, and the corners are rounded (a corner
// pixel shows the parent, not the terminal's background).
void TstTerminalView::roundedWithPadding()
{
    QWidget parent;
    parent.setStyleSheet(QStringLiteral("background: #ffffff;"));
    parent.resize(400, 300);
    auto *view = new TerminalView(&parent);
    TerminalScreen screen;
    view->setScreen(&screen);
    view->setGeometry(0, 0, 400, 300);
    screen.feed("\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88");
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const QImage img = parent.grab().toImage();
    QVERIFY(img.pixelColor(0, 0) != Background);
    QCOMPARE(img.pixelColor(200, 150), Background);
    // The first cell starts after the padding, which stays empty.
    const int midRow = TerminalView::Padding + view->cellHeight() / 2;
    QCOMPARE(img.pixelColor(TerminalView::Padding - 2, midRow), Background);
    QVERIFY(img.pixelColor(TerminalView::Padding + 1, TerminalView::Padding + view->cellHeight() / 2) != Background);
    QCOMPARE(screen.cols(), (400 - 2 * TerminalView::Padding) / view->cellWidth());
}

CV_TEST_MAIN(TstTerminalView)
#include "tst_terminalview.moc"

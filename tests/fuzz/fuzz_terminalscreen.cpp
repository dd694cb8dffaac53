// The terminal screen model under arbitrary output and resizes. Whatever arrives, the grid keeps
// the size it was given, every row holds exactly cols cells, the cursor and the scroll region stay
// on the screen, the history stays within its limit, every cell holds a valid code point and no
// half of a wide character is left without its other half.
#include "fuzzsupport.h"
#include "terminalscreen.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void checkRow(const TerminalScreen::Row &row)
{
    for (int j = 0; j < row.size(); ++j) {
        const uint cell = row.at(j);
        const uint cp = TerminalScreen::codePointOf(cell);
        FUZZ_CHECK(cp <= 0x10FFFF);
        if (cell == 0) {
            // A right half right after the wide character it belongs to.
            FUZZ_CHECK(j > 0 && row.at(j - 1) != 0 && isWideCodePoint(TerminalScreen::codePointOf(row.at(j - 1))));
        } else if (isWideCodePoint(cp)) {
            FUZZ_CHECK(j + 1 < row.size() && row.at(j + 1) == 0);
        }
    }
}

void check(const TerminalScreen &s, int cols, int rows)
{
    FUZZ_CHECK(s.cols() == cols && s.rows() == rows);
    FUZZ_CHECK(s.cursorRow() >= 0 && s.cursorRow() < rows);
    FUZZ_CHECK(s.cursorCol() >= 0 && s.cursorCol() < cols);
    FUZZ_CHECK(s.scrollTop() >= 0 && s.scrollTop() < s.scrollBottom() && s.scrollBottom() < rows);
    FUZZ_CHECK(s.historyLines() >= 0 && s.historyLines() <= s.historyLimit());
    const int h = s.historyLines();
    for (int r = 0; r < rows; ++r) {
        const TerminalScreen::Row row = s.lineCells(h + r);
        FUZZ_CHECK(row.size() == cols);
        checkRow(row);
    }
    FUZZ_CHECK(s.lineCells(h + rows).isEmpty() && s.lineCells(-1).isEmpty());
}

} // namespace

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    TerminalScreen screen;
    int cols = 80, rows = 24;
    screen.reset(cols, rows);
    check(screen, cols, rows);
    while (in.remaining_bytes() > 0) {
        const uint8_t op = in.ConsumeIntegral<uint8_t>();
        if (op < 8) {
            // The view asks for any size; the model keeps its minimum.
            cols = std::max(8, int(in.ConsumeIntegralInRange<int>(0, 300)));
            rows = std::max(4, int(in.ConsumeIntegralInRange<int>(0, 120)));
            if (op == 0)
                screen.reset(cols, rows);
            else
                screen.resize(cols, rows);
        } else {
            const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 512));
            screen.feed(QByteArray(bytes.data(), int(bytes.size())));
        }
        check(screen, cols, rows);
        screen.takeBell();
    }
    // Reading every line must also hold up.
    for (int i = 0; i < screen.historyLines() + screen.rows(); ++i)
        screen.lineText(i);
    return 0;
}

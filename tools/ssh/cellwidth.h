#pragma once

#include <QtGlobal>

// Cells a code point takes on the terminal grid, counted as the C library's wcwidth() counts them
// for the programs on the other end (bash, vim, ls place the cursor by it): 0 for combining marks
// and zero-width characters, which join the character before them; 2 for East Asian wide and
// full-width characters, most emoji among them; 1 for everything else. The table is generated
// from the Unicode data files by gencellwidth.py.
int codePointWidth(uint codePoint);

inline bool isWideCodePoint(uint codePoint)
{
    return codePoint >= 0x1100 && codePointWidth(codePoint) == 2;
}

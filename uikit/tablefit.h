#pragma once

class QTableView;

namespace UiKit {

// Keeps a table's columns inside its viewport, so no column can only be reached by scrolling
// sideways: every column gets the width its header and cells want while they all fit, the spare
// width going to stretchColumn (the last column when -1); when they do not fit, the widest columns
// give up width first (their texts are elided) until the row fits, and no column goes below what
// its header needs or minimumWidth, whichever is less; only when the headers alone are wider than
// the table do they go down to minimumWidth too (elided), or to an even share of a table narrower
// than that. Refits on resize and whenever rows or cells
// change, at most once per delayMs (a table that fills thousands of rows wants a few hundred).
// Only the rows in view are measured, so a long table costs no more than a short one.
void fitColumnsToViewport(QTableView *table, int stretchColumn = -1, int minimumWidth = 64, int delayMs = 0);

} // namespace UiKit

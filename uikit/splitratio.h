#pragma once

#include <QList>

class QSplitter;

namespace UiKit {

// Gives the splitter's panes these sizes and, until the user drags a handle, keeps their
// proportions when the splitter is resized. A plain QSplitter keeps a pane with stretch 0 at its
// size, so in a small window the other pane alone shrinks until its fields no longer fit.
void keepSplitRatio(QSplitter *splitter, const QList<int> &sizes);

} // namespace UiKit

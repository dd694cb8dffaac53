#pragma once

#include <QString>

// The one application style sheet (on top of Fusion). Widgets are styled by type and by object
// name (their style class); "state" on chips and "brandScale" on the brand labels pick variants.
QString appStyleSheet();

class QApplication;

namespace UiKit {
using ::appStyleSheet;

// Placeholder texts of line edits, text edits and plain text edits drawn in the hint colour: a Qt 5
// style sheet paints them in the text colour, so a hint looks like a filled-in field. Installed once
// on the application; it renews the colour whenever a polish replaces the palette.
void installPlaceholderColour(QApplication *app);
inline constexpr char PlaceholderColour[] = "#94a3b8";
}

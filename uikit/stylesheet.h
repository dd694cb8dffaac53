#pragma once

#include <QString>

// The one application style sheet (on top of Fusion). Widgets are styled by type and by object
// name (their style class); "state" on chips and "brandScale" on the brand labels pick variants.
QString appStyleSheet();

class QApplication;

namespace UiKit {
using ::appStyleSheet;

// What a Qt 5 style sheet leaves undone, renewed whenever a polish applies the sheet or a widget is
// shown; installed once on the application:
// - placeholder texts of line edits, text edits and plain text edits drawn in the hint colour (the
//   sheet paints them in the text colour, so a hint looks like a filled-in field);
// - combo boxes and buttons widened to their translated texts (I18n::fitWidthToText), measured
//   with the sheet's sizes.
void installStyleSheetFixes(QApplication *app);
inline constexpr char PlaceholderColour[] = "#94a3b8";
}

#pragma once

#include <QString>

// The one application style sheet (on top of Fusion). Widgets are styled by type and by object
// name (their style class); "state" on chips and "brandScale" on the brand labels pick variants.
QString appStyleSheet();

namespace UiKit {
using ::appStyleSheet;
}

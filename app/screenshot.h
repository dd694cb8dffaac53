#pragma once

#include "commandline.h"

#include <QString>

class MainWindow;
class QWidget;

// Renders the whole widget into an image at the path (format from the suffix), then ends the event
// loop: exit code 0 when the image was written, 1 with one line on standard error when it was not.
// Within runScreenshotMode it ends the process there and then, the settings written to disk first.
bool captureScreenshot(QWidget *widget, const QString &path);

// Whether the screenshot mode can grab a dialog of that name ("options", "about").
bool isScreenshotDialog(const QString &name);

// Opens the named dialog without modality and grabs it 600 ms later, on a single-shot timer that
// is the dialog's child of this name; false for an unknown name.
bool openDialogForScreenshot(MainWindow *window, const QString &name, const QString &path);
inline constexpr char DialogShotTimerName[] = "cvScreenshotTimer";

// The screenshot mode on a built window: the page, sidebar and dialog asked for, then the grab.
// Returns the process exit code.
int runScreenshotMode(MainWindow &window, const CommandLine::ScreenshotRequest &request);

#pragma once

// Start-up steps whose form depends on the operating system.
namespace Platform {

// Whether a windowing system can be reached: on Linux a DISPLAY, a WAYLAND_DISPLAY or an explicit
// QT_QPA_PLATFORM; always true on Windows.
bool hasDisplay();

// Before the application object exists: without any display, select Qt's offscreen platform so the
// headless modes (adapter report, screenshot) run instead of aborting. True when it switched.
bool useOffscreenWithoutDisplay();

// First thing in main: where fonts come from fontconfig, it reads its configuration and font cache
// on a thread of its own while the application object is set up, instead of holding up the first
// font lookup. installFontSubstitutions waits for it.
void preloadFontConfiguration();

// After the application object exists: the Windows font families that the style names ("Microsoft
// YaHei UI", "Consolas", ...) are mapped to installed fonts where they are missing: the interface
// names to a Latin font with the CJK fonts behind it, the monospace names to monospace fonts, so
// Latin text keeps Latin punctuation and Chinese text never renders as boxes.
void installFontSubstitutions();

// Before writing to standard output: a GUI-subsystem program started from a console attaches to it,
// the console shows UTF-8, and bytes go out unchanged (no line-end translation).
void prepareUtf8Stdout();

} // namespace Platform

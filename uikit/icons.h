#pragma once

#include <QColor>
#include <QIcon>

// The program ships no icon images: every icon is a thin line drawing on a 24 x 24 grid, painted
// in the caller's colour (the logo keeps its own colours).
enum class IconId : int {
    Api = 0,
    Search = 1,
    Broadcast = 2,
    Chip = 3,
    Exchange = 4,
    Pulse = 5,
    Route = 6,
    Send = 7,
    Link = 8,
    Datagram = 9,
    Terminal = 10,
    SecureTerminal = 11,
    Prompt = 12,
    Nic = 13,
    Ok = 14,
    Warn = 15,
    Power = 16,
    Gear = 17,
    SidebarHide = 18,
    SidebarShow = 19,
    Logo = 20,
};

namespace UiKit {

// An id outside 0..20 gives a transparent icon of that size.
QIcon makeIcon(int id, const QColor &color, int size);
inline QIcon makeIcon(IconId id, const QColor &color, int size)
{
    return makeIcon(static_cast<int>(id), color, size);
}

} // namespace UiKit

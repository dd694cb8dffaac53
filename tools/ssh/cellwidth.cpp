#include "cellwidth.h"

#include <algorithm>
#include <iterator>

namespace {

struct WidthRange {
    uint first;
    uint last;
    int width;
};

const WidthRange Ranges[] = {
#include "cellwidthtable.inc"
};

} // namespace

int codePointWidth(uint cp)
{
    if (cp < Ranges[0].first)
        return 1; // ASCII and Latin-1: the common case
    const WidthRange *end = std::end(Ranges);
    const WidthRange *r = std::upper_bound(std::begin(Ranges), end, cp,
                                           [](uint c, const WidthRange &range) { return c < range.first; });
    --r; // the last range starting at or before cp
    return cp <= r->last ? r->width : 1;
}

/*
 * Maps a shared string and its XF to the first grid cell that took it. FSlots is the lookup table,
 * FCells lists the cells in order of arrival, and a slot's Cell is the index into that list, which
 * Add returns as the text's number.
 */
#include "bridge/import/SharedStringCells.h"

#include <algorithm>
#include <new>

namespace sorvelin::bridge {

void TSharedStringCells::Reserve(size_t strings) {
    size_t slots = 1024;
    while (slots < 2 * strings)
        slots *= 2;
    if (slots > FSlots.size()) Grow(slots);
}

int32_t TSharedStringCells::Add(const void* sharedString, int32_t xf, int32_t col, int32_t row) {
    if (FCells.size() >= size_t(INT32_MAX)) return -1;
    size_t i = FSlots.empty() ? 0 : Find(sharedString, xf);
    // A string Knows noted, or one whose first cell the grid did not take, has its slot.
    if (FSlots.empty() || !FSlots[i].String) {
        // At most half the slots are filled: with 1024, the 513th key doubles the table. Growing
        // moves the slots, so i is found again.
        if (2 * (FCount + 1) > FSlots.size()) {
            try {
                Grow(std::max<size_t>(1024, FSlots.size() * 2));
            } catch (const std::bad_alloc&) {
                return -1;
            }
            i = Find(sharedString, xf);
        }
        FSlots[i] = {sharedString, xf, kNone};
        ++FCount;
    }
    TSlot& slot = FSlots[i];
    if (slot.Cell != kNoted && slot.Cell != kNone) return -1;
    try {
        FCells.push_back({col, row});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Set only after the push succeeds, so a failed one leaves the slot without a cell.
    slot.Cell = static_cast<uint32_t>(FCells.size() - 1);
    return static_cast<int32_t>(slot.Cell);
}

void TSharedStringCells::Grow(size_t slots) {
    std::vector<TSlot> grown(slots);
    for (const TSlot& slot : FSlots)
        if (slot.String) grown[Find(grown, slot.String, slot.XF)] = slot;
    FSlots.swap(grown);
}

} // namespace sorvelin::bridge

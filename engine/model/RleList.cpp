/*
 * Keeps values for positions 0 to FMaxIndex as stretches sorted by First that do not overlap; a
 * position under no stretch has no item. Find locates a stretch by binary search, Cut takes a
 * range out of a single one, and the editing methods continue from the index these leave behind.
 * Add and DeletePositions also join touching stretches of equal value. Edits insert and erase
 * items, so an index taken before one may be stale afterwards.
 */
#include "engine/model/RleList.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

TRleItem& TRleList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return At(index);
}

// Clones are appended without a search, so the order holds only if this list is empty or ends
// before the other begins.
void TRleList::CopyFrom(const TRleList& other) {
    if (&other == this) return;
    for (const auto& item : other.FItems)
        FItems.push_back(item->Clone());
}

std::unique_ptr<TRleItem> TRleList::CloneAt(const TRleItem& item, std::int32_t first, std::int32_t last) const {
    std::unique_ptr<TRleItem> copy = item.Clone();
    copy->First = first;
    copy->Last = last;
    return copy;
}

void TRleList::Insert(std::int32_t index, std::unique_ptr<TRleItem> item) {
    FItems.insert(FItems.begin() + std::clamp(index, 0, GetCount()), std::move(item));
}

// A miss returns the complement of the insertion point, which stays negative even for 0: with
// stretches starting at 2 and 8, position 5 gives ~1 = -2.
std::int32_t TRleList::Search(std::int32_t position) const {
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), position,
                                     [](const auto& item, std::int32_t p) { return item->First < p; });
    const std::int32_t index = static_cast<std::int32_t>(it - FItems.begin());
    if (it != FItems.end() && (*it)->First == position) return index;
    return ~index;
}

// On a miss within range, index is left on the last stretch starting before the position, or -1 if
// there is none, so index + 1 is where a new stretch belongs.
TRleItem* TRleList::Find(std::int32_t position, std::int32_t& index) const {
    if (position < 0 || position > FMaxIndex) {
        index = 0;
        return nullptr;
    }
    index = Search(position);
    if (index < 0) index = ~index - 1;
    if (index >= 0 && At(index).Last >= position) return &At(index);
    return nullptr;
}

// Leaves index on the stretch before the hole, possibly -1, so callers go on at index + 1. Cutting
// 4-6 out of 2-9 leaves 2-3 and 7-9, with index on 2-3.
void TRleList::Cut(std::int32_t& index, std::int32_t first, std::int32_t last) {
    TRleItem& item = At(index);
    if (item.First < first) {
        // The tail is cloned before item.Last is shortened, because it takes its end from there.
        if (last < item.Last) Insert(index + 1, CloneAt(item, last + 1, item.Last));
        item.Last = first - 1;
        return;
    }
    if (last < item.Last)
        item.First = last + 1;
    else
        Erase(index);
    --index;
}

void TRleList::Add(std::unique_ptr<TRleItem> added) {
    if (!added) return;
    added->First = std::max(added->First, 0);
    added->Last = std::min(added->Last, FMaxIndex);
    if (added->Last < added->First) return;
    std::int32_t a = 0;
    TRleItem* item = Find(added->First, a);
    if (a >= 0 && a < GetCount() && At(a).Last == added->First - 1 && added->SameValue(&At(a))) item = &At(a);
    // Reached when a stretch begins exactly at added->First: the equal one ending just before it
    // is extended instead, and the loop below trims what it now overlaps.
    if (a > 0 && At(a - 1).Last == added->First - 1 && added->SameValue(&At(a - 1))) {
        --a;
        item = &At(a);
    }
    std::int32_t current;
    if (item && added->SameValue(item)) {
        item->Last = std::max(item->Last, added->Last);
        current = a;
    } else {
        if (item) Cut(a, added->First, added->Last);
        current = a + 1;
        Insert(current, std::move(added));
    }
    TRleItem& cur = At(current);
    while (current + 1 < GetCount()) {
        TRleItem& next = At(current + 1);
        if (next.Last <= cur.Last) {
            Erase(current + 1);
            continue;
        }
        // Touching stretches pass this test, so equal neighbours are joined even without overlap.
        if (next.First > cur.Last + 1) break;
        if (cur.SameValue(&next)) {
            cur.Last = next.Last;
            Erase(current + 1);
            break;
        }
        next.First = cur.Last + 1;
        break;
    }
}

void TRleList::SetStretch(std::int32_t first, std::int32_t last, const TCreator& creator, const TModifier& modifier) {
    first = std::max(first, 0);
    last = std::min(last, FMaxIndex);
    std::int32_t position = first;
    while (position <= last) {
        std::int32_t index = 0;
        std::unique_ptr<TRleItem> made;
        std::int32_t end;
        // Searched afresh for each piece, since Add may have merged or shifted items. With only
        // 2-4 present, setting 0-6 handles 0-1, 2-4 and 5-6 in turn.
        if (TRleItem* item = Find(position, index)) {
            end = std::min(item->Last, last);
            made = CloneAt(*item, position, end);
        } else {
            end = index + 1 < GetCount() ? std::min(At(index + 1).First - 1, last) : last;
            if (creator) made = creator(position, end);
            if (made) {
                made->First = position;
                made->Last = end;
            }
        }
        if (made) {
            // The modifier works on a detached copy, so positions of the old stretch outside the
            // range keep their value.
            if (modifier) modifier(*made);
            Add(std::move(made));
        }
        position = end + 1;
    }
}

void TRleList::ClearStretch(std::int32_t first, std::int32_t last) {
    std::int32_t index = 0;
    if (Find(first, index)) Cut(index, first, last);
    std::int32_t next = index + 1;
    while (next < GetCount() && At(next).Last <= last)
        Erase(next);
    if (next < GetCount() && At(next).First <= last) At(next).First = last + 1;
}

// The new positions stay empty: inserting 3 at 4 turns 2-6 into 2-3 and 7-9.
void TRleList::InsertPositions(std::int32_t position, std::int32_t count) {
    std::int32_t index = 0;
    TRleItem* item = Find(position, index);
    if (item && item->First < position) {
        Insert(index + 1, CloneAt(*item, position, item->Last));
        item->Last = position - 1;
        ++index;
    } else if (!item)
        ++index;
    for (std::int32_t i = std::max(index, 0); i < GetCount(); ++i) {
        At(i).First += count;
        At(i).Last += count;
    }
}

void TRleList::DeletePositions(std::int32_t position, std::int32_t count) {
    if (count <= 0) return;
    const std::int32_t lastDeleted = position + count - 1;
    std::int32_t index = 0;
    if (Find(position, index)) Cut(index, position, lastDeleted);
    std::int32_t i = index + 1;
    while (i < GetCount()) {
        TRleItem& item = At(i);
        if (item.Last <= lastDeleted) {
            Erase(i);
            continue;
        }
        // A stretch that began inside the deleted run now starts at position: deleting 4-6 moves
        // the start of 5-9 to max(5 - 3, 4) = 4.
        item.First = std::max(item.First - count, position);
        // A stretch reaching the last position keeps reaching it.
        if (item.Last < FMaxIndex - 1) item.Last -= count;
        ++i;
    }
    // The stretches on both sides of the gap may now touch.
    const std::int32_t before = index;
    // This also rejoins halves split by Cut: deleting 4-6 from 2-9 gives 2-3 and 4-6, then 2-6.
    if (before >= 0 && before + 1 < GetCount()) {
        TRleItem& left = At(before);
        TRleItem& right = At(before + 1);
        if (left.Last + 1 == right.First && left.SameValue(&right)) {
            left.Last = right.Last;
            Erase(before + 1);
        }
    }
}

void TRleList::MovePosition(std::int32_t from, std::int32_t to) {
    // The source is copied before it is cleared; an empty source empties the target too.
    if (TRleItem* item = GetAt(from))
        Add(CloneAt(*item, to, to));
    else
        ClearStretch(to, to);
    ClearStretch(from, from);
}

void TRleList::CopyPosition(std::int32_t from, std::int32_t to) {
    if (to < 0 || to > FMaxIndex) return;
    if (TRleItem* item = GetAt(from))
        Add(CloneAt(*item, to, to));
    else
        ClearStretch(to, to);
}

} // namespace sorvelin::engine

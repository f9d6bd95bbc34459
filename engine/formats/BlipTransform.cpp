/*
 * Copies, compares and hashes an owned, ordered list of picture transforms by walking it entry by
 * entry and leaving the work on each to the transform's virtual methods. An entry may be null:
 * Clone keeps it in place so that positions match, while Item refuses it like an index outside the
 * list.
 */
#include "engine/formats/BlipTransform.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

void FreeBlipTransforms(TBlipTransformArray& transforms) {
    for (auto it = transforms.rbegin(); it != transforms.rend(); ++it)
        it->reset();
}

std::unique_ptr<TBlipTransformList> TBlipTransformList::Clone() const {
    auto copy = std::make_unique<TBlipTransformList>();
    for (const auto& t : FItems)
        copy->Add(t ? t->Clone() : nullptr);
    return copy;
}

const TBlipTransform& TBlipTransformList::Item(std::int32_t index) const {
    if (index < 0 || index >= Count() || !FItems[static_cast<std::size_t>(index)]) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<std::size_t>(index)];
}

bool TBlipTransformList::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TBlipTransformList*>(&other);
    if (!b || b->Count() != Count()) return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (!ObjEquals(FItems[i].get(), b->FItems[i].get())) return false;
    return true;
}

std::int32_t TBlipTransformList::GetHashCode() const {
    std::uint32_t hash = static_cast<std::uint32_t>(Count());
    // The count seeds the hash and a null entry adds 0, so nulls still take part by position.
    for (const auto& t : FItems)
        hash = HashValues(hash, t ? static_cast<std::uint32_t>(t->GetHashCode()) : 0u);
    return static_cast<std::int32_t>(hash);
}

int TBlipTransformList::Compare(const TBlipTransformList* a, const TBlipTransformList* b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    // The count decides first: one transform sorts before two, whatever they are.
    if (int c = CompareInt(a->Count(), b->Count())) return c;
    for (std::size_t i = 0; i < a->FItems.size(); ++i) {
        const TBlipTransform* x = a->FItems[i].get();
        const TBlipTransform* y = b->FItems[i].get();
        // CompareTo needs two objects, so nulls are settled here: two nulls tie and the walk goes
        // on, otherwise the null one sorts first.
        if (!x || !y) {
            if (x != y) return x ? 1 : -1;
            continue;
        }
        if (int c = x->CompareTo(*y)) return c;
    }
    return 0;
}

} // namespace sorvelin::engine

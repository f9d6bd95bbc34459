/*
 * Copies, orders, compares and hashes the effects of a picture, one by one and as lists. Each
 * transform class first lets the base class settle the kind and then adds its own values. The list
 * functions go slot by slot through those virtual methods and handle empty slots themselves, since
 * an empty slot has no object to call. Ownership moves with unique pointers: a transform is either
 * cloned or handed over, so no two lists hold the same one.
 */
#include "engine/foundation/BlipTransform.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// An empty text hashes to a fixed 0 without going through the hash function.
std::uint32_t TextHash(const std::u16string& s) {
    return s.empty() ? 0u : HashValues(std::u16string_view(s));
}

} // namespace

// ---- transforms ----

int TBlipTransform::CompareTo(const TBlipTransform& other) const {
    return CompareInt(static_cast<std::int32_t>(Kind), static_cast<std::int32_t>(other.Kind));
}

bool TBlipTransform::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TBlipTransform*>(&other);
    return b && b->Kind == Kind;
}

std::int32_t TBlipTransform::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(static_cast<std::int32_t>(Kind)));
}

// With an empty text on either side the usual order is turned round: ("", "a") gives 1, ("a", "")
// gives -1, and two empty texts give 0.
int TBlipTransform::CompareStrings(std::u16string_view s1, std::u16string_view s2) {
    if (s1.empty() || s2.empty()) return s1.empty() ? (s2.empty() ? 0 : 1) : -1;
    return CompareStrCmp(s1, s2, 0);
}

std::unique_ptr<TBlipTransform> TColorChangeBlipTransform::Clone() const {
    return std::make_unique<TColorChangeBlipTransform>(FromColor, ToColor, UseAlpha);
}

int TColorChangeBlipTransform::CompareTo(const TBlipTransform& other) const {
    if (int c = TBlipTransform::CompareTo(other)) return c;
    // The kinds are equal here, but the kind is only a constructor argument; the cast confirms the
    // class before its fields are read.
    const auto* b = dynamic_cast<const TColorChangeBlipTransform*>(&other);
    if (!b) return 1;
    if (int c = TDrawingColor::CompareTo(FromColor, b->FromColor)) return c;
    if (int c = TDrawingColor::CompareTo(ToColor, b->ToColor)) return c;
    return CompareByte(UseAlpha, b->UseAlpha);
}

bool TColorChangeBlipTransform::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TColorChangeBlipTransform*>(&other);
    return b && TBlipTransform::Equals(other) && TDrawingColor::Equals(FromColor, b->FromColor) &&
           TDrawingColor::Equals(ToColor, b->ToColor) && UseAlpha == b->UseAlpha;
}

// Starts from the base hash, so the kind counts along with both colours and the alpha flag.
std::int32_t TColorChangeBlipTransform::GetHashCode() const {
    return static_cast<std::int32_t>(
        HashValues(TBlipTransform::GetHashCode(), FromColor.GetHashCode(), ToColor.GetHashCode(), UseAlpha));
}

std::unique_ptr<TBlipTransform> TUnknownBlipTransform::Clone() const {
    return std::make_unique<TUnknownBlipTransform>(Name, Xml);
}

// The name decides before the XML, and an empty name or XML sorts last.
int TUnknownBlipTransform::CompareTo(const TBlipTransform& other) const {
    if (int c = TBlipTransform::CompareTo(other)) return c;
    const auto* b = dynamic_cast<const TUnknownBlipTransform*>(&other);
    if (!b) return 1;
    if (int c = CompareStrings(Name, b->Name)) return c;
    return CompareStrings(Xml, b->Xml);
}

bool TUnknownBlipTransform::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TUnknownBlipTransform*>(&other);
    return b && TBlipTransform::Equals(other) && Name == b->Name && Xml == b->Xml;
}

std::int32_t TUnknownBlipTransform::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(TBlipTransform::GetHashCode(), TextHash(Name), TextHash(Xml)));
}

// ---- lists ----

void FreeBlipTransforms(TBlipTransformArray& transforms) {
    // Only the pointers are reset; the array keeps its length and is left with empty slots.
    for (auto it = transforms.rbegin(); it != transforms.rend(); ++it)
        it->reset();
}

std::unique_ptr<TBlipTransformList> TBlipTransformList::CreateFromArray(TBlipTransformArray& items, bool copy) {
    auto list = std::make_unique<TBlipTransformList>();
    // The pointers move and no transform is copied. The clear makes sure the caller's array ends
    // up empty.
    if (!copy) {
        list->FItems = std::move(items);
        items.clear();
        return list;
    }
    list->FItems.reserve(items.size());
    // An empty slot is added as null instead of being skipped, so the positions and the count
    // match the source.
    for (const auto& t : items)
        list->Add(t ? t->Clone() : nullptr);
    return list;
}

std::unique_ptr<TBlipTransformList> TBlipTransformList::Clone() const {
    auto copy = std::make_unique<TBlipTransformList>();
    copy->FItems.reserve(FItems.size());
    for (const auto& t : FItems)
        copy->Add(t ? t->Clone() : nullptr);
    return copy;
}

// Both arguments are taken by value, so whatever is not moved into the new list is freed on
// return, and the caller must go on with the result.
std::unique_ptr<TBlipTransformList> TBlipTransformList::Append(std::unique_ptr<TBlipTransformList> receiver,
                                                               std::unique_ptr<TBlipTransform> transform, bool copy) {
    auto list = copy && receiver ? receiver->Clone() : std::make_unique<TBlipTransformList>();
    // Takes the whole array over; the receiver then dies without freeing these transforms.
    if (!copy && receiver) list->FItems = std::move(receiver->FItems);
    // A null transform is appended too, as an empty slot: a receiver of two slots gives a list of
    // three.
    list->Add(copy && transform ? transform->Clone() : std::move(transform));
    return list;
}

const TBlipTransform* TBlipTransformList::Items(std::int32_t index) const {
    // Checked while still signed; after the cast below a negative index would be a huge one.
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::RangeCheck);
    return FItems[static_cast<std::size_t>(index)].get();
}

bool TBlipTransformList::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TBlipTransformList*>(&other);
    if (!b || b->Count() != Count()) return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (!ObjEquals(FItems[i].get(), b->FItems[i].get())) return false;
    return true;
}

// Each step feeds the previous hash into the next, so the order of the effects matters, as it does
// in Equals. An empty slot counts as 0.
std::int32_t TBlipTransformList::GetHashCode() const {
    std::uint32_t hash = static_cast<std::uint32_t>(Count());
    for (const auto& t : FItems)
        hash = HashValues(hash, t ? static_cast<std::uint32_t>(t->GetHashCode()) : 0u);
    return static_cast<std::int32_t>(hash);
}

int TBlipTransformList::Compare(const TBlipTransformList* a, const TBlipTransformList* b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    // A list of one slot sorts before a list of two whatever they hold. Past this point the counts
    // are equal, so one index serves both lists.
    if (int c = CompareInt(a->Count(), b->Count())) return c;
    for (std::size_t i = 0; i < a->FItems.size(); ++i) {
        const TBlipTransform* x = a->FItems[i].get();
        const TBlipTransform* y = b->FItems[i].get();
        // Two empty slots match and the loop goes on; with one empty, the list holding it sorts
        // first.
        if (!x || !y) {
            if (x != y) return x ? 1 : -1;
            continue;
        }
        if (int c = x->CompareTo(*y)) return c;
    }
    return 0;
}

} // namespace sorvelin::engine

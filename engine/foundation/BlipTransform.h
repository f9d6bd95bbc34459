#pragma once
// The colour effects a picture (blip) carries, in order. A colour change
// (DrawingML "clrChange": one colour of the picture replaced by another) is
// modelled; every other effect is kept as its XML and written back as it was.
// A blip owns its list; a list owns its transforms, and a slot may be empty.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DrawingColor.h"

namespace sorvelin::engine {

enum class TBlipTransformType : std::int32_t { Unknown = 0, ColorChange = 1 };

class TBlipTransform : public TDevuRerObject {
public:
    explicit TBlipTransform(TBlipTransformType kind = TBlipTransformType::Unknown) : Kind(kind) {}

    virtual std::unique_ptr<TBlipTransform> Clone() const = 0;
    // Kinds first; each kind then orders by its own values.
    virtual int CompareTo(const TBlipTransform& other) const;
    // A missing transform sorts first: 1 against null.
    int CompareTo(const TBlipTransform* other) const { return other ? CompareTo(*other) : 1; }
    // Same kind; each kind adds its values.
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

    // An empty text sorts after any other; otherwise ordinal and case-sensitive.
    static int CompareStrings(std::u16string_view s1, std::u16string_view s2);

    const TBlipTransformType Kind;
};

// Replaces one colour of the picture by another ("clrFrom", "clrTo", "useA").
class TColorChangeBlipTransform : public TBlipTransform {
public:
    TColorChangeBlipTransform(const TDrawingColor& fromColor, const TDrawingColor& toColor, bool useAlpha)
        : TBlipTransform(TBlipTransformType::ColorChange), FromColor(fromColor), ToColor(toColor), UseAlpha(useAlpha) {}

    std::unique_ptr<TBlipTransform> Clone() const override;
    using TBlipTransform::CompareTo;
    int CompareTo(const TBlipTransform& other) const override;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

    const TDrawingColor FromColor;
    const TDrawingColor ToColor;
    const bool UseAlpha; // true when the attribute is absent
};

// Any other effect: its local name and its whole XML (with the declarations it needs).
class TUnknownBlipTransform : public TBlipTransform {
public:
    TUnknownBlipTransform(std::u16string name, std::u16string xml)
        : TBlipTransform(TBlipTransformType::Unknown), Name(std::move(name)), Xml(std::move(xml)) {}

    std::unique_ptr<TBlipTransform> Clone() const override;
    using TBlipTransform::CompareTo;
    int CompareTo(const TBlipTransform& other) const override;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

    const std::u16string Name;
    const std::u16string Xml;
};

using TBlipTransformArray = std::vector<std::unique_ptr<TBlipTransform>>;

// Frees the transforms from the last to the first, clearing each entry.
void FreeBlipTransforms(TBlipTransformArray& transforms);

class TBlipTransformList : public TDevuRerObject {
public:
    // count empty slots.
    explicit TBlipTransformList(std::int32_t count = 0) : FItems(static_cast<std::size_t>(count < 0 ? 0 : count)) {}
    ~TBlipTransformList() override { FreeBlipTransforms(FItems); }
    TBlipTransformList(const TBlipTransformList&) = delete;
    TBlipTransformList& operator=(const TBlipTransformList&) = delete;

    // Without copying the list takes the transforms (items is left empty);
    // with copying it holds clones and items stays as it was.
    static std::unique_ptr<TBlipTransformList> CreateFromArray(TBlipTransformArray& items, bool copy);
    // Clones of the transforms; empty slots stay empty.
    std::unique_ptr<TBlipTransformList> Clone() const;
    // A list of the receiver's transforms and then the transform, which takes
    // the place of the receiver (a null receiver counts as empty). With copying
    // the new list holds clones and the originals are freed with the receiver.
    static std::unique_ptr<TBlipTransformList> Append(std::unique_ptr<TBlipTransformList> receiver,
                                                      std::unique_ptr<TBlipTransform> transform, bool copy);
    void Add(std::unique_ptr<TBlipTransform> transform) { FItems.push_back(std::move(transform)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // The transform of a slot, null for an empty one; RangeCheck outside the list.
    const TBlipTransform* Items(std::int32_t index) const;

    // Same count and equal transforms pairwise.
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
    // A null list first, then fewer slots, then slot by slot (an empty slot first).
    static int Compare(const TBlipTransformList* a, const TBlipTransformList* b);
    static int CompareTo(const TBlipTransformList* a, const TBlipTransformList* b) { return Compare(a, b); }

private:
    TBlipTransformArray FItems;
};

} // namespace sorvelin::engine

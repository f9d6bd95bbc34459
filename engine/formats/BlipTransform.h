#pragma once
// The colour transforms of a picture (grayscale, duotone, alpha ...). A blip
// owns its list; the kinds of transform grow with the drawing code.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TBlipTransform : public TDevuRerObject {
public:
    virtual std::unique_ptr<TBlipTransform> Clone() const = 0;
    virtual int CompareTo(const TBlipTransform& other) const = 0;
};

using TBlipTransformArray = std::vector<std::unique_ptr<TBlipTransform>>;

// Frees the transforms from the last to the first, clearing each entry.
void FreeBlipTransforms(TBlipTransformArray& transforms);

class TBlipTransformList : public TDevuRerObject {
public:
    TBlipTransformList() = default;
    ~TBlipTransformList() override { FreeBlipTransforms(FItems); }
    TBlipTransformList(const TBlipTransformList&) = delete;
    TBlipTransformList& operator=(const TBlipTransformList&) = delete;

    std::unique_ptr<TBlipTransformList> Clone() const;
    void Add(std::unique_ptr<TBlipTransform> transform) { FItems.push_back(std::move(transform)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // "Index out of bounds" outside the list.
    const TBlipTransform& Item(std::int32_t index) const;

    // Same count and equal transforms pairwise.
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
    // A null list first, then fewer transforms, then transform by transform.
    static int Compare(const TBlipTransformList* a, const TBlipTransformList* b);

private:
    TBlipTransformArray FItems;
};

} // namespace sorvelin::engine

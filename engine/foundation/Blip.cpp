/*
 * Builds pictures and the fills that paint with them, and gives them an order, an equality and a
 * hash. The CreateBlip functions meet in CreateBlipFull, which copies the bytes and clones the
 * transforms, so a blip shares neither with its caller. A fill made by CreateBlipFill gets its own
 * clone of the blip but shares the mode, and fills tell modes apart by address. Comparisons go
 * field by field and stop at the first difference. The byte-array functions at the end copy a
 * checked range of a buffer.
 */
#include "engine/foundation/Blip.h"

#include <functional>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// A blip owns its list through a unique pointer, so a list that stays with someone else has to be
// cloned. Null stays null and means no transforms.
std::unique_ptr<TBlipTransformList> CopyTransforms(const TBlipTransformList* transforms) {
    return transforms ? transforms->Clone() : nullptr;
}

// Orders false before true: (true, false) gives 1, (false, true) gives -1.
int CompareBool(bool a, bool b) {
    return a == b ? 0 : (a ? 1 : -1);
}

// Hashes the address, not the content, so the value differs between runs and must not be stored.
// The shift drops the low three bits, which are zero for objects aligned to 8 bytes.
std::uint32_t IdentityHash(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) >> 3);
}

} // namespace

// ---- blips ----

TBlip::TBlip(TBlipCompression compression, std::int32_t imageIndex, std::unique_ptr<TBlipTransformList> transforms,
             std::u16string contentType, std::u16string fileName, TBytes data)
    : FCompression(compression), FImageIndex(imageIndex), FTransforms(std::move(transforms)),
      FContentType(std::move(contentType)), FFileName(std::move(fileName)), FData(std::move(data)) {}

TBlipRef TBlip::Clone() const {
    return std::make_shared<TBlip>(FCompression, FImageIndex, CopyTransforms(FTransforms.get()), FContentType,
                                   FFileName, FData);
}

int TBlip::CompareTo(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TBlip*>(&other);
    return b ? CompareTo(*b) : -1;
}

// Compression decides first, then the bytes, the file name, the content type and last the
// transforms.
int TBlip::CompareTo(const TBlip& b) const {
    if (int c = CompareInt(static_cast<std::int32_t>(FCompression), static_cast<std::int32_t>(b.FCompression)))
        return c;
    if (int c = CompareByteArrays(FData, b.FData)) return c;
    if (int c = CompareStrCmp(FFileName, b.FFileName, 0)) return c;
    if (int c = CompareStrCmp(FContentType, b.FContentType, 0)) return c;
    return TBlipTransformList::Compare(FTransforms.get(), b.FTransforms.get());
}

// The image index is left out, as in CompareTo: the same picture at two places of the store counts
// as equal.
bool TBlip::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TBlip*>(&other);
    return b && b->FCompression == FCompression && SameBytes(FData, b->FData) && b->FFileName == FFileName &&
           b->FContentType == FContentType && ObjEquals(FTransforms.get(), b->FTransforms.get());
}

// Hashes the fields Equals reads. Adding the image index here would give equal blips different
// hashes.
std::int32_t TBlip::GetHashCode() const {
    return static_cast<std::int32_t>(
        HashValues(static_cast<std::int32_t>(FCompression), MurmurHashBytes(FData.data(), FData.size(), 0),
                   std::u16string_view(FFileName), std::u16string_view(FContentType),
                   FTransforms ? static_cast<std::uint32_t>(FTransforms->GetHashCode()) : 0u));
}

TBlipRef CreateBlip(TBlipCompression compression, std::u16string contentType, std::u16string fileName,
                    std::span<const std::uint8_t> data) {
    return CreateBlipFull(compression, -1, nullptr, std::move(contentType), std::move(fileName), data);
}

TBlipRef CreateBlipWithTransforms(TBlipCompression compression, std::u16string contentType, std::u16string fileName,
                                  std::span<const std::uint8_t> data, const TBlipTransformList* transforms) {
    return CreateBlipFull(compression, -1, transforms, std::move(contentType), std::move(fileName), data);
}

TBlipRef CreateBlipFull(TBlipCompression compression, std::int32_t imageIndex, const TBlipTransformList* transforms,
                        std::u16string contentType, std::u16string fileName, std::span<const std::uint8_t> data) {
    return std::make_shared<TBlip>(compression, imageIndex, CopyTransforms(transforms), std::move(contentType),
                                   std::move(fileName), TBytes(data.begin(), data.end()));
}

// ---- fill modes ----

int TBlipFillMode::CompareTo(const TBlipFillMode& other) const {
    return CompareInt(static_cast<std::int32_t>(Kind()), static_cast<std::int32_t>(other.Kind()));
}

// The base comparison returns 0 only for equal kinds, and the cast relies on that: a new class
// must not reuse the Stretch kind.
int TBlipFillStretch::CompareTo(const TBlipFillMode& other) const {
    if (int c = TBlipFillMode::CompareTo(other)) return c;
    return TDrawingRelativeRect::CompareTo(FillRect, static_cast<const TBlipFillStretch&>(other).FillRect);
}

// The address takes part, so two stretch modes with the same rectangle normally hash differently.
std::int32_t TBlipFillStretch::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(IdentityHash(this), FillRect.GetHashCode()));
}

// Casts only after the kinds have matched, then goes through alignment, flip, offsets and scales,
// with x before y.
int TBlipFillTile::CompareTo(const TBlipFillMode& other) const {
    if (int c = TBlipFillMode::CompareTo(other)) return c;
    const auto& b = static_cast<const TBlipFillTile&>(other);
    if (int c = CompareInt(static_cast<std::int32_t>(TileAlignment), static_cast<std::int32_t>(b.TileAlignment)))
        return c;
    if (int c = CompareInt(static_cast<std::int32_t>(Flip), static_cast<std::int32_t>(b.Flip))) return c;
    if (int c = CompareInt(OffsetX.Emu, b.OffsetX.Emu)) return c;
    if (int c = CompareInt(OffsetY.Emu, b.OffsetY.Emu)) return c;
    if (int c = CompareDouble(ScaleX, b.ScaleX)) return c;
    return CompareDouble(ScaleY, b.ScaleY);
}

// The scales take no part; the address already separates one tile mode from another.
std::int32_t TBlipFillTile::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(IdentityHash(this), static_cast<std::int32_t>(TileAlignment),
                                                static_cast<std::int32_t>(Flip), OffsetX.Emu, OffsetY.Emu));
}

// ---- picture fills ----

TBlipFill::TBlipFill(std::int32_t dpi, bool rotateWithShape, TBlipRef blip, TBlipFillModeRef mode,
                     const TOptionalRelativeRect& sourceRect)
    : TFillStyle(TFillStyleType::BlipFill), FDpi(dpi), FRotateWithShape(rotateWithShape), FBlip(std::move(blip)),
      FSourceRect(sourceRect), FMode(std::move(mode)) {}

// Changes what Equals, CompareFields and GetHashCode see, so a fill must not be detached while it
// is a key in a hashed or sorted container.
TBlipFillModeRef TBlipFill::DetachMode() {
    return std::move(FMode);
}

// Passing on the same mode pointer keeps the clone equal to its source; a copied mode would make
// the two differ.
std::shared_ptr<TFillStyle> TBlipFill::CloneObject() const {
    return std::make_shared<TBlipFill>(FDpi, FRotateWithShape, FBlip, FMode, FSourceRect);
}

bool TBlipFill::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TBlipFill*>(&other);
    return b && b->FDpi == FDpi && b->FRotateWithShape == FRotateWithShape && IntfEquals(FBlip, b->FBlip) &&
           b->FSourceRect == FSourceRect && b->FMode == FMode;
}

// The source rectangle is not hashed, so fills that differ only there share a hash and Equals has
// to separate them.
std::int32_t TBlipFill::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(static_cast<std::int32_t>(GetFillType()), FDpi, FRotateWithShape,
                                                FBlip ? static_cast<std::uint32_t>(FBlip->GetHashCode()) : 0u,
                                                IdentityHash(FMode.get())));
}

// Precondition: other is a TBlipFill. The cast is unchecked, so the caller must have matched the
// fill types before.
int TBlipFill::CompareFields(const TFillStyle& other) const {
    const auto& b = static_cast<const TBlipFill&>(other);
    if (int c = CompareInt(FDpi, b.FDpi)) return c;
    if (int c = CompareBool(FRotateWithShape, b.FRotateWithShape)) return c;
    if (FBlip) {
        // A fill with a blip sorts before one without; transform lists do the reverse and put null
        // first.
        if (!b.FBlip) return -1;
        if (int c = FBlip->CompareTo(*b.FBlip)) return c;
    } else if (b.FBlip) {
        return 1;
    }
    if (int c = CompareOptionalRect(FSourceRect, b.FSourceRect)) return c;
    if (FMode == b.FMode) return 0;
    // Distinct modes never compare equal; their order only has to be fixed.
    return std::less<const TBlipFillMode*>()(FMode.get(), b.FMode.get()) ? -1 : 1;
}

// A null blip is accepted and gives a fill without a picture.
TFillStyleRef CreateBlipFill(std::int32_t dpi, bool rotateWithShape, const TBlipRef& blip, TBlipFillModeRef mode,
                             const TOptionalRelativeRect& sourceRect) {
    return std::make_shared<TBlipFill>(dpi, rotateWithShape, blip ? blip->Clone() : nullptr, std::move(mode),
                                       sourceRect);
}

// ---- byte arrays ----

TBytes ByteArrayFromBuffer(std::span<const std::uint8_t> buffer, std::int32_t high) {
    // high is the last index, not a length: 9 copies ten bytes, and -1 makes the count 0.
    return ByteArrayFromBufferRange(buffer, high, 0, high + 1);
}

TBytes ByteArrayFromBufferRange(std::span<const std::uint8_t> buffer, std::int32_t high, std::int32_t start,
                                std::int32_t count) {
    // Tested before the range, so a count of 0 gives an empty array whatever start and high are.
    if (count == 0) return {};
    // The end is exclusive and summed in 64 bits, so a large start plus count cannot wrap. With
    // high 7 and start 4, count 4 ends at 8 and passes, while count 5 ends at 9 and raises.
    const std::int64_t end = static_cast<std::int64_t>(start) + count;
    if (high < -1 || start < 0 || count < 0 || end > static_cast<std::int64_t>(high) + 1 ||
        end > static_cast<std::int64_t>(buffer.size()))
        throw EDevuRerException(TEngineError::RangeCheck);
    return TBytes(buffer.begin() + start, buffer.begin() + static_cast<std::ptrdiff_t>(end));
}

} // namespace sorvelin::engine

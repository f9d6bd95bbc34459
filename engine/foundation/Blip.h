#pragma once
// Pictures as drawings refer to them (blips) and the fills that paint with
// them, stretched or tiled; also the byte-array copies the engine uses for
// picture data. Blips, fill modes and picture fills never change once made.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/foundation/BlipTransform.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/FillStyle.h"

namespace sorvelin::engine {

enum class TBlipCompression : std::int32_t { None = 0, Email = 1, Screen = 2, Print = 3, HqPrint = 4 };

class TBlip;
using TBlipRef = std::shared_ptr<const TBlip>;

class TBlip : public TRefCountObject {
public:
    // Takes the transform list.
    TBlip(TBlipCompression compression, std::int32_t imageIndex, std::unique_ptr<TBlipTransformList> transforms,
          std::u16string contentType, std::u16string fileName, TBytes data);

    // A copy of the data and of the transforms.
    TBlipRef Clone() const;
    // -1 for an object that is no blip; the image index takes no part.
    int CompareTo(const TDevuRerObject& other) const;
    int CompareTo(const TBlip& other) const;
    TBlipCompression GetCompression() const { return FCompression; }
    const TBytes& GetData() const { return FData; }
    // Owned by the blip; null when it has none.
    const TBlipTransformList* GetTransforms() const { return FTransforms.get(); }
    const std::u16string& GetFileName() const { return FFileName; }
    const std::u16string& GetContentType() const { return FContentType; }
    // The picture's number in the workbook's picture store, -1 when it is not there.
    std::int32_t GetImageIndex() const { return FImageIndex; }

    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

private:
    TBlipCompression FCompression;
    std::int32_t FImageIndex;
    std::unique_ptr<TBlipTransformList> FTransforms;
    std::u16string FContentType;
    std::u16string FFileName;
    TBytes FData;
};

using IBlip = TBlip;

// The bytes and the transform list are copied.
TBlipRef CreateBlip(TBlipCompression compression, std::u16string contentType, std::u16string fileName,
                    std::span<const std::uint8_t> data);
TBlipRef CreateBlipWithTransforms(TBlipCompression compression, std::u16string contentType, std::u16string fileName,
                                  std::span<const std::uint8_t> data, const TBlipTransformList* transforms);
TBlipRef CreateBlipFull(TBlipCompression compression, std::int32_t imageIndex, const TBlipTransformList* transforms,
                        std::u16string contentType, std::u16string fileName, std::span<const std::uint8_t> data);

enum class TBlipFillModeKind : std::int32_t { None = 0, Stretch = 1, Tile = 2 };

// How a picture covers the area: stretched into a rectangle or tiled.
class TBlipFillMode : public TDevuRerObject {
public:
    // Kinds first, then the values of the kind.
    virtual int CompareTo(const TBlipFillMode& other) const;
    virtual TBlipFillModeKind Kind() const { return TBlipFillModeKind::None; }
};

using TBlipFillModeRef = std::shared_ptr<const TBlipFillMode>;

class TBlipFillStretch : public TBlipFillMode {
public:
    explicit TBlipFillStretch(const TDrawingRelativeRect& fillRect) : FillRect(fillRect) {}
    const TDrawingRelativeRect FillRect;

    int CompareTo(const TBlipFillMode& other) const override;
    TBlipFillModeKind Kind() const override { return TBlipFillModeKind::Stretch; }
    std::int32_t GetHashCode() const override;
};

class TBlipFillTile : public TBlipFillMode {
public:
    TBlipFillTile(TDrawingRectAlign tileAlignment, TFlipMode flip, TDrawingCoordinate offsetX,
                  TDrawingCoordinate offsetY, double scaleX, double scaleY)
        : TileAlignment(tileAlignment), Flip(flip), OffsetX(offsetX), OffsetY(offsetY), ScaleX(scaleX), ScaleY(scaleY) {
    }
    const TDrawingRectAlign TileAlignment;
    const TFlipMode Flip;
    const TDrawingCoordinate OffsetX;
    const TDrawingCoordinate OffsetY;
    const double ScaleX; // 1 is 100 %
    const double ScaleY;

    int CompareTo(const TBlipFillMode& other) const override;
    TBlipFillModeKind Kind() const override { return TBlipFillModeKind::Tile; }
    std::int32_t GetHashCode() const override;
};

class TBlipFill : public TFillStyle {
public:
    TBlipFill(std::int32_t dpi, bool rotateWithShape, TBlipRef blip, TBlipFillModeRef mode,
              const TOptionalRelativeRect& sourceRect);

    std::int32_t GetDpi() const { return FDpi; } // 0: not given
    bool GetRotateWithShape() const { return FRotateWithShape; }
    const TBlipRef& GetBlip() const { return FBlip; }
    const TOptionalRelativeRect& GetSourceRect() const { return FSourceRect; }
    const TBlipFillModeRef& GetMode() const { return FMode; }
    // Hands the mode to the caller; the fill holds none afterwards.
    TBlipFillModeRef DetachMode();

    // Shares the blip and the mode.
    std::shared_ptr<TFillStyle> CloneObject() const override;
    // Modes are equal only when they are the same object.
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

protected:
    int CompareFields(const TFillStyle& other) const override;

private:
    std::int32_t FDpi;
    bool FRotateWithShape;
    TBlipRef FBlip;
    TOptionalRelativeRect FSourceRect;
    TBlipFillModeRef FMode;
};

using IBlipFill = TBlipFill;

// The fill holds a clone of the blip and shares the mode.
TFillStyleRef CreateBlipFill(std::int32_t dpi, bool rotateWithShape, const TBlipRef& blip, TBlipFillModeRef mode,
                             const TOptionalRelativeRect& sourceRect);

// The first high + 1 bytes of the buffer; empty for high -1.
TBytes ByteArrayFromBuffer(std::span<const std::uint8_t> buffer, std::int32_t high);
// Count bytes from start; the range must lie within the first high + 1 bytes.
TBytes ByteArrayFromBufferRange(std::span<const std::uint8_t> buffer, std::int32_t high, std::int32_t start,
                                std::int32_t count);

} // namespace sorvelin::engine

#pragma once
// How a picture is described apart from its bytes: where it is, where it came
// from, its crop and colour adjustments, and its protection, printing and
// naming flags. Pictures on a sheet carry a cell anchor, header and footer
// pictures a size. Held through shared pointers; Clone gives an independent copy.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/Blip.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/CropArea.h"
#include "engine/foundation/HeaderAndFooter.h"
#include "engine/foundation/ShapeProperties.h"

namespace sorvelin::engine {

class TBaseImageProperties;
using IBaseImageProperties = std::shared_ptr<TBaseImageProperties>;

class TBaseImageProperties {
public:
    virtual ~TBaseImageProperties() = default;

    std::u16string FileName;
    std::int64_t TransparentColor = -1;
    std::int32_t Contrast = 65536;
    std::int32_t Brightness = 0;
    std::int32_t Gamma = 0;
    bool Lock = true;
    bool Print = true;
    bool Published = false;
    bool Disabled = false;
    bool DefaultSize = false;
    bool AutoFill = false;
    bool AutoLine = false;
    bool AutoPict = true;
    std::u16string Macro;
    bool PreferRelativeResize = true;
    bool LockAspectRatio = true;
    bool Grayscale = false;
    bool BiLevel = false;
    std::shared_ptr<TBlipFill> BlipFill;

    const TCropArea& GetCropArea() const { return FCropArea; }
    // A crop with all four values negative is stored as no crop.
    void SetCropArea(const TCropArea& crop) { FCropArea = crop.IsNull() ? TCropArea() : crop; }
    bool GetIsImage() const { return FIsImage; }

    // A copy of the same class with every field, references shared.
    virtual IBaseImageProperties CopyObject() const;
    // A copy that shares nothing mutable.
    virtual IBaseImageProperties Clone() const;
    // Same class and the compared fields equal.
    virtual bool Equals(const TBaseImageProperties* other) const;

protected:
    // Deep copies of what CopyObject shares.
    virtual void MakeIndependent();
    TCropArea FCropArea;
    bool FIsImage = false;
};

class TImageProperties;
using IImageProperties = std::shared_ptr<TImageProperties>;

class TImageProperties : public TBaseImageProperties {
public:
    std::u16string ShapeName;
    std::u16string AltText;
    std::u16string Title;
    IShapeProperties ShapeProperties;

    TImageProperties() = default;
    static IImageProperties CreateWithAnchor(const TClientAnchor& anchor, const std::u16string& fileName);
    static IImageProperties CreateWithNames(const TClientAnchor& anchor, const std::u16string& shapeName,
                                            const std::u16string& fileName);

    TClientAnchor GetAnchor() const { return FAnchor.Clone(); }
    void SetAnchor(const TClientAnchor& anchor) { FAnchor = anchor.Clone(); }
    // Copies with the anchor's rows and columns one higher or lower; the Make forms change this object.
    IImageProperties CloneOneBased() const;
    IImageProperties MakeOneBased(const IImageProperties& self);
    IImageProperties CloneZeroBased() const;
    IImageProperties MakeZeroBased(const IImageProperties& self);

    IBaseImageProperties CopyObject() const override;
    bool Equals(const TBaseImageProperties* other) const override;

protected:
    void MakeIndependent() override;
    TClientAnchor FAnchor;
};

IImageProperties CreateImageProperties(const TClientAnchor& anchor, const std::u16string& fileName);

class THeaderOrFooterImageProperties;
using IHeaderOrFooterImageProperties = std::shared_ptr<THeaderOrFooterImageProperties>;

class THeaderOrFooterImageProperties : public TBaseImageProperties {
public:
    THeaderOrFooterImageProperties() { FIsImage = true; }
    THeaderOrFooterAnchor GetHeaderAnchor() const { return FHeaderAnchor; }
    void SetHeaderAnchor(const THeaderOrFooterAnchor& anchor) { FHeaderAnchor = anchor; }

    IBaseImageProperties CopyObject() const override;
    bool Equals(const TBaseImageProperties* other) const override;

private:
    THeaderOrFooterAnchor FHeaderAnchor;
};

IHeaderOrFooterImageProperties CreateHeaderOrFooterImageProperties();

} // namespace sorvelin::engine

/*
 * Copies, compares and shifts the descriptions of sheet pictures and of header and footer
 * pictures. Clone drives copying through two virtual steps: CopyObject builds an object of the
 * same class whose shared pointers still point at the source's objects, then MakeIndependent
 * replaces those with copies. A derived class that adds a shared reference therefore has to extend
 * MakeIndependent, and one that adds a compared field has to extend Equals, each calling the base
 * version first.
 */
#include "engine/foundation/ImageProperties.h"

#include <typeinfo>

namespace sorvelin::engine {

IBaseImageProperties TBaseImageProperties::CopyObject() const {
    return std::make_shared<TBaseImageProperties>(*this);
}

void TBaseImageProperties::MakeIndependent() {
    SetCropArea(FCropArea);
    if (BlipFill) BlipFill = std::static_pointer_cast<TBlipFill>(BlipFill->CloneObject());
}

IBaseImageProperties TBaseImageProperties::Clone() const {
    // CopyObject is virtual, so the copy has the class of this object even when called through a
    // base pointer, and MakeIndependent then runs in that class's version.
    IBaseImageProperties copy = CopyObject();
    copy->MakeIndependent();
    return copy;
}

bool TBaseImageProperties::Equals(const TBaseImageProperties* other) const {
    // The classes must match exactly, not merely be related. The derived versions rely on this
    // check for their static_cast. BlipFill and the Disabled, DefaultSize and Auto flags take no
    // part in the result.
    if (!other || typeid(*other) != typeid(*this)) return false;
    return FileName == other->FileName && FCropArea == other->FCropArea &&
           TransparentColor == other->TransparentColor && Contrast == other->Contrast &&
           Brightness == other->Brightness && Gamma == other->Gamma && Lock == other->Lock && Print == other->Print &&
           Published == other->Published && Macro == other->Macro &&
           PreferRelativeResize == other->PreferRelativeResize && LockAspectRatio == other->LockAspectRatio &&
           BiLevel == other->BiLevel && Grayscale == other->Grayscale;
}

// ---- sheet pictures ----

IImageProperties TImageProperties::CreateWithAnchor(const TClientAnchor& anchor, const std::u16string& fileName) {
    auto result = std::make_shared<TImageProperties>();
    result->FAnchor = anchor.Clone();
    result->FileName = fileName;
    // A default-constructed TImageProperties has this flag false; the header and footer class sets
    // it in its constructor instead.
    result->FIsImage = true;
    return result;
}

IImageProperties TImageProperties::CreateWithNames(const TClientAnchor& anchor, const std::u16string& shapeName,
                                                   const std::u16string& fileName) {
    IImageProperties result = CreateWithAnchor(anchor, fileName);
    result->ShapeName = shapeName;
    return result;
}

IImageProperties CreateImageProperties(const TClientAnchor& anchor, const std::u16string& fileName) {
    return TImageProperties::CreateWithAnchor(anchor, fileName);
}

IBaseImageProperties TImageProperties::CopyObject() const {
    return std::make_shared<TImageProperties>(*this);
}

void TImageProperties::MakeIndependent() {
    TBaseImageProperties::MakeIndependent();
    if (FAnchor.IsNotEmpty()) FAnchor = FAnchor.Clone();
    // The copied pointer still refers to the source's shape properties, so without this step a
    // change through the clone would show in the source.
    if (ShapeProperties) ShapeProperties = ShapeProperties->Clone();
}

IImageProperties TImageProperties::CloneOneBased() const {
    // The cast holds because CopyObject of this class makes a TImageProperties. Shifting the
    // clone's anchor leaves this object as it was.
    auto copy = std::static_pointer_cast<TImageProperties>(Clone());
    copy->FAnchor = copy->FAnchor.ToOneBased();
    return copy;
}

IImageProperties TImageProperties::MakeOneBased(const IImageProperties& self) {
    // This object is changed, while self is merely handed back so that calls can be chained; pass
    // the pointer that owns this object.
    FAnchor = FAnchor.ToOneBased();
    return self;
}

IImageProperties TImageProperties::CloneZeroBased() const {
    auto copy = std::static_pointer_cast<TImageProperties>(Clone());
    copy->FAnchor = copy->FAnchor.ToZeroBased();
    return copy;
}

IImageProperties TImageProperties::MakeZeroBased(const IImageProperties& self) {
    FAnchor = FAnchor.ToZeroBased();
    return self;
}

bool TImageProperties::Equals(const TBaseImageProperties* other) const {
    if (!TBaseImageProperties::Equals(other)) return false;
    const auto* o = static_cast<const TImageProperties*>(other);
    return TClientAnchor::Equals(FAnchor, o->FAnchor) && ShapeName == o->ShapeName && AltText == o->AltText &&
           Title == o->Title;
}

// ---- header and footer pictures ----

IBaseImageProperties THeaderOrFooterImageProperties::CopyObject() const {
    return std::make_shared<THeaderOrFooterImageProperties>(*this);
}

bool THeaderOrFooterImageProperties::Equals(const TBaseImageProperties* other) const {
    if (!TBaseImageProperties::Equals(other)) return false;
    return THeaderOrFooterAnchor::Equals(FHeaderAnchor,
                                         static_cast<const THeaderOrFooterImageProperties*>(other)->FHeaderAnchor);
}

IHeaderOrFooterImageProperties CreateHeaderOrFooterImageProperties() {
    return std::make_shared<THeaderOrFooterImageProperties>();
}

} // namespace sorvelin::engine

/*
 * Holds the property sets that describe a drawing object and a comment box, plus the small lists
 * and ranges used beside them. Copying happens in two steps: the copy constructor duplicates the
 * values and the singly owned parts, while fill, line, style effects and child objects stay shared
 * until MakeIndependent replaces them with clones. Equals compares such shared parts by content,
 * so copies can still match after the split. The object list can also sort shape ids into groups
 * as they arrive, which needs them in order of group index.
 */
#include "engine/foundation/ObjectProperties.h"

#include <algorithm>

#include "engine/drawing/DrawingWorkbook.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

namespace {
// The system colour of tool tips, the background of a comment box.
constexpr TSystemColor InfoBackground = 21;

// Keeps an absent part absent: a null source gives null, otherwise the result is a new object that
// the caller alone owns.
template <typename T> std::unique_ptr<T> CloneOwned(const std::unique_ptr<T>& source) {
    return source ? source->Clone() : nullptr;
}

// Once either pointer is null, the answer is true only if both are, so the dereference below is
// reached with two objects. Contents are compared, not addresses.
template <typename T> bool SameOrBothAbsent(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    if (!a || !b) return !a && !b;
    return a->Equals(*b);
}
} // namespace

// Both corners must be set. TopLeft is tested first, so it is the one named in the error when both
// are null. The corners are stored as given, without being reordered.
TCellAddressRange TCellAddressRange::Create(const TCellAddress& topLeft, const TCellAddress& bottomRight) {
    if (topLeft.IsNull()) Raise(TEngineError::ParameterNull, {u"TopLeft"});
    if (bottomRight.IsNull()) Raise(TEngineError::ParameterNull, {u"BottomRight"});
    return TCellAddressRange{topLeft, bottomRight};
}

// ---- object properties ----

TRichString TObjectProperties::GetRichText(IDrawingWorkbook* workbook) const {
    // Empty text returns before the workbook or the font reference is touched. Otherwise the
    // shape's font reference is handed on, or null when the object has no shape properties.
    if (Text.IsEmpty()) return TRichString();
    return Text.ToRichString(workbook, ShapeProperties ? ShapeProperties->FontReference : nullptr);
}

// Written out by hand because the unique pointers must be cloned. A new field has to be added to
// this list too, or copies will silently get its default. Fill, Line and StyleEffects still point
// at the source's objects afterwards, and Children holds the same child objects.
TObjectProperties::TObjectProperties(const TObjectProperties& source)
    : TImageProperties(source), AutoSize(source.AutoSize), Hidden(source.Hidden), Text(source.Text),
      CheckboxState(source.CheckboxState), TextLink(source.TextLink), LinkedCell(source.LinkedCell),
      IsCamera(source.IsCamera), ThreeD(source.ThreeD), ObjectId(source.ObjectId), Fill(source.Fill), Line(source.Line),
      DisplayAsIcon(source.DisplayAsIcon), ProgId(source.ProgId), OleLink(source.OleLink), OleUpdate(source.OleUpdate),
      AutoLoad(source.AutoLoad), IsDde(source.IsDde), EmbeddedParts(source.EmbeddedParts),
      HyperlinkClick(source.HyperlinkClick), HyperlinkHover(source.HyperlinkHover),
      EffectProperties(source.EffectProperties), StyleEffects(source.StyleEffects), BodyPr(CloneOwned(source.BodyPr)),
      ListStyleXml(source.ListStyleXml),
      // The extension is owned: a copy never shares it with its source.
      ObjectExtension(CloneOwned(source.ObjectExtension)), CompatExtXml(source.CompatExtXml),
      ComboBoxProperties(source.ComboBoxProperties ? std::make_unique<TComboBoxProperties>(*source.ComboBoxProperties)
                                                   : nullptr),
      SpinProperties(source.SpinProperties), Children(source.Children), Offset(source.Offset), Extent(source.Extent),
      ChildOffset(source.ChildOffset), ChildExtent(source.ChildExtent), LegacyShapeId(source.LegacyShapeId),
      Consumed(source.Consumed), FTextProperties(source.FTextProperties) {}

IObjectProperties TObjectProperties::Create() {
    return std::make_shared<TObjectProperties>();
}

IObjectProperties TObjectProperties::CreateWithAnchor(const TClientAnchor& anchor, const std::u16string& shapeName) {
    IObjectProperties result = Create();
    result->SetAnchor(anchor);
    result->ShapeName = shapeName;
    return result;
}

// Creates the properties on first use and returns the same object on later calls, so values
// already set are kept.
TComboBoxProperties& TObjectProperties::EnsureComboBoxProperties() {
    if (!ComboBoxProperties) ComboBoxProperties = std::make_unique<TComboBoxProperties>();
    return *ComboBoxProperties;
}

// The result still shares fill, line, style effects and children with this object; call
// MakeIndependent on it before changing those in place.
IBaseImageProperties TObjectProperties::CopyObject() const {
    return std::make_shared<TObjectProperties>(*this);
}

void TObjectProperties::MakeIndependent() {
    TImageProperties::MakeIndependent();
    if (Fill) Fill = Fill->Clone();
    if (Line) Line = Line->Clone();
    if (StyleEffects) StyleEffects = StyleEffects->Clone();
    // Each child is replaced by its own clone, so edits inside a copied group do not reach the
    // source's children. Null entries stay in place and keep the positions of the others.
    for (IObjectProperties& child : Children)
        if (child) child = std::static_pointer_cast<TObjectProperties>(child->Clone());
}

bool TObjectProperties::Equals(const TBaseImageProperties* other) const {
    if (!TImageProperties::Equals(other)) return false;
    // The base comparison has to come first: this cast relies on it having turned down null and
    // objects of another type.
    const auto* o = static_cast<const TObjectProperties*>(other);
    // The same rule as SameOrBothAbsent, spelled out because BodyPr is a unique pointer and the
    // helper takes shared ones.
    const bool bodyEqual = (!BodyPr || !o->BodyPr) ? (!BodyPr && !o->BodyPr) : BodyPr->Equals(*o->BodyPr);
    return FTextProperties == o->FTextProperties && AutoSize == o->AutoSize && SameOrBothAbsent(Fill, o->Fill) &&
           SameOrBothAbsent(Line, o->Line) && SameOrBothAbsent(StyleEffects, o->StyleEffects) &&
           EffectProperties.Xml == o->EffectProperties.Xml && HyperlinkClick == o->HyperlinkClick &&
           HyperlinkHover == o->HyperlinkHover && Text == o->Text && bodyEqual && ListStyleXml == o->ListStyleXml &&
           Hidden == o->Hidden && ThreeD == o->ThreeD;
}

// ---- comments ----

IBaseImageProperties TCommentProperties::CopyObject() const {
    // Builds the derived type, so a copied comment remains a comment rather than a plain set of
    // object properties.
    return std::make_shared<TCommentProperties>(*this);
}

ICommentProperties TCommentProperties::CreateStandard(std::int32_t row, std::int32_t column,
                                                      IDrawingWorkbook* workbook) {
    TXlsCellRange range = TXlsCellRange::Create(row, column, row, column);
    // A merged cell is widened to its whole area so the box starts beyond the merge: a comment in
    // column 3 of a cell merged through column 5 is anchored from column 6. Without a workbook or
    // an active sheet the single cell is used.
    if (workbook && workbook->GetDrawingActiveSheet() > 0) range = workbook->GetDrawingMergedBounds(row, column);
    std::unique_ptr<IRowColSize> sizes = workbook ? workbook->CreateDrawingRowColSize() : nullptr;
    // Up and to the right of the cell, measured in the sheet's cell sizes.
    const TClientAnchor anchor = TClientAnchor::CreateFromSize(TDvrAnchorType::DontMoveAndDontResize, row - 1, 8,
                                                               range.Right + 1, 14, 75, 130, sizes.get());
    auto result = std::make_shared<TCommentProperties>();
    result->FAnchor = anchor;
    result->FIsImage = false;
    result->Fill = CreateShapeFill(true, std::make_shared<TSolidFill>(TDrawingColor::FromSystem(InfoBackground)));
    result->Line = CreateDefaultShapeLine();
    result->Lock = true;
    result->Print = true;
    result->AutoLine = true;
    result->AutoPict = false;
    result->LockAspectRatio = false;
    result->PreferRelativeResize = false;
    result->Hidden = true;
    return result;
}

// ---- object lists ----

void TExcelObjectList::Reverse() {
    // Only the items are turned round; groups collected by AddChild keep their order.
    std::reverse(FItems.begin(), FItems.end());
}

// Does nothing unless grouping is on. Ids with the same index join the open group, and the next
// index closes it: indexes 4, 4, 5 with ids 10, 11, 12 give the groups {10, 11} and {12}.
void TExcelObjectList::AddChild(std::int32_t index, std::int64_t shapeId) {
    if (!FGrouping) return;
    if (index != FCurrentIndex) {
        // Indexes may only stay or rise by one once a group is open. Going from 5 to 7, or back to
        // 4, raises the error before any group is changed.
        if (FCurrentIndex >= 0 && index != FCurrentIndex + 1) Raise(TEngineError::InternalError);
        if (FCurrentIndex >= 0) FGroups.push_back(std::move(FCurrent));
        // The vector may just have been moved from, so it is cleared to a known empty state before
        // it is filled again.
        FCurrent.clear();
        FCurrentIndex = index;
    }
    FCurrent.push_back(shapeId);
}

std::vector<std::vector<std::int64_t>> TExcelObjectList::Groups() const {
    std::vector<std::vector<std::int64_t>> result = FGroups;
    // The last group is still open and not yet in FGroups, so it is added to the returned copy
    // only. Collecting can therefore go on after this call.
    if (FCurrentIndex >= 0) result.push_back(FCurrent);
    return result;
}

} // namespace sorvelin::engine

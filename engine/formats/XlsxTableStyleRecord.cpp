/*
 * Holds table styles in two forms and converts between them: the public TCustomTableStyle, whose
 * sections carry their formatting, and the stored TXlsxTableStyleRecord, whose elements name
 * entries of the workbook's DXF list by index. The list owns the stored records in order and also
 * keeps plain pointers to them by name, so a change has to touch both. SetCustomStyle stores a
 * public style through FromCustomStyle, which adds DXFs to the workbook. GetCustomStyle goes back
 * through ToCustomStyle and returns a new object, so edits to it reach the workbook only when it
 * is set again.
 */
#include "engine/foundation/XlsxTableStyleRecord.h"

#include "engine/formats/DXFRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// The position is the element type, so the order must not change. Raising the count without adding
// a name would leave a null pointer here, from which TableStyleElementName would build a string.
const char16_t* const ElementNames[TableStyleElementCount] = {u"wholeTable",
                                                              u"headerRow",
                                                              u"totalRow",
                                                              u"firstColumn",
                                                              u"lastColumn",
                                                              u"firstRowStripe",
                                                              u"secondRowStripe",
                                                              u"firstColumnStripe",
                                                              u"secondColumnStripe",
                                                              u"firstHeaderCell",
                                                              u"lastHeaderCell",
                                                              u"firstTotalCell",
                                                              u"lastTotalCell",
                                                              u"firstSubtotalColumn",
                                                              u"secondSubtotalColumn",
                                                              u"thirdSubtotalColumn",
                                                              u"firstSubtotalRow",
                                                              u"secondSubtotalRow",
                                                              u"thirdSubtotalRow",
                                                              u"blankRow",
                                                              u"firstColumnSubheading",
                                                              u"secondColumnSubheading",
                                                              u"thirdColumnSubheading",
                                                              u"firstRowSubheading",
                                                              u"secondRowSubheading",
                                                              u"thirdRowSubheading",
                                                              u"pageFieldLabels",
                                                              u"pageFieldValues"};

// The public section methods raise on a bad type, while in the stored form SetElement ignores it
// and GetElement returns null.
void CheckElementType(std::int32_t elementType) {
    if (elementType < 0 || elementType >= TableStyleElementCount)
        Raise(TEngineError::ParameterOutOfRange, {u"section", elementType, 0, TableStyleElementCount - 1});
}

void CheckTableStyleName(const std::u16string& name) {
    if (name.empty()) Raise(TEngineError::TableStyleNameEmpty);
    // The length is in UTF-16 units: 255 passes, 256 raises, and a character stored as a surrogate
    // pair counts as two.
    if (name.size() > 255) Raise(TEngineError::NameTooLong, {255});
}

bool SameBorder(bool flag, const TDvrOneBorder& a, const TDvrOneBorder& b) {
    // One flag is enough for both sides, because SameAs has already found the two sets of flags
    // equal. A border that is not applied counts as the same whatever it holds.
    return !flag || TDvrOneBorder::Equals(a, b);
}

} // namespace

std::u16string TableStyleElementName(std::int32_t elementType) {
    if (elementType < 0 || elementType >= TableStyleElementCount) return {};
    return ElementNames[elementType];
}

// ---- public form ----

bool TTableFormat::HasFont() const {
    // FromCustomStyle gives the DXF a font only when this holds, so font values without a flag are
    // not stored.
    return FApplyFont.Color || FApplyFont.Style || FApplyFont.StrikeOut || FApplyFont.Underline;
}

bool TTableFormat::HasBorders() const {
    const TTableApplyBorders& b = FApplyBorders;
    return b.Left || b.Top || b.Right || b.Bottom || b.Vertical || b.Horizontal;
}

bool TTableFormat::SameAs(const TTableFormat& other) const {
    // Flags are compared first; after that a font value counts only where its flag is set. Two
    // formats with different colours and the Color flag off are still the same.
    if (!(FApplyFont == other.FApplyFont)) return false;
    if (FApplyFont.Color && !TExcelColor::Equals(FFont.Color, other.FFont.Color)) return false;
    // Style holds bold, italic and strikeout together and is compared whole when either flag is
    // set. Two formats that apply only StrikeOut therefore differ if one of them is also bold.
    if ((FApplyFont.Style || FApplyFont.StrikeOut) && FFont.Style != other.FFont.Style) return false;
    if (FApplyFont.Underline && FFont.Underline != other.FFont.Underline) return false;
    if (!(FApplyFill == other.FApplyFill)) return false;
    const TDvrFillPattern &a = FFill, &b = other.FFill;
    // Unlike font and border values, the fill values are compared whatever the fill flags say.
    if (a.Pattern != b.Pattern || !TExcelColor::Equals(a.FgColor, b.FgColor) ||
        !TExcelColor::Equals(a.BgColor, b.BgColor) || !SameGradient(a.GetGradient(), b.GetGradient()))
        return false;
    const TTableApplyBorders& f = FApplyBorders;
    if (!(f == other.FApplyBorders)) return false;
    const TTableBorders &x = FBorders, &y = other.FBorders;
    return SameBorder(f.Left, x.Left, y.Left) && SameBorder(f.Top, x.Top, y.Top) &&
           SameBorder(f.Right, x.Right, y.Right) && SameBorder(f.Bottom, x.Bottom, y.Bottom) &&
           SameBorder(f.Vertical, x.Vertical, y.Vertical) && SameBorder(f.Horizontal, x.Horizontal, y.Horizontal);
}

TCustomTableStyleSection& TCustomTableStyle::CreateSection(std::int32_t elementType) {
    CheckElementType(elementType);
    // An existing section is destroyed and replaced by an empty one, so pointers and references to
    // the old section must not be used after this.
    FSections[static_cast<std::size_t>(elementType)] = std::make_unique<TCustomTableStyleSection>();
    return *FSections[static_cast<std::size_t>(elementType)];
}

void TCustomTableStyle::DeleteSection(std::int32_t elementType) {
    CheckElementType(elementType);
    FSections[static_cast<std::size_t>(elementType)].reset();
}

TCustomTableStyleSection* TCustomTableStyle::GetSection(std::int32_t elementType) const {
    CheckElementType(elementType);
    // The style keeps ownership, and null means that it has no such section. The pointer ends with
    // the next CreateSection or DeleteSection for the same type.
    return FSections[static_cast<std::size_t>(elementType)].get();
}

std::shared_ptr<ICustomTableStyle> TCustomTableStyle::Clone() const {
    auto copy = std::make_shared<TCustomTableStyle>(FName);
    copy->FPivot = FPivot;
    copy->FTable = FTable;
    // Sections are held by unique_ptr, so each present one is copied into an object of its own,
    // and absent ones stay null in the copy.
    for (std::size_t i = 0; i < FSections.size(); ++i)
        if (FSections[i]) copy->FSections[i] = std::make_unique<TCustomTableStyleSection>(*FSections[i]);
    return copy;
}

bool TCustomTableStyle::Equals(const TDevuRerObject& other) const {
    const auto* style = dynamic_cast<const TCustomTableStyle*>(&other);
    if (!style || !GetOrdinalComparer().Equals(FName, style->FName) || FPivot != style->FPivot ||
        FTable != style->FTable)
        return false;
    for (std::size_t i = 0; i < FSections.size(); ++i) {
        const TCustomTableStyleSection *a = FSections[i].get(), *b = style->FSections[i].get();
        if (!a || !b) {
            // At least one side is null here, so unequal pointers mean that only one of the styles
            // has the section.
            if (a != b) return false;
        } else if (!a->SameAs(*b)) {
            return false;
        }
    }
    return true;
}

// ---- stored form ----

void TXlsxTableStyleRecord::SetElement(std::int32_t elementType, std::int32_t size, std::int32_t dxfIndex) {
    // An element without a DXF index is not stored at all, so a caller that needs the element must
    // supply one.
    if (dxfIndex < 0 || elementType < 0 || elementType >= TableStyleElementCount) return;
    auto& slot = FElements[static_cast<std::size_t>(elementType)];
    // The first element of a type wins; a repeat is ignored and does not raise the count.
    if (slot) return;
    slot = std::make_unique<TXlsxTableStyleElementRecord>(elementType, size, dxfIndex);
    ++FElementCount;
}

const TXlsxTableStyleElementRecord* TXlsxTableStyleRecord::GetElement(std::int32_t elementType) const {
    if (elementType < 0 || elementType >= TableStyleElementCount) return nullptr;
    return FElements[static_cast<std::size_t>(elementType)].get();
}

std::unique_ptr<TXlsxTableStyleRecord> TXlsxTableStyleRecord::CloneWithName(const std::u16string& name) const {
    auto copy = std::make_unique<TXlsxTableStyleRecord>(name, FTable, FPivot);
    // Going through SetElement rebuilds the element count. The DXF indexes are kept as they are,
    // so the copy shares its DXFs with this record and fits only the same workbook.
    for (const auto& e : FElements)
        if (e) copy->SetElement(e->FElementType, e->FSize, e->FDxfIndex);
    return copy;
}

std::shared_ptr<TCustomTableStyle> TXlsxTableStyleRecord::ToCustomStyle(const TWorkbookStyles& globals) const {
    auto style = std::make_shared<TCustomTableStyle>(FName);
    style->SetPivot(FPivot);
    style->SetTable(FTable);
    for (const auto& e : FElements) {
        if (!e) continue;
        TCustomTableStyleSection& section = style->CreateSection(e->FElementType);
        section.FSize = e->FSize;
        // Such a section would keep its size and the default formatting.
        if (e->FDxfIndex < 0) continue;
        const TDXFRecord& dxf = *globals.GetDXF().GetItem(e->FDxfIndex);
        TTableFormat& f = section.FFormat;
        // A font without a name is skipped even in partial mode. FromCustomStyle gives its fonts a
        // name for this test.
        if (dxf.FApplyFont.PartialMode && dxf.FFont.HasName()) {
            f.FApplyFont.Color = dxf.FApplyFont.Color;
            f.FFont.Color = dxf.FFont.Color;
            // The public form has one flag for bold and italic together, so a DXF that applies
            // either of them sets it; the values themselves come over in FFont.Style.
            f.FApplyFont.Style = dxf.FApplyFont.BoldOrItalicApplies();
            f.FApplyFont.StrikeOut = dxf.FApplyFont.StrikeoutApplies();
            f.FFont.Style = dxf.FFont.Style;
            f.FApplyFont.Underline = dxf.FApplyFont.Underline;
            f.FFont.Underline = dxf.FFont.Underline;
        }
        // The braces fill the flags in the order pattern, foreground, background, the same order
        // in which FromCustomStyle hands them to SetFill. The fill has no partial mode test,
        // unlike font and borders.
        f.FApplyFill = {dxf.FApplyPattern, dxf.FApplyFgColor, dxf.FApplyBgColor};
        f.FFill = dxf.FFill;
        if (dxf.FApplyBorders.PartialMode && dxf.FBorders.IsSet()) {
            f.FApplyBorders.Left = dxf.FApplyBorders.Left;
            f.FApplyBorders.Right = dxf.FApplyBorders.Right;
            f.FApplyBorders.Top = dxf.FApplyBorders.Top;
            f.FApplyBorders.Bottom = dxf.FApplyBorders.Bottom;
            f.FBorders.Left = dxf.FBorders.Left;
            f.FBorders.Right = dxf.FBorders.Right;
            f.FBorders.Top = dxf.FBorders.Top;
            f.FBorders.Bottom = dxf.FBorders.Bottom;
            // The inner vertical and horizontal borders live in a separate object that may be
            // absent; their flags then keep the defaults of the new section.
            if (const TDvrOutsideBorders* inner = dxf.FOutsideBorders.get()) {
                f.FApplyBorders.Vertical = inner->FHasVertical;
                f.FApplyBorders.Horizontal = inner->FHasHorizontal;
                f.FBorders.Vertical = inner->FVertical;
                f.FBorders.Horizontal = inner->FHorizontal;
            }
        }
    }
    return style;
}

std::unique_ptr<TXlsxTableStyleRecord> TXlsxTableStyleRecord::FromCustomStyle(const ICustomTableStyle& style,
                                                                              TWorkbookStyles& globals) {
    auto record = std::make_unique<TXlsxTableStyleRecord>(style.GetName(), style.GetTable(), style.GetPivot());
    // Walking the types in order writes the elements by ascending type, and each type comes up
    // once, so SetElement never meets a filled slot here.
    for (std::int32_t type = 0; type < TableStyleElementCount; ++type) {
        const TCustomTableStyleSection* section = style.GetSection(type);
        if (!section) continue;
        const TTableFormat& f = section->FFormat;
        auto dxf = std::make_unique<TDXFRecord>();
        if (f.HasFont()) {
            // The name is a filler that lets ToCustomStyle recognise the font; only the colour,
            // style and underline come from the section.
            dxf->FFont =
                TDvrFont::Init(u".", 0, f.FFont.Color, f.FFont.Style, f.FFont.Underline, 0, 0, TFontScheme::None);
            dxf->FApplyFont = TDvrApplyFont::InitPartial();
            dxf->FApplyFont.Color = f.FApplyFont.Color;
            dxf->FApplyFont.Underline = f.FApplyFont.Underline;
            // The single Style flag covers both bits. A section that applies Style with only bold
            // set thus also states that italic is off.
            if (f.FApplyFont.Style) dxf->FApplyFont.StyleMask |= TDvrFontStyle::Bold | TDvrFontStyle::Italic;
            if (f.FApplyFont.StrikeOut) dxf->FApplyFont.StyleMask |= TDvrFontStyle::StrikeOut;
        }
        dxf->SetFill(f.FFill, f.FApplyFill.Pattern, f.FApplyFill.FgColor, f.FApplyFill.BgColor);
        // Without a border flag the DXF keeps its default borders and no object for the inner
        // ones, which ToCustomStyle allows for.
        if (f.HasBorders()) {
            dxf->FBorders.Init();
            dxf->FApplyBorders = TDvrApplyBorders::InitPartial();
            dxf->FOutsideBorders = std::make_unique<TDvrOutsideBorders>();
            dxf->FApplyBorders.Left = f.FApplyBorders.Left;
            dxf->FApplyBorders.Top = f.FApplyBorders.Top;
            dxf->FApplyBorders.Right = f.FApplyBorders.Right;
            dxf->FApplyBorders.Bottom = f.FApplyBorders.Bottom;
            dxf->FBorders.Left = f.FBorders.Left;
            dxf->FBorders.Top = f.FBorders.Top;
            dxf->FBorders.Right = f.FBorders.Right;
            dxf->FBorders.Bottom = f.FBorders.Bottom;
            dxf->FOutsideBorders->FHasVertical = f.FApplyBorders.Vertical;
            dxf->FOutsideBorders->FVertical = f.FBorders.Vertical;
            dxf->FOutsideBorders->FHasHorizontal = f.FApplyBorders.Horizontal;
            dxf->FOutsideBorders->FHorizontal = f.FBorders.Horizontal;
        }
        bool existed = false;
        // An equal DXF already in the list is reused and its position returned, so existed does
        // not matter here. Two sections with the same formatting end up naming one DXF.
        const std::int32_t position = globals.GetDXF().AddUnique(dxf, existed);
        // A section with no formatting still gets a DXF, because SetElement drops elements without
        // an index and the section's size would be lost with it.
        record->SetElement(type, section->FSize, position);
    }
    return record;
}

// ---- the list ----

TXlsxTableStyleRecord* TXlsxTableStyleRecordList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FStyles[static_cast<std::size_t>(index)].get();
}

void TXlsxTableStyleRecordList::Add(std::unique_ptr<TXlsxTableStyleRecord> style) {
    // The pointer is taken before the move below empties style. Names are not checked here: a
    // second style with the same name takes over the lookup, and the earlier one can then be
    // reached only by index.
    FByName[style->Name()] = style.get();
    FStyles.push_back(std::move(style));
}

bool TXlsxTableStyleRecordList::TryGetStyle(const std::u16string& name, TXlsxTableStyleRecord*& style) const {
    const auto found = FByName.find(name);
    // style is set to null on a miss, so it is defined either way.
    style = found == FByName.end() ? nullptr : found->second;
    return style != nullptr;
}

std::shared_ptr<TCustomTableStyle> TXlsxTableStyleRecordList::GetCustomStyle(const std::u16string& name,
                                                                             const TWorkbookStyles& globals) const {
    TXlsxTableStyleRecord* style = nullptr;
    return TryGetStyle(name, style) ? style->ToCustomStyle(globals) : nullptr;
}

std::shared_ptr<TCustomTableStyle> TXlsxTableStyleRecordList::GetCustomStyleAt(std::int32_t index,
                                                                               const TWorkbookStyles& globals) const {
    return GetItem(index)->ToCustomStyle(globals);
}

void TXlsxTableStyleRecordList::SetCustomStyle(const ICustomTableStyle& style, TWorkbookStyles& globals) {
    // Checked before the conversion, so a bad name leaves no new DXFs in the workbook.
    CheckTableStyleName(style.GetName());
    std::unique_ptr<TXlsxTableStyleRecord> record = TXlsxTableStyleRecord::FromCustomStyle(style, globals);
    TXlsxTableStyleRecord* old = nullptr;
    if (TryGetStyle(style.GetName(), old)) {
        // A style with this name is replaced in its slot, so its index in the list stays the same;
        // a new one goes to the end.
        for (auto& slot : FStyles)
            if (slot.get() == old) {
                // The lookup has to be updated before the slot is assigned: that assignment
                // destroys old, whose name is read here, and empties record.
                FByName.erase(old->Name());
                FByName[record->Name()] = record.get();
                slot = std::move(record);
                return;
            }
    }
    Add(std::move(record));
}

void TXlsxTableStyleRecordList::Rename(const std::u16string& oldName, const std::u16string& newName) {
    CheckTableStyleName(newName);
    TXlsxTableStyleRecord* old = nullptr;
    if (!TryGetStyle(oldName, old)) Raise(TEngineError::TableStyleNotFound, {oldName});
    // This also refuses a rename to the name the style already has.
    if (HasStyle(newName)) Raise(TEngineError::TableStyleAlreadyExists, {newName});
    for (auto& slot : FStyles)
        if (slot.get() == old) {
            // The style is replaced by a renamed copy at the same index, so pointers obtained
            // earlier for it are no longer valid.
            std::unique_ptr<TXlsxTableStyleRecord> renamed = old->CloneWithName(newName);
            // Both name arguments are used before the slot is assigned, so they may refer to the
            // name inside the old record.
            FByName.erase(oldName);
            FByName[newName] = renamed.get();
            slot = std::move(renamed);
            return;
        }
}

void TXlsxTableStyleRecordList::DeleteAt(std::int32_t index) {
    TXlsxTableStyleRecord* style = GetItem(index);
    const auto found = FByName.find(style->Name());
    // The name may belong to a later style added under it, in which case the entry is not this
    // style's and stays.
    if (found != FByName.end() && found->second == style) FByName.erase(found);
    // This destroys the record and moves later styles down by one index. The DXFs its elements
    // named stay in the workbook.
    FStyles.erase(FStyles.begin() + index);
}

void TXlsxTableStyleRecordList::DeleteByName(const std::u16string& name) {
    TXlsxTableStyleRecord* style = nullptr;
    if (!TryGetStyle(name, style)) Raise(TEngineError::TableStyleNotFound, {name});
    for (std::int32_t i = 0; i < Count(); ++i)
        if (FStyles[static_cast<std::size_t>(i)].get() == style) {
            // DeleteAt keeps the lookup and the list in step. Returning at once matters, since
            // style is gone and the indexes have moved.
            DeleteAt(i);
            return;
        }
}

void TXlsxTableStyleRecordList::Clear() {
    FStyles.clear();
    // The lookup does not own its pointers; left filled, it would hand out destroyed records.
    FByName.clear();
}

} // namespace sorvelin::engine

/*
 * Holds one row's height, format and flags, and converts them from and to the 16-byte file record.
 * CreateFromData and SaveWithSpan are mirror images, so a field moved in one must move in the
 * other. The record does not know its own row number or column span; the save methods get them
 * from the caller.
 */
#include "engine/model/RowRecord.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"

namespace sorvelin::engine {

namespace {
// Clamps before narrowing to 16 bits, so a negative height becomes 0 and a large one MaxRowHeight
// instead of wrapping round.
std::uint16_t CapHeight(std::int32_t height) {
    return static_cast<std::uint16_t>(std::clamp(height, 0, MaxRowHeight));
}
} // namespace

TRowRecord::TRowRecord(std::int32_t height) : FHeight(CapHeight(height)) {}

std::unique_ptr<TRowRecord> TRowRecord::CreateFromData(std::span<const std::uint8_t> data, const IXFMap* xfMap) {
    if (data.size() < 16) RaiseFileInvalid();
    // The mask drops the top two bits of the height word before the constructor clamps the rest.
    auto row = std::make_unique<TRowRecord>(BytesToUInt16(data, 6) & 0x3FFF);
    row->FReserved = BytesToUInt16(data, 10);
    // Has to be set before the XF is chosen below, because HasFormat is read from these options.
    row->FOptions = data[12];
    const std::uint16_t xfWord = BytesToUInt16(data, 14);
    row->SetThickTop((xfWord & 0x1000) != 0);
    row->SetThickBottom((xfWord & 0x2000) != 0);
    row->SetPhonetic((xfWord & 0x4000) != 0);
    // The low 12 bits hold the XF index, the bits above it the flags just read. With a map, a row
    // without its own format gets XF 0; without one the index is kept as read.
    const std::int32_t xf = xfWord & 0x0FFF;
    if (xfMap)
        row->FXF = static_cast<std::uint16_t>(row->HasFormat() ? xfMap->GetCellXF(xf) : 0);
    else
        row->FXF = static_cast<std::uint16_t>(xf);
    return row;
}

std::unique_ptr<TRowRecord> TRowRecord::CreateWithValues(std::int32_t xf, bool thickBottom, bool thickTop,
                                                         bool phonetic, std::int32_t outlineLevel, bool hidden,
                                                         bool collapsed, bool customHeight, std::int32_t height,
                                                         bool hasFormat) {
    auto row = std::make_unique<TRowRecord>(height);
    const std::int32_t maxXF = 0xFFFF;
    // The XF is stored just when the row has a format and the index fits 16 bits; otherwise it is
    // 0.
    row->FXF = static_cast<std::uint16_t>(hasFormat && xf >= 0 && xf <= maxXF ? xf : 0);
    std::uint8_t options = static_cast<std::uint8_t>(outlineLevel & TRowOptions::OutlineMask);
    if (collapsed) options |= TRowOptions::Collapsed;
    if (hidden) options |= TRowOptions::Hidden;
    if (customHeight) options |= TRowOptions::CustomHeight;
    if (hasFormat) options |= TRowOptions::HasFormat;
    row->FOptions = options;
    row->SetThickBottom(thickBottom);
    row->SetThickTop(thickTop);
    row->SetPhonetic(phonetic);
    return row;
}

// Despite its name it duplicates the autofit data and future storage, so changing the clone leaves
// this row alone.
TRecordPtr TRowRecord::ShallowClone() const {
    auto copy = std::make_unique<TRowRecord>(FHeight);
    copy->FOptions = FOptions;
    copy->FReserved = FReserved;
    copy->FXF = FXF;
    copy->FExtraFlags = FExtraFlags;
    copy->FKeepTogether = FKeepTogether;
    if (FAutofit) copy->FAutofit = std::make_unique<TRowAutofit>(*FAutofit);
    copy->FFutureStorage = CloneFutureStorage(FFutureStorage.get());
    return TRecordPtr(copy.release());
}

void TRowRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    // A row cannot be written through the general interface, which passes no column span;
    // SaveWithSpan does it.
    Raise(TEngineError::InternalError);
}

void TRowRecord::SetOutlineLevel(std::int32_t level) {
    FOptions = static_cast<std::uint8_t>((FOptions & ~TRowOptions::OutlineMask) | (level & TRowOptions::OutlineMask));
}

void TRowRecord::SetXF(std::int32_t xf) {
    // Setting a format also marks the row as having one, without which SaveWithSpan would ignore
    // the XF.
    FOptions |= TRowOptions::HasFormat;
    FXF = static_cast<std::uint16_t>(std::clamp(xf, 0, 0xFFFF));
}

void TRowRecord::SetHeight(std::int32_t height) {
    FHeight = CapHeight(height);
}

void TRowRecord::SetFlag(std::int32_t position, bool on) {
    // The flags live in 32 bits, and shifting by a position outside 0..31 would be undefined, so
    // such a position is ignored here and reads as false in GetFlag.
    if (position < 0 || position > 31) return;
    const std::uint32_t bit = 1u << position;
    FExtraFlags = on ? (FExtraFlags | bit) : (FExtraFlags & ~bit);
}

bool TRowRecord::GetFlag(std::int32_t position) const {
    if (position < 0 || position > 31) return false;
    return (FExtraFlags & (1u << position)) != 0;
}

void TRowRecord::SetAutofitOptions(std::int32_t maximum, std::int32_t minimum, std::int32_t added, double factor) {
    if (!FAutofit) FAutofit = std::make_unique<TRowAutofit>();
    FAutofit->Max = maximum;
    FAutofit->Min = minimum;
    FAutofit->Added = added;
    FAutofit->Factor = factor;
}

// Hides rows at or below the given outline depth and shows the shallower ones; rows outside any
// outline stay as they are. With level 2, rows of level 2 and 3 are hidden and a row of level 1 is
// shown. For hidden rows, mode 1 sets the collapsed mark, mode 2 removes it, and other modes leave
// it.
void TRowRecord::CollapseToLevel(std::int32_t level, std::int32_t mode, bool collapse) {
    const std::int32_t own = GetOutlineLevel();
    if (own == 0) return;
    if (own >= level) {
        SetHidden(true);
        if (collapse) {
            if (mode == 1) SetCollapsed(true);
            if (mode == 2) SetCollapsed(false);
        }
        return;
    }
    SetHidden(false);
    // The mark goes just to the row one level above the hidden ones: with level 3, a row of level
    // 2 gets it and one of level 1 loses it.
    SetCollapsed(collapse && level == own + 1);
}

bool TRowRecord::DiffersFromDefault(std::int32_t defaultHeight, bool defaultHidden) const {
    // Any option besides Hidden counts as a difference; Hidden is compared with the sheet's
    // default separately.
    if ((FOptions & ~TRowOptions::Hidden) != 0) return true;
    if (IsHidden() != defaultHidden) return true;
    return FHeight != defaultHeight;
}

std::uint16_t TRowRecord::XFWithFlags(std::int32_t xf) const {
    std::uint16_t word = static_cast<std::uint16_t>(xf);
    if (GetThickTop()) word |= 0x1000;
    if (GetThickBottom()) word |= 0x2000;
    if (GetPhonetic()) word |= 0x4000;
    return word;
}

void TRowRecord::SaveWithSpan(IDataStream& stream, const TSaveData& saveData, std::int32_t lastColPlus1,
                              std::int32_t firstCol, std::int32_t row, std::int32_t rangeRight,
                              std::int32_t rangeLeft) const {
    firstCol = std::max(firstCol, rangeLeft);
    lastColPlus1 = std::min(lastColPlus1, rangeRight + 1);
    // Keeps the span from running backwards: columns 5 to 9 cut to a range ending at 2 give an end
    // of 3, so the start drops to 3 and the span is empty.
    firstCol = std::min(firstCol, lastColPlus1);
    std::int32_t xf = 15;
    if (HasFormat()) {
        xf = MapXFForSave(saveData, FXF);
        // The XF word holds 12 bits.
        if (xf > MaxXlsXFIndex) Raise(TEngineError::TooManyCellFormats);
    }
    stream.WriteHeader(RowRecordId, 16);
    stream.WriteRow(row);
    stream.WriteWord(static_cast<std::uint16_t>(std::clamp(firstCol, 0, 0xFFFF)));
    stream.WriteWord(static_cast<std::uint16_t>(std::clamp(lastColPlus1, 0, 0xFFFF)));
    stream.WriteWord(FHeight);
    stream.WriteWord(0);
    stream.WriteWord(FReserved);
    // Adding 256 sets the lowest bit of the byte above the options; CreateFromData reads just the
    // lower byte, so it never enters FOptions.
    stream.WriteWord(static_cast<std::uint16_t>(FOptions + 256));
    stream.WriteWord(XFWithFlags(xf));
}

void TRowRecord::SaveToPxlAt(TPxlStream& stream, std::int32_t row, const TPxlSaveData& saveData) const {
    // Rows past the format's limit are left out without an error.
    if (row > PxlMaxRow) return;
    stream.WriteByte(8);
    stream.WriteWord(row);
    stream.WriteWord(std::min<std::int32_t>(FHeight, MaxRowHeight));
    stream.WriteWord(IsHidden() ? 1 : 0);
    stream.WriteWord(saveData.MapXF(GetXF()));
}

} // namespace sorvelin::engine

// Saving a workbook as a Pocket Excel file (always the version-2 layout):
// the workbook's fonts, number formats and the cell formats its cells use,
// then each worksheet's sizes, rows, cells, window and selection. Pocket
// Excel holds 16384 rows and 256 columns; what lies beyond is not written.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/References.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t FirstCustomFormat = 233;
constexpr std::int32_t LastCustomFormat = 382;

// A BIFF5 cell: the row with the relative flags in bits 15 (row) and 14 (column), an 8-bit column.
bool PutCell(TBytes& out, std::int32_t row, std::int32_t colWord) {
    const std::int32_t col = colWord & 0x3FFF;
    if (row > 0x3FFF || col > 0xFF) return false;
    AppendUInt16(out, static_cast<std::uint16_t>(row | (colWord & 0xC000)));
    out.push_back(static_cast<std::uint8_t>(col));
    return true;
}

bool PutArea(TBytes& out, std::span<const std::uint8_t> at) {
    const std::int32_t r1 = BytesToUInt16(at, 0), c1 = BytesToUInt16(at, 4), c2 = BytesToUInt16(at, 6);
    // An area down to the last row of the sheet ends at the last row of this format, as
    // the last row of this format reads back as the sheet's last.
    const std::int32_t r2 = BytesToUInt16(at, 2) == 0xFFFF ? 0x3FFF : BytesToUInt16(at, 2);
    if (r1 > 0x3FFF || r2 > 0x3FFF || (c1 & 0x3FFF) > 0xFF || (c2 & 0x3FFF) > 0xFF) return false;
    AppendUInt16(out, static_cast<std::uint16_t>(r1 | (c1 & 0xC000)));
    AppendUInt16(out, static_cast<std::uint16_t>(r2 | (c2 & 0xC000)));
    out.push_back(static_cast<std::uint8_t>(c1));
    out.push_back(static_cast<std::uint8_t>(c2));
    return true;
}

// A relative row offset of a shared-style reference: a signed 16-bit offset
// that must fit the 14 bits of the BIFF5 row word.
bool PutRowOffset(TBytes& out, std::int32_t rowWord, std::int32_t colWord) {
    const std::int32_t offset = static_cast<std::int16_t>(rowWord);
    if ((colWord & 0x8000) == 0) return PutCell(out, rowWord, colWord);
    if (offset < -0x2000 || offset > 0x1FFF) return false;
    AppendUInt16(out, static_cast<std::uint16_t>((offset & 0x3FFF) | (colWord & 0xC000)));
    out.push_back(static_cast<std::uint8_t>(colWord));
    return true;
}

// What the token conversion needs of the workbook: its sheet references, where
// each sheet and each defined name went in the file (-1 and 0 for not written).
struct TPxlTokenTargets {
    const TReferences& References;
    const std::vector<std::int32_t>& Sheets;
    const std::vector<std::int32_t>& Names; // by 0-based list position: 1-based file position
};

// The 3D header of a reference into this workbook: the sheets as written, or false.
bool PutSheetHeader(TBytes& out, std::int32_t ref, const TPxlTokenTargets& targets) {
    const TReferences& references = targets.References;
    if (ref >= references.GetExternRefCount() || !references.IsLocalSheetRef(ref)) return false;
    std::int32_t first = 0, last = 0;
    references.GetLocalSheetRange(ref, first, last);
    const std::vector<std::int32_t>& sheets = targets.Sheets;
    if (first < 0 || last < first || static_cast<std::size_t>(last) >= sheets.size()) return false;
    const std::int32_t pxlFirst = sheets[static_cast<std::size_t>(first)];
    const std::int32_t pxlLast = sheets[static_cast<std::size_t>(last)];
    if (pxlFirst < 0 || pxlLast < 0 || pxlFirst > 254 || pxlLast > 254) return false;
    AppendUInt16(out, 0xFFFF);
    out.insert(out.end(), 8, 0);
    AppendUInt16(out, static_cast<std::uint16_t>(pxlFirst));
    AppendUInt16(out, static_cast<std::uint16_t>(pxlLast));
    return true;
}

// The file position of a name by its 1-based list position, or 0 when that name is not written.
std::int32_t PxlName(std::int32_t index, const TPxlTokenTargets& targets) {
    if (index < 1 || static_cast<std::size_t>(index) > targets.Names.size()) return 0;
    return targets.Names[static_cast<std::size_t>(index - 1)];
}

// The Pocket Excel (BIFF5) form of BIFF8 tokens: false when a token has none
// (arrays, tables, other workbooks, names not written, rows or columns past the
// format's). Jumps are dropped: they count bytes of tokens whose size changes
// here, and the functions they belong to compute the same without them; so are
// the memory tokens, whose expression follows them.
bool ToPxlTokens(std::span<const std::uint8_t> rgce, const TPxlTokenTargets& targets, TBytes& out) {
    std::size_t pos = 0;
    const auto need = [&](std::size_t n) { return pos + n <= rgce.size(); };
    while (pos < rgce.size()) {
        const std::uint8_t id = rgce[pos];
        const std::int32_t base = id < 0x20 ? id : ((id & 0x1F) | 0x20);
        std::size_t copy = 0;
        switch (base) {
        case 0x17: // string constant, kept in its BIFF8 form
            if (!need(3)) return false;
            copy = 3 + static_cast<std::size_t>(rgce[pos + 1]) * ((rgce[pos + 2] & 1) ? 2 : 1);
            break;
        case 0x19: { // attributes
            if (!need(4)) return false;
            const std::uint8_t options = rgce[pos + 1];
            std::size_t size = 4;
            if (options & 0x04) size += (static_cast<std::size_t>(BytesToUInt16(rgce, pos + 2)) + 1) * 2;
            if (!need(size)) return false;
            if (options & 0x0E) {
                pos += size;
                continue;
            }
            copy = size;
            break;
        }
        case 0x1C:
        case 0x1D:
            copy = 2;
            break;
        case 0x1E:
            copy = 3;
            break;
        case 0x1F:
            copy = 9;
            break;
        case 0x21: // function
            copy = 3;
            break;
        case 0x22: // function with a variable argument count
            copy = 4;
            break;
        case 0x23: { // name: its file position, then the BIFF5 reserved bytes
            if (!need(5)) return false;
            const std::int32_t name = PxlName(BytesToUInt16(rgce, pos + 1), targets);
            if (name == 0) return false;
            out.push_back(id);
            AppendUInt16(out, static_cast<std::uint16_t>(name));
            out.insert(out.end(), 12, 0);
            pos += 5;
            continue;
        }
        case 0x39: { // a name of this workbook reached through a sheet reference
            if (!need(7)) return false;
            const std::int32_t ref = BytesToUInt16(rgce, pos + 1);
            if (ref >= targets.References.GetExternRefCount() || !targets.References.IsLocalSheetRef(ref)) return false;
            const std::int32_t name = PxlName(BytesToUInt16(rgce, pos + 3), targets);
            if (name == 0) return false;
            out.push_back(id);
            AppendUInt16(out, 0xFFFF);
            out.insert(out.end(), 8, 0);
            AppendUInt16(out, static_cast<std::uint16_t>(name));
            out.insert(out.end(), 12, 0);
            pos += 7;
            continue;
        }
        case 0x24:
        case 0x2C:
            if (!need(5)) return false;
            out.push_back(id);
            if (!(base == 0x24 ? PutCell(out, BytesToUInt16(rgce, pos + 1), BytesToUInt16(rgce, pos + 3))
                               : PutRowOffset(out, BytesToUInt16(rgce, pos + 1), BytesToUInt16(rgce, pos + 3))))
                return false;
            pos += 5;
            continue;
        case 0x25:
        case 0x2D:
            if (!need(9)) return false;
            out.push_back(id);
            if (base == 0x25) {
                if (!PutArea(out, rgce.subspan(pos + 1, 8))) return false;
            } else {
                TBytes rows;
                if (!PutRowOffset(rows, BytesToUInt16(rgce, pos + 1), BytesToUInt16(rgce, pos + 5)) ||
                    !PutRowOffset(rows, BytesToUInt16(rgce, pos + 3), BytesToUInt16(rgce, pos + 7)))
                    return false;
                out.insert(out.end(), {rows[0], rows[1], rows[3], rows[4], rows[2], rows[5]});
            }
            pos += 9;
            continue;
        case 0x2A:
        case 0x2B: {
            const bool area = base == 0x2B;
            if (!need(area ? 9 : 5)) return false;
            out.push_back(id);
            out.insert(out.end(), area ? 6 : 3, 0);
            pos += area ? 9 : 5;
            continue;
        }
        case 0x26: // memory tokens: an area, an error or no memory (7 bytes) and their
        case 0x27: // function forms (3 bytes); the expression they enclose follows them
        case 0x28:
        case 0x29:
        case 0x2E:
        case 0x2F: {
            const std::size_t size = base <= 0x28 ? 7 : 3;
            if (!need(size)) return false;
            pos += size;
            continue;
        }
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D: {
            const bool area = base == 0x3B || base == 0x3D;
            const bool error = base >= 0x3C;
            if (!need(area ? 11 : 7)) return false;
            out.push_back(id);
            if (!PutSheetHeader(out, BytesToUInt16(rgce, pos + 1), targets)) return false;
            if (error)
                out.insert(out.end(), area ? 6 : 3, 0);
            else if (!(area ? PutArea(out, rgce.subspan(pos + 3, 8))
                            : PutCell(out, BytesToUInt16(rgce, pos + 3), BytesToUInt16(rgce, pos + 5))))
                return false;
            pos += area ? 11 : 7;
            continue;
        }
        default:
            // Operators, the parenthesis and the missing argument have no data.
            if (base >= 0x03 && base <= 0x16) {
                copy = 1;
                break;
            }
            return false;
        }
        if (!need(copy)) return false;
        out.insert(out.end(), rgce.begin() + static_cast<std::ptrdiff_t>(pos),
                   rgce.begin() + static_cast<std::ptrdiff_t>(pos + copy));
        pos += copy;
    }
    return true;
}

// The Pocket Excel tokens of a parsed formula, or false.
bool PxlTokens(IFormulaWorkbook* workbook, const TParsedTokenList& tokens, TFormulaType type,
               const TPxlTokenTargets& targets, TBytes& out) {
    TBytes data;
    std::int32_t size = 0;
    try {
        TFormulaConvertInternalToBiff8::Convert(workbook, tokens, static_cast<std::int32_t>(type), data, size);
    } catch (const std::exception&) {
        // No binary form, so no Pocket Excel form: the cell goes as its value, a name not at all, as
        // for any formula this format cannot hold.
        return false;
    }
    if (size < 0 || static_cast<std::size_t>(size) > data.size()) return false;
    return ToPxlTokens(std::span<const std::uint8_t>(data).first(static_cast<std::size_t>(size)), targets, out) &&
           out.size() <= 0xFFFF;
}

// What the records ask while they write themselves: which of the workbook's
// sheets, cell formats, fonts and number formats the file holds and at what
// index, its colours, and the Pocket Excel tokens of formulas. Only the cell
// formats that cells and rows use are written, each font and custom number
// format once, in the order first used.
class TFileSaveData : public TPxlSaveData {
public:
    TFileSaveData(TXlsFile& file, const TWorkbookGlobals& globals, IFormulaWorkbook* workbook,
                  std::vector<std::int32_t> pxlSheet)
        : FFile(file), FGlobals(globals), FWorkbook(workbook), FPxlSheet(std::move(pxlSheet)) {
        PlaceNames();
    }

    // Collects a cell format, with its font and number format, the first time it is used.
    void UseXF(std::int32_t xf) {
        if (FXFs.contains(xf)) return;
        FXFs.emplace(xf, static_cast<std::int32_t>(FXFOrder.size()));
        FXFOrder.push_back(xf);
        const TDvrFormat format = FGlobals.GetCellFormat(xf);
        const auto key = FontKey(format.Font);
        if (!FFontIndex.contains(key)) {
            FFontIndex.emplace(key, static_cast<std::int32_t>(FFontOrder.size()));
            FFontOrder.push_back(FontPosition(xf));
        }
        NumberFormatIndex(format.Format);
    }

    std::int32_t MapXF(std::int32_t xf) const override {
        const auto found = FXFs.find(xf);
        return found == FXFs.end() ? 0 : found->second;
    }
    bool CellFormulaTokens(const TParsedTokenList& tokens, TBytes& out) const override {
        return PxlTokens(FWorkbook, tokens, TFormulaType::Cell, Targets(), out);
    }
    bool NameFormulaTokens(std::int32_t tokenSize, const TBytes& formula, TBytes& out) const override {
        std::unique_ptr<TParsedTokenList> parsed;
        try {
            parsed = tokenSize == 0 ? std::make_unique<TParsedTokenList>()
                                    : TFormulaConvertBiff8ToInternal::ParseRelative(
                                          FWorkbook, &FFile.GetFunctionCache(), false, tokenSize, 0, formula);
        } catch (const std::exception&) {
            // As a name whose tokens this format cannot hold (the name stays in the workbook).
            return false;
        }
        return parsed && PxlTokens(FWorkbook, *parsed, TFormulaType::Name, Targets(), out);
    }
    std::int32_t MapSheet(std::int32_t sheet) const override {
        return sheet >= 0 && static_cast<std::size_t>(sheet) < FPxlSheet.size()
                   ? FPxlSheet[static_cast<std::size_t>(sheet)]
                   : -1;
    }
    const TWorkbookStyles& Styles() const override { return FGlobals; }
    const std::vector<std::int32_t>& CellXFs() const override { return FXFOrder; }
    const std::vector<std::int32_t>& FontPositions() const override { return FFontOrder; }
    const std::vector<std::u16string>& CustomFormats() const override { return FCustom; }
    std::int32_t FontIndex(const TDvrFont& font) const override {
        const auto found = FFontIndex.find(FontKey(font));
        return found == FFontIndex.end() ? 0 : found->second;
    }
    std::int32_t NumberFormatIndex(const std::u16string& text) const override {
        const std::int32_t builtIn = FNone.GetPxlFormatIndex(text);
        if (builtIn != 0 || text.empty()) return builtIn;
        const auto found = std::find(FCustom.begin(), FCustom.end(), text);
        if (found == FCustom.end()) return 0;
        return FirstCustomFormat + static_cast<std::int32_t>(found - FCustom.begin());
    }
    // The 0-based palette entry nearest the colour, 255 (bit 7) for automatic.
    std::uint8_t Color(const TExcelColor& color) const override { return TExcelColor::GetPaletteIndex(color, &FFile); }

private:
    TPxlTokenTargets Targets() const { return {FGlobals.References(), FPxlSheet, FPxlName}; }

    // Names are read back by their position among the names the file holds, so
    // a formula that uses a name must point at where it was written, and a name
    // that is not written leaves the formulas that use it without a form. Which
    // names are written depends on their formulas in turn: names are taken off
    // until every one left has a form.
    void PlaceNames() {
        const TNameRecordList& names = FGlobals.Names();
        std::vector<bool> written(static_cast<std::size_t>(names.GetCount()));
        for (std::int32_t i = 0; i < names.GetCount(); ++i) {
            const TNameRecord& name = *names.GetItem(i);
            written[static_cast<std::size_t>(i)] = !name.IsFunction() && !name.GetName().empty() &&
                                                   name.GetName().size() <= 255 &&
                                                   (name.GetScope() < 0 || MapSheet(name.GetScope()) >= 0);
        }
        for (bool changed = true; changed;) {
            FPxlName.assign(written.size(), 0);
            std::int32_t position = 0;
            for (std::size_t i = 0; i < written.size(); ++i)
                if (written[i]) FPxlName[i] = ++position;
            changed = false;
            for (std::int32_t i = 0; i < names.GetCount(); ++i) {
                if (!written[static_cast<std::size_t>(i)]) continue;
                const TNameRecord& name = *names.GetItem(i);
                TBytes tokens;
                if (NameFormulaTokens(name.GetTokenSize(), name.GetFormulaBytes(), tokens)) continue;
                written[static_cast<std::size_t>(i)] = false;
                changed = true;
            }
        }
    }

    using TFontKey = std::tuple<std::u16string, std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
    TFontKey FontKey(const TDvrFont& font) const {
        return std::make_tuple(font.Name, font.Size20, static_cast<std::int32_t>(font.Style),
                               static_cast<std::int32_t>(font.Underline), static_cast<std::int32_t>(Color(font.Color)));
    }
    // The font list position a cell format shows; a format the list lacks shows the first.
    std::int32_t FontPosition(std::int32_t xf) const {
        const TXFRecordList& xfs = FGlobals.GetCellXF();
        if (xfs.Count() == 0) return 0;
        return xfs.GetItem(xf >= 0 && xf < xfs.Count() ? xf : 0)->GetFontPosition(FGlobals.GetFonts());
    }
    void NumberFormatIndex(const std::u16string& text) {
        if (FNone.GetPxlFormatIndex(text) != 0 || text.empty()) return;
        if (std::find(FCustom.begin(), FCustom.end(), text) != FCustom.end()) return;
        if (FirstCustomFormat + static_cast<std::int32_t>(FCustom.size()) > LastCustomFormat)
            Raise(TEngineError::TooManyNumberFormats);
        FCustom.push_back(text);
    }

    TXlsFile& FFile;
    const TWorkbookGlobals& FGlobals;
    IFormulaWorkbook* FWorkbook;
    const std::vector<std::int32_t> FPxlSheet;
    std::vector<std::int32_t> FPxlName;
    const TFormatRecordList FNone;
    std::map<std::int32_t, std::int32_t> FXFs;
    std::vector<std::int32_t> FXFOrder;
    std::map<TFontKey, std::int32_t> FFontIndex;
    std::vector<std::int32_t> FFontOrder;
    std::vector<std::u16string> FCustom;
};

} // namespace

void TXlsFile::TImpl::SavePxl(TStream& stream) {
    TWorkbookGlobals& globals = FWorkbook->Globals();
    // Worksheets only: the others have no Pocket Excel form. The file's sheets by the workbook's sheet index.
    std::vector<std::int32_t> pxlSheet(static_cast<std::size_t>(File.GetSheetCount()), -1);
    std::vector<TSheet*> sheets;
    for (std::int32_t s = 0; s < File.GetSheetCount(); ++s) {
        TSheet& sheet = FWorkbook->Sheets().GetItem(s);
        if (sheet.GetSheetType() != TSheetType::Worksheet) continue;
        pxlSheet[static_cast<std::size_t>(s)] = static_cast<std::int32_t>(sheets.size());
        sheets.push_back(&sheet);
    }
    if (sheets.empty()) Raise(TEngineError::SectionNotLoaded);
    // A workbook read from xlsx or made here lacks the frames and windows of the binary form.
    globals.EnsureRequiredRecords(true);
    for (TSheet* sheet : sheets)
        sheet->EnsureRequiredRecords();

    // The cell formats first: every cell's and row's, the default's first of all.
    TFileSaveData saveData(File, globals, FFormulaWorkbook.get(), std::move(pxlSheet));
    saveData.UseXF(0);
    for (const TSheet* sheet : sheets) {
        const TCellList& cells = sheet->Cells();
        const std::int32_t rows = std::min(cells.GetCount(), PxlMaxRow + 1);
        for (std::int32_t row = 0; row < rows; ++row) {
            const TCellAndRowRecordList* list = cells.GetRowList(row);
            if (!list) continue;
            if (const TRowRecord* record = list->GetRowRecord()) saveData.UseXF(record->GetXF());
            for (std::int32_t i = 0; i < list->Count(); ++i)
                if (list->GetCell(i).GetCol() <= PxlMaxCol) saveData.UseXF(list->GetCell(i).GetXF());
        }
    }

    TPxlStream out(stream);
    globals.SaveToPxl(out, saveData);
    for (TSheet* sheet : sheets)
        sheet->SaveToPxl(out, saveData);
}

} // namespace sorvelin::engine

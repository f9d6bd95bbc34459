// Saving a workbook as a Pocket Excel file (always the version-2 layout):
// the workbook's fonts, number formats and the cell formats its cells use,
// then each worksheet's sizes, rows, cells, window and selection. Pocket
// Excel holds 16384 rows and 256 columns; what lies beyond is not written.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "engine/api/XlsFile.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/References.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t PxlRows = 16384;
constexpr std::int32_t PxlCols = 256;
constexpr std::int32_t FileVersion = 271;
constexpr std::int32_t FirstCustomFormat = 233;
constexpr std::int32_t LastCustomFormat = 382;
constexpr std::int32_t DefaultColumnWidth = 2304;

// The fonts and number formats of the cell formats written, each once, in the order first used.
class TPxlStyles {
public:
    explicit TPxlStyles(TXlsFile& file) : FFile(file) {}

    std::int32_t XFIndex(std::int32_t xf) {
        const auto found = FXFs.find(xf);
        if (found != FXFs.end()) return found->second;
        const std::int32_t index = static_cast<std::int32_t>(FFormats.size());
        FXFs.emplace(xf, index);
        const TDvrFormat format = FFile.GetCellFormat(xf);
        FFormats.push_back(format);
        FontIndex(format.Font);
        NumberFormatIndex(format.Format);
        return index;
    }

    // The Pocket Excel colour byte: the 0-based palette entry nearest the colour, 255 (bit 7) for automatic.
    std::uint8_t Color(const TExcelColor& color) { return TExcelColor::GetPaletteIndex(color, &FFile); }

    std::int32_t FontIndex(const TDvrFont& font) {
        const auto key = std::make_tuple(font.Name, font.Size20, font.Style, static_cast<std::int32_t>(font.Underline),
                                         static_cast<std::int32_t>(Color(font.Color)));
        const auto found = FFontIndex.find(key);
        if (found != FFontIndex.end()) return found->second;
        const std::int32_t index = static_cast<std::int32_t>(FFonts.size());
        FFontIndex.emplace(key, index);
        FFonts.push_back(font);
        return index;
    }

    std::int32_t NumberFormatIndex(const std::u16string& text) {
        const std::int32_t builtIn = FNone.GetPxlFormatIndex(text);
        if (builtIn != 0 || text.empty()) return builtIn;
        const auto found = std::find(FCustom.begin(), FCustom.end(), text);
        const std::int32_t position = static_cast<std::int32_t>(found - FCustom.begin());
        if (found == FCustom.end()) FCustom.push_back(text);
        if (FirstCustomFormat + position > LastCustomFormat) RaiseAdapterError(82);
        return FirstCustomFormat + position;
    }

    const std::vector<TDvrFont>& Fonts() const { return FFonts; }
    const std::vector<std::u16string>& Custom() const { return FCustom; }
    // The file's index of a cell format collected before; 0 for one that was not.
    std::int32_t KnownXFIndex(std::int32_t xf) const {
        const auto found = FXFs.find(xf);
        return found == FXFs.end() ? 0 : found->second;
    }
    const std::vector<TDvrFormat>& Formats() const { return FFormats; }

private:
    TXlsFile& FFile;
    const TFormatRecordList FNone;
    std::map<std::int32_t, std::int32_t> FXFs;
    std::vector<TDvrFormat> FFormats;
    std::map<std::tuple<std::u16string, std::int32_t, std::int32_t, std::int32_t, std::int32_t>, std::int32_t>
        FFontIndex;
    std::vector<TDvrFont> FFonts;
    std::vector<std::u16string> FCustom;
};

std::int32_t Word(std::span<const std::uint8_t> data, std::size_t at) {
    return data[at] | (data[at + 1] << 8);
}

void PutWord(TBytes& out, std::int32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A BIFF5 cell: the row with the relative flags in bits 15 (row) and 14 (column), an 8-bit column.
bool PutCell(TBytes& out, std::int32_t row, std::int32_t colWord) {
    const std::int32_t col = colWord & 0x3FFF;
    if (row > 0x3FFF || col > 0xFF) return false;
    PutWord(out, row | (colWord & 0xC000));
    out.push_back(static_cast<std::uint8_t>(col));
    return true;
}

bool PutArea(TBytes& out, std::span<const std::uint8_t> at) {
    const std::int32_t r1 = Word(at, 0), r2 = Word(at, 2), c1 = Word(at, 4), c2 = Word(at, 6);
    if (r1 > 0x3FFF || r2 > 0x3FFF || (c1 & 0x3FFF) > 0xFF || (c2 & 0x3FFF) > 0xFF) return false;
    PutWord(out, r1 | (c1 & 0xC000));
    PutWord(out, r2 | (c2 & 0xC000));
    out.push_back(static_cast<std::uint8_t>(c1));
    out.push_back(static_cast<std::uint8_t>(c2));
    return true;
}

// The Pocket Excel (BIFF5) form of BIFF8 tokens: false when a token has none
// (names, arrays, jumps, other workbooks, rows or columns past the format's).
bool ToPxlTokens(std::span<const std::uint8_t> rgce, const TReferences& references,
                 const std::vector<std::int32_t>& pxlSheet, TBytes& out) {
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
        case 0x19: // attributes: jumps count bytes of tokens whose size changes here
            if (!need(4) || (rgce[pos + 1] & 0x0E)) return false;
            copy = 4;
            break;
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
        case 0x24:
            if (!need(5)) return false;
            out.push_back(id);
            if (!PutCell(out, Word(rgce, pos + 1), Word(rgce, pos + 3))) return false;
            pos += 5;
            continue;
        case 0x25:
            if (!need(9)) return false;
            out.push_back(id);
            if (!PutArea(out, rgce.subspan(pos + 1, 8))) return false;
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
        case 0x3A:
        case 0x3B: {
            const bool area = base == 0x3B;
            if (!need(area ? 11 : 7)) return false;
            const std::int32_t ref = Word(rgce, pos + 1);
            if (ref >= references.GetExternRefCount() || !references.IsLocalSheetRef(ref)) return false;
            std::int32_t first = 0, last = 0;
            references.GetLocalSheetRange(ref, first, last);
            if (first < 0 || last < first || static_cast<std::size_t>(last) >= pxlSheet.size() ||
                pxlSheet[static_cast<std::size_t>(first)] < 0 || pxlSheet[static_cast<std::size_t>(last)] < 0)
                return false;
            out.push_back(id);
            PutWord(out, 0xFFFF);
            out.insert(out.end(), 8, 0);
            PutWord(out, pxlSheet[static_cast<std::size_t>(first)]);
            PutWord(out, pxlSheet[static_cast<std::size_t>(last)]);
            const bool ok =
                area ? PutArea(out, rgce.subspan(pos + 3, 8)) : PutCell(out, Word(rgce, pos + 3), Word(rgce, pos + 5));
            if (!ok) return false;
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
               const TReferences& references, const std::vector<std::int32_t>& pxlSheet, TBytes& out) {
    TBytes data;
    std::int32_t size = 0;
    try {
        TFormulaConvertInternalToBiff8::Convert(workbook, tokens, static_cast<std::int32_t>(type), data, size);
    } catch (const std::exception&) {
        return false;
    }
    if (size < 0 || static_cast<std::size_t>(size) > data.size()) return false;
    return ToPxlTokens(std::span<const std::uint8_t>(data).first(static_cast<std::size_t>(size)), references, pxlSheet,
                       out) &&
           out.size() <= 0xFFFF;
}

void WriteBof(TPxlStream& out, std::int32_t type) {
    out.WriteByte(9);
    out.WriteWord(FileVersion);
    out.WriteWord(type);
}

void WriteFont(TPxlStream& out, TPxlStyles& styles, const TDvrFont& font) {
    out.WriteByte(49);
    out.WriteWord(font.Size20);
    out.WriteWord((font.Style & TDvrFontStyle::Italic) ? 0x02 : 0);
    out.WriteByte(styles.Color(font.Color));
    out.WriteByte(0);
    out.WriteWord((font.Style & TDvrFontStyle::Bold) ? 700 : 400);
    out.WriteWord(0);
    out.WriteByte(font.Underline == TDvrUnderline::None ? 0 : 1);
    out.WriteByte(font.Family);
    out.WriteByte(font.CharSet);
    out.WriteByte(0);
    const std::u16string name = font.Name.substr(0, 255);
    out.WriteByte(static_cast<std::uint8_t>(name.size()));
    out.WriteChars(name);
}

void WriteXF(TPxlStream& out, TPxlStyles& styles, const TDvrFormat& format) {
    std::uint8_t body[22] = {};
    const std::int32_t font = styles.FontIndex(format.Font);
    const std::int32_t number = styles.NumberFormatIndex(format.Format);
    body[0] = static_cast<std::uint8_t>(font);
    body[1] = static_cast<std::uint8_t>(font >> 8);
    body[2] = static_cast<std::uint8_t>(number);
    body[3] = static_cast<std::uint8_t>(number >> 8);
    std::fill(body + 4, body + 8, 0xFF);
    body[8] = static_cast<std::uint8_t>((format.Locked ? 2 : 0) | (format.Hidden ? 4 : 0));
    const std::int32_t horizontal = std::min(static_cast<std::int32_t>(format.HAlignment), 7);
    const std::int32_t vertical = std::min(static_cast<std::int32_t>(format.VAlignment), 3) + 1;
    body[10] = static_cast<std::uint8_t>(horizontal | (format.WrapText ? 0x08 : 0) | (vertical << 4));
    // Pocket Excel draws every border as a thin line of its colour, and fills only solidly.
    const TDvrOneBorder* sides[4] = {&format.Borders.Top, &format.Borders.Left, &format.Borders.Bottom,
                                     &format.Borders.Right};
    for (std::size_t side = 0; side < 4; ++side) {
        const bool line = sides[side]->Style != 0;
        if (line) body[11] |= static_cast<std::uint8_t>(1 << side);
        body[16 + side] = line ? styles.Color(sides[side]->Color) : 0xFF;
    }
    body[12] = 0xFF;
    const TDvrPatternStyle pattern = format.FillPattern.Pattern;
    const bool filled = pattern != TDvrPatternStyle::None && static_cast<std::int32_t>(pattern) != 0;
    body[14] = filled ? styles.Color(format.FillPattern.FgColor) : 255;
    out.WriteByte(224);
    out.WriteBytes(body);
}

// What the records ask while they write themselves: the file's cell format of
// each of the workbook's, and the Pocket Excel tokens of cell formulas.
class TFileSaveData : public TPxlSaveData {
public:
    TFileSaveData(TPxlStyles& styles, IFormulaWorkbook* workbook, const TReferences& references,
                  const std::vector<std::int32_t>& pxlSheet)
        : FStyles(styles), FWorkbook(workbook), FReferences(references), FPxlSheet(pxlSheet) {}

    std::int32_t MapXF(std::int32_t xf) const override { return FStyles.KnownXFIndex(xf); }
    bool CellFormulaTokens(const TParsedTokenList& tokens, TBytes& out) const override {
        return PxlTokens(FWorkbook, tokens, TFormulaType::Cell, FReferences, FPxlSheet, out);
    }

private:
    TPxlStyles& FStyles;
    IFormulaWorkbook* FWorkbook;
    const TReferences& FReferences;
    const std::vector<std::int32_t>& FPxlSheet;
};

} // namespace

void TXlsFile::SavePxl(TStream& stream) {
    const std::int32_t active = FActiveSheetIndex;
    struct TRestoreActive {
        TXlsFile& File;
        std::int32_t Sheet;
        ~TRestoreActive() {
            if (Sheet >= 1 && Sheet <= File.GetSheetCount()) File.SetActiveSheetIndex(Sheet);
        }
    } restore{*this, active};

    // Worksheets only: the others have no Pocket Excel form.
    std::vector<std::int32_t> sheets;
    for (std::int32_t s = 1; s <= GetSheetCount(); ++s)
        if (FWorkbook->Sheets().GetItem(s - 1).GetSheetType() == TSheetType::Worksheet) sheets.push_back(s);
    if (sheets.empty()) RaiseAdapterError(29);

    // Sheets of the file by the workbook's sheet index; -1 for those not written.
    std::vector<std::int32_t> pxlSheet(static_cast<std::size_t>(GetSheetCount()), -1);
    for (std::size_t i = 0; i < sheets.size(); ++i)
        pxlSheet[static_cast<std::size_t>(sheets[i] - 1)] = static_cast<std::int32_t>(i);
    const TReferences& references = FWorkbook->Globals().References();

    // The cell formats first: every cell's and row's, the default's first of all.
    TPxlStyles styles(*this);
    styles.XFIndex(0);
    for (std::int32_t s : sheets) {
        const TCellList& cells = FWorkbook->Sheets().GetItem(s - 1).Cells();
        const std::int32_t rows = std::min(cells.GetCount(), PxlRows);
        for (std::int32_t row = 0; row < rows; ++row) {
            const TCellAndRowRecordList* list = cells.GetRowList(row);
            if (!list) continue;
            if (const TRowRecord* record = list->GetRowRecord()) styles.XFIndex(record->GetXF());
            for (std::int32_t i = 0; i < list->Count(); ++i)
                if (list->GetCell(i).GetCol() < PxlCols) styles.XFIndex(list->GetCell(i).GetXF());
        }
    }
    const TFileSaveData saveData(styles, GetFormulaWorkbook(), references, pxlSheet);

    TPxlStream out(stream);
    WriteBof(out, 5);
    out.WriteByte(61);
    out.WriteWord(0);
    const auto activeAt = std::find(sheets.begin(), sheets.end(), active);
    out.WriteWord(activeAt == sheets.end() ? 0 : static_cast<std::int32_t>(activeAt - sheets.begin()));
    for (const TDvrFont& font : styles.Fonts())
        WriteFont(out, styles, font);
    for (const std::u16string& text : styles.Custom()) {
        out.WriteByte(30);
        out.WriteWideString8(text);
    }
    for (const TDvrFormat& format : styles.Formats())
        WriteXF(out, styles, format);
    for (std::int32_t s : sheets) {
        out.WriteByte(133);
        out.WriteByte(0);
        out.WriteWideString8(GetSheetName(s));
    }
    // Names whose formula has a Pocket Excel form.
    for (std::int32_t n = 1; n <= GetNamedRangeCount(); ++n) {
        const TXlsNamedRange name = GetNamedRange(n);
        std::u16string function;
        bool notFound = false;
        const std::unique_ptr<TParsedTokenList> parsed = GetNamedRangeTokens(n, function, notFound);
        TBytes tokens;
        if (!parsed || name.Name.empty() || name.Name.size() > 255 ||
            !PxlTokens(GetFormulaWorkbook(), *parsed, TFormulaType::Name, references, pxlSheet, tokens))
            continue;
        std::int32_t scope = 0xFFFF;
        if (name.NameSheetIndex > 0) {
            if (static_cast<std::size_t>(name.NameSheetIndex) > pxlSheet.size() ||
                pxlSheet[static_cast<std::size_t>(name.NameSheetIndex - 1)] < 0)
                continue;
            scope = pxlSheet[static_cast<std::size_t>(name.NameSheetIndex - 1)] + 1;
        }
        out.WriteByte(24);
        out.WriteWord((name.OptionFlags & 0x01) ? 1 : 0);
        out.WriteByte(static_cast<std::uint8_t>(name.Name.size()));
        out.WriteWord(static_cast<std::int32_t>(tokens.size()));
        out.WriteWord(scope);
        out.WriteChars(name.Name);
        out.WriteBytes(tokens);
    }
    out.WriteByte(10);

    for (std::int32_t s : sheets) {
        SetActiveSheetIndex(s);
        WriteBof(out, 16);
        const std::int32_t defaultHeight = GetDefaultRowHeight();
        out.WriteByte(37);
        out.WriteWord(0);
        out.WriteWord(defaultHeight);
        out.WriteByte(85);
        out.WriteWord(0);
        out.WriteWord(std::min(GetDefaultColWidth() / 256, 255) << 8);
        out.WriteWord(0);
        // Columns 0..255 as runs of equal width and visibility.
        for (std::int32_t first = 0; first < PxlCols;) {
            const std::int32_t width = GetColWidth(first + 1);
            const bool hidden = GetColHidden(first + 1);
            std::int32_t last = first;
            while (last + 1 < PxlCols && GetColWidth(last + 2) == width && GetColHidden(last + 2) == hidden)
                ++last;
            out.WriteByte(125);
            out.WriteWord(first);
            out.WriteWord(last);
            out.WriteWord(width > 0 ? width : DefaultColumnWidth);
            out.WriteWord(0);
            out.WriteByte(hidden ? 1 : 0);
            first = last + 1;
        }
        // Rows in blocks of 32: the blocks' rows, then their cells.
        const TCellList& cells = FWorkbook->Sheets().GetItem(s - 1).Cells();
        const std::int32_t rows = std::min(cells.GetCount(), PxlRows);
        for (std::int32_t block = 0; block < rows; block += 32) {
            const std::int32_t end = std::min(block + 32, rows);
            for (std::int32_t row = block; row < end; ++row)
                if (const TRowRecord* record = cells.GetRowRecord(row)) record->SaveToPxlAt(out, row, saveData);
            for (std::int32_t row = block; row < end; ++row)
                if (const TCellAndRowRecordList* list = cells.GetRowList(row)) list->SaveToPxl(out, row, saveData);
        }
        out.WriteByte(62);
        out.WriteWord(0);
        out.WriteByte(0);
        out.WriteByte(0);
        out.WriteByte(0);
        // The first selected range, when Pocket Excel can hold it.
        const std::vector<TXlsCellRange> selection = GetSelection();
        if (!selection.empty()) {
            const TXlsCellRange& range = selection.front();
            if (range.Top >= 1 && range.Top <= PxlRows && range.Left >= 1 && range.Left <= PxlCols) {
                const bool fits = range.Bottom <= PxlRows && range.Right <= PxlCols;
                out.WriteByte(29);
                out.WriteWord(range.Top - 1);
                out.WriteByte(static_cast<std::uint8_t>(range.Left - 1));
                out.WriteWord((fits ? range.Bottom : range.Top) - 1);
                out.WriteByte(static_cast<std::uint8_t>((fits ? range.Right : range.Left) - 1));
                out.WriteWord(range.Top - 1);
                out.WriteByte(static_cast<std::uint8_t>(range.Left - 1));
            }
        }
        out.WriteByte(10);
    }
}

} // namespace sorvelin::engine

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
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xls/PxlStream.h"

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

    std::int32_t FontIndex(const TDvrFont& font) {
        const auto key = std::make_tuple(font.Name, font.Size20, font.Style, static_cast<std::int32_t>(font.Underline));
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
    const std::vector<TDvrFormat>& Formats() const { return FFormats; }

private:
    TXlsFile& FFile;
    const TFormatRecordList FNone;
    std::map<std::int32_t, std::int32_t> FXFs;
    std::vector<TDvrFormat> FFormats;
    std::map<std::tuple<std::u16string, std::int32_t, std::int32_t, std::int32_t>, std::int32_t> FFontIndex;
    std::vector<TDvrFont> FFonts;
    std::vector<std::u16string> FCustom;
};

void WriteBof(TPxlStream& out, std::int32_t type) {
    out.WriteByte(9);
    out.WriteWord(FileVersion);
    out.WriteWord(type);
}

void WriteFont(TPxlStream& out, const TDvrFont& font) {
    out.WriteByte(49);
    out.WriteWord(font.Size20);
    out.WriteWord((font.Style & TDvrFontStyle::Italic) ? 0x02 : 0);
    // Pocket Excel colour: automatic.
    out.WriteByte(0xFF);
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
    body[12] = 0xFF;
    body[14] = 255; // no fill
    std::fill(body + 16, body + 20, 0xFF);
    out.WriteByte(224);
    out.WriteBytes(body);
}

void WriteCell(TPxlStream& out, std::int32_t row, std::int32_t col, std::int32_t xf, const TCellValue& stored) {
    // A formula goes as the value it holds.
    TCellValue value = stored;
    if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.AsFormula().Result);
    const auto head = [&](std::uint8_t type) {
        out.WriteByte(type);
        out.WriteWord(row);
        out.WriteByte(static_cast<std::uint8_t>(col));
        out.WriteWord(xf);
    };
    if (value.IsNumber() || value.IsDateTime()) {
        head(3);
        const double number = value.IsNumber() ? value.AsNumber() : value.AsDateTime();
        std::uint8_t raw[8];
        std::memcpy(raw, &number, 8);
        out.WriteBytes(raw);
    } else if (value.IsString()) {
        head(4);
        out.WriteWideString16(std::u16string_view(value.StringValueText()).substr(0, 255));
    } else if (value.IsBoolean() || value.IsError()) {
        head(5);
        out.WriteByte(static_cast<std::uint8_t>(value.IsBoolean() ? (value.AsBoolean() ? 1 : 0) : value.AsError()));
        out.WriteByte(value.IsError() ? 1 : 0);
    } else if (!stored.IsFormula()) {
        head(1);
    }
}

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

    // The cell formats first: every cell's, the default's first of all.
    TPxlStyles styles(*this);
    styles.XFIndex(0);
    for (std::int32_t s : sheets) {
        const std::int32_t rows = std::min(GetRowCountOnSheet(s), PxlRows);
        for (std::int32_t row = 1; row <= rows; ++row)
            for (std::int32_t i = 1; i <= ColCountInRowOnSheet(s, row); ++i) {
                std::int32_t xf = 0;
                (void)GetCellValueIndexedOnSheet(s, row, i, xf);
                styles.XFIndex(xf);
            }
    }

    TPxlStream out(stream);
    WriteBof(out, 5);
    out.WriteByte(61);
    out.WriteWord(0);
    const auto activeAt = std::find(sheets.begin(), sheets.end(), active);
    out.WriteWord(activeAt == sheets.end() ? 0 : static_cast<std::int32_t>(activeAt - sheets.begin()));
    for (const TDvrFont& font : styles.Fonts())
        WriteFont(out, font);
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
        const std::int32_t rows = std::min(GetRowCountOnSheet(s), PxlRows);
        for (std::int32_t block = 1; block <= rows; block += 32) {
            const std::int32_t end = std::min(block + 31, rows);
            for (std::int32_t row = block; row <= end; ++row) {
                const std::int32_t height = GetRowHeight(row);
                const bool hidden = GetRowHidden(row);
                if (ColCountInRow(row) == 0 && height == defaultHeight && !hidden) continue;
                out.WriteByte(8);
                out.WriteWord(row - 1);
                out.WriteWord(std::min(height, 8192));
                out.WriteWord(hidden ? 1 : 0);
                out.WriteWord(0);
            }
            for (std::int32_t row = block; row <= end; ++row)
                for (std::int32_t i = 1; i <= ColCountInRow(row); ++i) {
                    const std::int32_t col = ColFromIndex(row, i);
                    if (col > PxlCols) break;
                    std::int32_t xf = 0;
                    const TCellValue value = GetCellValueIndexed(row, i, xf);
                    WriteCell(out, row - 1, col - 1, styles.XFIndex(xf), value);
                }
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

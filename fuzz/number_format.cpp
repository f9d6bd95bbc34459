// Random format strings and values through the number formatter: it must never
// crash, hang or throw, whatever the format says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/formats/FormatWorkbook.h"
#include "engine/formats/NumberFormat.h"
#include "engine/foundation/CellValue.h"

using namespace sorvelin::engine;

namespace {

class TFuzzWorkbook : public IFormatWorkbook {
public:
    bool HideZeros = false;
    bool Dates1904 = false;
    bool GetHideZeroValues() const override { return HideZeros; }
    bool GetDates1904() const override { return Dates1904; }
    TUIColor GetColorPalette(std::int32_t index) const override { return TUIColor(static_cast<std::uint32_t>(index)); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    // Byte 0: options; bytes 1..8: the value; the rest: the format as UTF-16 code units.
    const std::uint8_t options = data[0];
    double x = 0;
    std::memcpy(&x, data + 1, sizeof x);
    std::u16string format;
    for (std::size_t i = 9; i + 1 < size; i += 2)
        format.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    if (options & 0x40) {
        // Mostly ASCII formats reach more of the grammar.
        for (char16_t& c : format)
            c &= 0x7F;
    }

    TFuzzWorkbook book;
    book.Dates1904 = (options & 1) != 0;
    book.HideZeros = (options & 2) != 0;
    const IFormatWorkbook* workbook = (options & 4) ? &book : nullptr;

    TCellValue value;
    switch ((options >> 3) & 3) {
    case 0:
        value = TCellValue(x);
        break;
    case 1:
        value = TCellValue::CreateDateTime(x);
        break;
    case 2:
        value = TCellValue(std::u16string(format.substr(0, format.size() / 2)));
        break;
    default: {
        // Small fractions: the common case of sheets.
        std::int32_t n = 0;
        std::memcpy(&n, data + 1, sizeof n);
        value = TCellValue(static_cast<double>(n) / 64);
        break;
    }
    }
    TUIColor color;
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    const TRichString text =
        TDvrNumberFormat::FormatValueAdaptative(value, format, color, workbook, hasDate, hasTime, adapt);
    // Positions must lie inside the text they describe.
    const auto length = static_cast<std::int32_t>(text.Value().size());
    if (adapt.FillPos >= length) __builtin_trap();
    for (const auto& e : adapt.Spacing) {
        if (e.Pos < 0 || e.Pos >= length) __builtin_trap();
    }
    TDvrNumberFormat::FormatHasDateOrTime(format);
    return 0;
}

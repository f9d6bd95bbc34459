// An Excel 5/95 workbook opened through the workbook object, as the program's
// import opens it. The input is the "Book" stream (it is put into a compound
// file), or a whole compound file. What opens is read as the bridge reads it
// and saved as a BIFF8 workbook, which must open again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"
#include "fuzz/virtual_read.h"
#include "tests/support/BiffStreamSupport.h"

using namespace sorvelin::engine;

namespace {

std::vector<std::uint8_t> BookFile(const std::vector<std::uint8_t>& book) {
    std::vector<std::uint8_t> file = sorvelin::testing::biff::CompoundFileWith(book);
    // The stream renamed in its directory entry: "Workbook" becomes "Book".
    const std::u16string from = u"Workbook";
    const auto* name = reinterpret_cast<const std::uint8_t*>(from.data());
    const auto at = std::find_end(file.begin(), file.end(), name, name + from.size() * 2);
    if (at != file.end()) {
        const std::u16string to = u"Book";
        std::fill(at, at + 64, 0);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(to.data()), to.size() * 2, at);
        at[64] = static_cast<std::uint8_t>((to.size() + 1) * 2);
        at[65] = 0;
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool culture = [] {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
        return true;
    }();
    (void)culture;
    if (size > 200000) return 0;
    std::vector<std::uint8_t> input(data, data + size);
    const bool compound = size >= 8 && data[0] == 0xD0 && data[1] == 0xCF;
    if (!compound) input = BookFile(input);
    TMemoryStream stream(input);
    FuzzVirtualRead(stream, size % 7 + 1);
    TXlsFile file;
    file.RecoveryMode = true;
    try {
        file.OpenStreamDefault(stream);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream saved;
    try {
        for (std::int32_t sheet = 1; sheet <= std::min(file.GetSheetCount(), 4); ++sheet) {
            file.SetActiveSheetIndex(sheet);
            for (std::int32_t row = 1; row <= 16; ++row)
                for (std::int32_t col = 1; col <= 8; ++col)
                    (void)file.GetFormattedCellText(row, col);
        }
        file.SaveStream(saved, TFileFormats::Xls, u',', TEncoding::Default());
    } catch (const Exception&) {
        return 0; // what the BIFF8 format cannot hold
    }
    saved.SetPosition(0);
    TXlsFile again;
    again.RecoveryMode = true;
    again.OpenStreamDefault(saved);
    if (again.GetSheetCount() != file.GetSheetCount()) __builtin_trap();
    return 0;
}

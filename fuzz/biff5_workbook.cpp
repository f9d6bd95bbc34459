// An Excel 5/95 workbook opened through the workbook object, as the program's
// import opens it. The input is the "Book" stream (it is put into a compound
// file), or a whole compound file. What opens is read as the bridge reads it
// and saved as a BIFF8 workbook, which must open again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"
#include "engine/model/GraphicsFactory.h"
#include "engine/xls/Ole2File.h"
#include "tests/engine/xls/BiffStreamSupport.h"

using namespace sorvelin::engine;

namespace {

std::vector<std::uint8_t> BookFile(const std::vector<std::uint8_t>& book) {
    TMemoryStream source(sorvelin::testing::biff::EmptyCompoundFile());
    auto file = TOle2File::Create(source);
    TMemoryStream output;
    file->PrepareForWrite(output, u"Book");
    if (!book.empty()) file->WriteRaw(book, static_cast<std::int32_t>(book.size()));
    file->FinishWrite();
    return output.Data();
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

// Opening password-encrypted workbook bytes through the workbook object with
// the fixed password "abc", then reading the first cells of every sheet as the
// bridge does. Any input either opens or raises an engine error; a file that
// opens saves again, encrypted with the password it opened with.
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
#include "engine/xls/Protection.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool culture = [] {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
        return true;
    }();
    (void)culture;
    if (size > 400000) return 0;
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TXlsFile file;
    file.Protection().OpenPassword = u"abc";
    try {
        file.OpenStreamDefault(stream);
        for (std::int32_t sheet = 1; sheet <= std::min(file.GetSheetCount(), 4); ++sheet) {
            file.SetActiveSheetIndex(sheet);
            for (std::int32_t row = 1; row <= 16; ++row)
                for (std::int32_t col = 1; col <= 8; ++col)
                    (void)file.GetFormattedCellText(row, col);
        }
        TMemoryStream saved;
        file.SaveStream(saved, TFileFormats::Automatic, u'\t', TEncoding::UTF8());
    } catch (const Exception&) {
    }
    return 0;
}

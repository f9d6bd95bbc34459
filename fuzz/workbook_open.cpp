// Opening any bytes through the workbook object with automatic detection,
// strictly and in recovery mode (as the program's import opens), then reading
// what the bridge reads: the displayed text of the active sheet's first cells;
// then the counts of each sheet's kept objects, its paper and print fit, the
// palette in use, and the kept custom XML parts. Any input either opens or
// raises an engine error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/CustomXmlPart.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/XmlMap.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool culture = [] {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
        return true;
    }();
    (void)culture;
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    for (const bool recovering : {false, true}) {
        try {
            stream.SetPosition(0);
            TXlsFile file;
            file.RecoveryMode = recovering;
            file.OpenStreamDefault(stream);
            for (std::int32_t sheet = 1; sheet <= std::min(file.GetSheetCount(), 4); ++sheet) {
                file.SetActiveSheetIndex(sheet);
                for (std::int32_t row = 1; row <= 16; ++row)
                    for (std::int32_t col = 1; col <= 8; ++col)
                        (void)file.GetFormattedCellText(row, col);
                (void)file.GetFrozenPanes();
                (void)file.GetSheetZoom();
                (void)file.GetObjectCount();
                (void)file.GetImageCount();
                (void)file.GetHyperLinkCount();
                (void)file.GetConditionalFormatCount();
                (void)file.GetPrintPaperDimensions();
                (void)file.CalcPrintFitArea(TXlsCellRange::Create(1, 1, 64, 32), 100, 100);
            }
            (void)file.GetUsedPaletteColors();
            (void)file.GetDocumentPropertyIds(false);
            // The kept custom XML parts are read when asked for.
            for (std::int32_t part = 1; part <= std::min(file.GetCustomXmlCount(), 4); ++part)
                (void)file.GetCustomXmlPart(part);
            (void)file.GetXmlMap();
            (void)file.HasWebExtensions();
        } catch (const Exception&) {
        }
    }
    return 0;
}

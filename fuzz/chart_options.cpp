// The chart view over any bytes opened as a workbook: every chart of every sheet
// (chart sheets and charts of drawing objects) reads its groups, series with
// values and options, axes, legend, labels, 3-D view and the shapes on it; then a series is added
// and deleted and the legend removed, and the workbook saves. Any input either
// completes or raises an engine error. Seeds are xls files with charts, so most
// mutations land in their chart records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/api/inside/XlsChart.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"

using namespace sorvelin::engine;

namespace {

void Exercise(IExcelChart chart) {
    if (!chart) return;
    (void)chart->GetChartOptions();
    (void)chart->Get3DOptions();
    (void)chart->GetChartAxis();
    (void)chart->GetChartLegend();
    (void)chart->GetDataLabels();
    for (std::int32_t i = 1; i <= std::min(chart->GetObjectCount(), 4); ++i)
        (void)chart->GetObjectProperties(i, true);
    const std::int32_t count = std::min(chart->GetSeriesCount(), 8);
    for (std::int32_t i = 1; i <= count; ++i)
        (void)chart->GetSeries(i, true, true, true);
    if (count > 0) {
        IChartSeries first = chart->GetSeries(1, true, false, false);
        chart->SetSeries(1, first);
        chart->AddSeries(first);
        chart->DeleteSeries(1);
    }
    chart->DeleteLegend();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool culture = [] {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
        return true;
    }();
    (void)culture;
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    try {
        TXlsFile file;
        file.RecoveryMode = true;
        file.OpenStreamDefault(stream);
        for (std::int32_t sheet = 1; sheet <= std::min(file.GetSheetCount(), 4); ++sheet) {
            file.SetActiveSheetIndex(sheet);
            if (file.GetActiveSheetIsChart()) {
                try {
                    Exercise(file.GetChart(0, u""));
                } catch (const Exception&) {
                }
                continue;
            }
            for (std::int32_t object = 1; object <= std::min(file.GetObjectCount(), 4); ++object) {
                try {
                    Exercise(file.GetChart(object, u""));
                } catch (const Exception&) {
                }
            }
        }
        TMemoryStream saved;
        file.SaveStream(saved, TFileFormats::Xls, u',', TEncoding::Default());
    } catch (const Exception&) {
    }
    return 0;
}

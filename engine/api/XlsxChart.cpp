/*
 * Sets up the view of an xlsx chart, filling its default fonts once the base holds workbook and
 * chart.
 */
#include "engine/api/inside/XlsxChart.h"

namespace sorvelin::engine {

TXlsxChart::TXlsxChart(TXlsFile* workbook, TDvrChart* chart) : TXlsBaseChart(workbook, chart) {
    FillDefaultFonts();
}

std::vector<IChartOptions> TXlsxChart::GetChartOptions() {
    return {CreateUnknownChartOptions()};
}

} // namespace sorvelin::engine

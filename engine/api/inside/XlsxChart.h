#pragma once
// The chart view of a chart whose definition holds an xlsx chart space. The chart
// space is kept as XML, not as chart records, so the record-based operations of the
// view find nothing in it: one chart group of unknown type, no 3-D view, no series,
// axes, legend or chart-level texts, and the default fonts.
#include "engine/api/inside/XlsChart.h"

namespace sorvelin::engine {

class TXlsxChart : public TXlsBaseChart {
public:
    TXlsxChart(TXlsFile* workbook, TDvrChart* chart);
    std::vector<IChartOptions> GetChartOptions() override;
    IChart3DOptions Get3DOptions() override { return nullptr; }
};

} // namespace sorvelin::engine

#pragma once
// The chart view of a chart read from an xlsx chart part: its chart groups and
// series come from the chart space kept as element records, and series added or
// deleted through it change that chart space, so they are saved with the file.
#include "engine/api/XlsChart.h"

namespace sorvelin::engine {

class TXlsxChartSpace;
class TXlsxChartRecord;

class TXlsxChart : public TXlsBaseChart {
public:
    TXlsxChart(TXlsFile* workbook, TDvrChart* chart);
    // One group per chart-type element of the plot area, in stored order.
    std::vector<IChartOptions> GetChartOptions() override;
    IChart3DOptions Get3DOptions() override { return nullptr; }

    std::int32_t GetSeriesCount() override;
    IChartSeries GetSeries(std::int32_t seriesIndex, bool readFormulas, bool readValues, bool readOptions) override;
    // Replaces the series' three formulas (an empty one removes that reference).
    void SetSeries(std::int32_t seriesIndex, const IChartSeries& series) override;
    // The series goes into its chart group (the first one when the group does not exist), with
    // the next free index and plot order of the chart.
    std::int32_t AddSeries(const IChartSeries& series) override;
    void DeleteSeries(std::int32_t seriesIndex) override;

private:
    TXlsxChartSpace* Space() const;
    void SetReferences(TXlsxChartRecord& ser, bool xy, const IChartSeries& series);
};

} // namespace sorvelin::engine

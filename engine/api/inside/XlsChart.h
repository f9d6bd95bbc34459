#pragma once
// A short-lived view of one chart of an open workbook (a chart sheet, or a chart
// embedded in a worksheet's drawing object): reads its groups, series, axes,
// legend, texts and 3-D view into chart options, adds, replaces and deletes
// series and deletes the legend in the stored records. It holds the workbook
// and the chart without owning them, so it must not outlive either.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/features/ChartOptions.h"
#include "engine/foundation/Guid.h"

namespace sorvelin::engine {

class TXlsFile;
class TDvrChart;
class TChartDef;
class TDrawingRichString;
class TObjectProperties;
class TRichString;
class TShapeProperties;
class TStream;
enum class TXlsImgType : std::int32_t;

class TXlsBaseChart : public TRefCountObject {
public:
    TXlsBaseChart(TXlsFile* workbook, TDvrChart* chart);
    ~TXlsBaseChart() override;

    IChartFrameOptions GetBackground() const { return Background; }
    TDvrChartFont GetDefaultFont() const { return DefaultFont; }
    TDvrChartFont GetDataLabelsFont() const { return DataLabelsFont; }
    TDvrChartFont GetScaledFont() const { return ScaledFont; }
    virtual std::vector<IChartOptions> GetChartOptions() = 0;
    virtual IChart3DOptions Get3DOptions() = 0;

    std::int32_t GetEmptyCellsMode() const { return EmptyCellsMode; }
    void SetEmptyCellsMode(std::int32_t mode) { EmptyCellsMode = mode; }
    bool GetPlotHiddenData() const { return PlotHiddenData; }
    void SetPlotHiddenData(bool value) { PlotHiddenData = value; }
    bool GetPlotAreaOuterLayout() const { return HasLayout ? LayoutOuter : ManualPlotArea; }
    void SetPlotAreaOuterLayout(bool value) { ManualPlotArea = HasLayout = value; }

    std::int32_t GetSeriesCount();
    // Drawing objects placed on the chart.
    std::int32_t GetObjectCount();
    // Series indexes are 1-based.
    IChartSeries GetSeries(std::int32_t seriesIndex, bool readFormulas, bool readValues, bool readOptions);
    // Stores the series' chart group and its three formulas.
    void SetSeries(std::int32_t seriesIndex, const IChartSeries& series);
    // A new stored series from the series' formulas, index, plot order and chart group; returns the
    // series count after it minus one.
    std::int32_t AddSeries(const IChartSeries& series);
    void DeleteSeries(std::int32_t seriesIndex);
    std::vector<IChartAxis> GetChartAxis();
    IChartLegend GetChartLegend();
    void DeleteLegend();
    std::vector<IDataLabel> GetDataLabels() const { return DataLabels; }
    // Changes this view only.
    void SetDataLabels(std::vector<IDataLabel> labels) { DataLabels = std::move(labels); }

    // ---- drawing objects placed on the chart: numbered from 1; an object path ("\\N\\i", "@name",
    // "|shapeId") selects an object without its number, which is then not checked ----
    // With the shape options, the geometry and option list too.
    std::shared_ptr<TShapeProperties> GetObjectProperties(std::int32_t objectIndex, bool withShapeOptions);
    void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& text);
    void SetObjectRichText(std::int32_t objectIndex, const std::u16string& objectPath, const TRichString& text);
    void SetObjectDrawingText(std::int32_t objectIndex, const std::u16string& objectPath,
                              const TDrawingRichString& text);
    void DeleteObject(std::int32_t objectIndex);
    // With byObject the picture of the object the number or path selects; without it the picture
    // of the n-th option record of the chart's drawing (groups' members counted). Unknown and
    // nothing written for one without picture.
    TXlsImgType GetImage(std::int32_t imageIndex, const std::u16string& objectPath, bool byObject, TStream& stream);
    // A shape, group or connector on the chart from its description, anchored in the chart's
    // units; its number.
    std::int32_t AddShape(const TObjectProperties& shape);

protected:
    // NoOpenFile without a chart.
    TDvrChart& NeedChart() const;
    // The 1-based index of the chart's sheet now; 0 or less when it is gone.
    std::int32_t CurrentSheet() const;
    double FontScale() const { return PlotGrowthX < PlotGrowthY ? PlotGrowthX : PlotGrowthY; }
    void FillDefaultFonts();

    std::int32_t EmptyCellsMode = 0;
    bool PlotHiddenData = false;
    TXlsFile* Workbook;
    TGuid SheetGuid;
    IChartFrameOptions Background;
    TDvrChartFont DefaultFont = TDvrChartFont::InitEmpty();
    TDvrChartFont DataLabelsFont = TDvrChartFont::InitEmpty();
    TDvrChartFont ScaledFont = TDvrChartFont::InitEmpty();
    double PlotGrowthY = 1.0, PlotGrowthX = 1.0;
    bool ManualPlotArea = false, LayoutOuter = false, HasLayout = false;
    std::vector<IDataLabel> DataLabels;
    TDvrChart* Chart;
};
using IExcelChart = std::shared_ptr<TXlsBaseChart>;

// A chart kept as chart records.
class TXlsChart : public TXlsBaseChart {
public:
    TXlsChart(TXlsFile* workbook, TDvrChart* chart);
    std::vector<IChartOptions> GetChartOptions() override;
    IChart3DOptions Get3DOptions() override;

private:
    void ReadChartLevel();
};

} // namespace sorvelin::engine

#pragma once
// The chart part of an xlsx file: read into a chart space, and written from one
// in a fixed order, with the caches of its string and number references computed
// from the workbook's current cells.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TModelCalculation;
class TWorkbook;
class TXlsxChartRecord;
class TXlsxChartSpace;
class TXlsxChartStrNumRefRecord;
class TXmlWriter;

struct TXlsxChartReadOptions {
    bool Strict = false;
    // The workbook whose names and sheets the formulas use; null reads none (a formula is
    // then kept as its text).
    IFormulaWorkbook* Formulas = nullptr;
    // 1-based sheet that holds the chart.
    std::int32_t SheetIndex = 1;
    // A formula that does not parse is kept as its text with its cache, instead of ending the load.
    bool Recovering = false;
};

// A part whose root is not chartSpace gives an empty chart space (style 0). A formula that
// does not parse raises the parser's error unless recovering.
std::unique_ptr<TXlsxChartSpace> ReadXlsxChartPart(const std::vector<std::uint8_t>& bytes,
                                                   const TXlsxChartReadOptions& options);

class TXlsxChartWriter {
public:
    // The workbook gives the cells of the caches; the calculation is made on first use.
    TXlsxChartWriter(TWorkbook& workbook, IFormulaWorkbook* formulas, bool strict);
    ~TXlsxChartWriter();

    // The chart part's XML (UTF-8, with its declaration). keptIds are the relationships the part
    // keeps (its user shapes among them): an element naming another id is not written.
    std::string WriteChartSpace(const TXlsxChartSpace& space, std::int32_t sheetIndex,
                                const std::set<std::u16string>& keptIds);

private:
    void WriteRecord(TXmlWriter& xml, const TXlsxChartRecord& record);
    void WriteReference(TXmlWriter& xml, const TXlsxChartStrNumRefRecord& record);
    void WriteCache(TXmlWriter& xml, const TXlsxChartStrNumRefRecord& record);

    TWorkbook& FWorkbook;
    IFormulaWorkbook* FFormulas;
    bool FStrict;
    std::int32_t FSheetIndex = 1;
    std::unique_ptr<TModelCalculation> FCalculation;
};

} // namespace sorvelin::engine

#pragma once
// OLE objects and ActiveX controls of a drawing, carried into an xlsx save.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TSheet;
class TWorkbook;
class TXlsxKeptSheetParts;

// For the time of an xlsx save, each sheet whose drawing has OLE objects or ActiveX controls (an
// xls file's, their data kept beside the workbook stream, or ones made with their parts) keeps
// them as xlsx objects; the sheets get their own kept content back at the end of the scope.
class TXlsOleObjectsForXlsx {
public:
    TXlsOleObjectsForXlsx(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage,
                          IFormulaWorkbook* formulas);
    ~TXlsOleObjectsForXlsx();
    TXlsOleObjectsForXlsx(const TXlsOleObjectsForXlsx&) = delete;
    TXlsOleObjectsForXlsx& operator=(const TXlsOleObjectsForXlsx&) = delete;

private:
    std::vector<std::pair<TSheet*, std::shared_ptr<const TXlsxKeptSheetParts>>> FSaved;
};

} // namespace sorvelin::engine

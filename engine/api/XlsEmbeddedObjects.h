#pragma once
// OLE objects an xls file embeds, carried into an xlsx save.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sorvelin::engine {

class TSheet;
class TWorkbook;
class TXlsxKeptSheetParts;

// For the time of an xlsx save, each sheet whose xls drawing embeds OLE objects (their storages
// kept beside the workbook stream) keeps them as xlsx objects; the sheets get their own kept
// content back at the end of the scope.
class TXlsOleObjectsForXlsx {
public:
    TXlsOleObjectsForXlsx(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage);
    ~TXlsOleObjectsForXlsx();
    TXlsOleObjectsForXlsx(const TXlsOleObjectsForXlsx&) = delete;
    TXlsOleObjectsForXlsx& operator=(const TXlsOleObjectsForXlsx&) = delete;

private:
    std::vector<std::pair<TSheet*, std::shared_ptr<const TXlsxKeptSheetParts>>> FSaved;
};

} // namespace sorvelin::engine

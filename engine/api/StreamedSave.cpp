#include "engine/api/StreamedSave.h"

#include "engine/api/XlsFile.h"

namespace sorvelin::engine {

void SaveFileWithStreamedRows(TXlsFile& xls, const std::u16string& fileName, std::int32_t sheet,
                              const IXlsxStreamedRows& rows) {
    const TXlsxStreamedSheetScope scope(&xls, sheet, rows);
    xls.SaveFileDefault(fileName);
}

} // namespace sorvelin::engine

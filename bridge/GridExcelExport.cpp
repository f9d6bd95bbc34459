#include "bridge/GridExcelExport.h"

#include "grid/StringGrid.h"

namespace sorvelin::bridge {

void TGridExcelExport::XLSExport(const std::u16string& FileName, const std::u16string& SheetName) {
    if (!StringGrid) throw grid::EGridError(u"There is no StringGrid attached.");
    // The spreadsheet engine that writes workbooks is not part of the program yet.
    throw grid::EGridError(u"Excel workbooks are not supported yet: cannot save " + FileName);
}

} // namespace sorvelin::bridge

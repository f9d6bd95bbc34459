#include "bridge/GridExcelImport.h"

#include "grid/StringGrid.h"

namespace sorvelin::bridge {

void TGridExcelImport::XLSImport(const std::u16string& FileName, const std::u16string& SheetName) {
    if (!StringGrid) throw grid::EGridError(u"There is no StringGrid attached.");
    // The spreadsheet engine that reads workbooks is not part of the program yet.
    throw grid::EGridError(u"Excel workbooks are not supported yet: cannot open " + FileName);
}

} // namespace sorvelin::bridge

// Fuzzes the table part reader: the input is read as a table part into a sheet of a new
// workbook (its formulas parsed against that workbook), and the workbook is saved as xlsx.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxTableReader.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    try {
        TOpenXmlReader reader(stream, false);
        reader.SetDefaultNamespace(GetOpenXmlNamespaces(false).MainNs);
        ReadXlsxTablePart(reader, sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0),
                          sorvelin::engine::TXlsFileInside::Workbook(file).Globals(),
                          sorvelin::engine::TXlsFileInside::CellWorkbook(file).GetFormulaWorkbook(), 1);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream out;
    TXlsxSaveOptions options;
    options.Now = TDateTime(45000.5);
    options.WorkbookObject = &sorvelin::engine::TXlsFileInside::CellWorkbook(file);
    try {
        SaveXlsxWorkbook(out, sorvelin::engine::TXlsFileInside::Workbook(file), nullptr, options);
    } catch (const Exception&) {
    }
    return 0;
}

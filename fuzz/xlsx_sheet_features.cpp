// Fuzzes the worksheet reader where it reads conditional formats and data
// validations (sheet body and extension list): the input is read as a sheet part
// into a new workbook, every format is read back through the workbook object,
// and the workbook is saved as xlsx.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/ConditionalFormat.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxSheetReader.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TSheet& sheet = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0);
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    try {
        TOpenXmlReader reader(stream, false);
        reader.SetDefaultNamespace(GetOpenXmlNamespaces(false).MainNs);
        TXlsxSheetSettings settings;
        TXlsxSheetTarget target;
        target.Settings = &settings;
        target.Sheet = &sheet;
        TXlsxSheetOptions options;
        options.Formulas = sorvelin::engine::TXlsFileInside::CellWorkbook(file).GetFormulaWorkbook();
        ReadXlsxSheetPart(reader, target, options);
    } catch (const Exception&) {
        return 0;
    }
    try {
        for (std::int32_t i = 1; i <= file.GetConditionalFormatCount(); ++i)
            (void)file.GetConditionalFormat(i);
    } catch (const Exception&) {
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

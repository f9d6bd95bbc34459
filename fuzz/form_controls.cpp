// Fuzzes the form-control readers: the input is read as a control-properties
// part and as a VML part; the controls they describe are added to a sheet, and
// every control the sheet then holds is written as a properties part and a VML
// shape again, which must read back with the control's type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/MsObj.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XmlWriter.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    TXlsxControlDef control;
    control.ShapeId = 1025;
    control.Form.emplace();
    try {
        TMemoryStream stream(bytes);
        TOpenXmlReader reader(stream, false);
        reader.SetDefaultNamespace(std::u16string(X14MainNs));
        ReadXlsxFormControlPr(reader, *control.Form);
    } catch (const Exception&) {
    }
    // The same bytes as an anchor of "controlPr" gives it: a control without shape is placed by it.
    control.Anchor = std::array<std::int64_t, 8>{};
    for (std::size_t i = 0; i < 8 && i < size; ++i)
        (*control.Anchor)[i] = static_cast<std::int8_t>(data[i]) * 40000;
    TXlsxVmlPart part;
    try {
        TMemoryStream stream(bytes);
        TOpenXmlReader reader(stream, false);
        ReadXlsxVmlPart(reader, part);
    } catch (const Exception&) {
    }
    std::vector<TXlsxVmlShape> shapes;
    for (TXlsxVmlShape& shape : part.Shapes)
        if (IsXlsxFormControlKind(shape.Kind)) shapes.push_back(std::move(shape));

    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TSheet& sheet = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0);
    LoadXlsxFormControls(sheet, sorvelin::engine::TXlsFileInside::Workbook(file).Globals(),
                         sorvelin::engine::TXlsFileInside::CellWorkbook(file).GetFormulaWorkbook(), 0, shapes,
                         {control});
    for (const TXlsxControlShape& written : XlsxFormControlsOf(sheet)) {
        const std::int32_t type = written.Data->GetObjectType();
        TXlsxFormControlPr again;
        IFormulaWorkbook* formulas = sorvelin::engine::TXlsFileInside::CellWorkbook(file).GetFormulaWorkbook();
        TMemoryStream stream(WriteXmlToBytes([&](TXmlWriter& xml) { WriteXlsxFormControlPr(xml, written, formulas); }));
        TOpenXmlReader reader(stream, false);
        reader.SetDefaultNamespace(std::u16string(X14MainNs));
        ReadXlsxFormControlPr(reader, again);
        if (again.ObjectType != type) __builtin_trap();
        TMemoryStream vmlStream(WriteXmlToBytes([&](TXmlWriter& xml) {
            WriteXlsxVmlPartStart(xml, u"1");
            WriteXlsxVmlControlShapeType(xml);
            WriteXlsxVmlControlShape(xml, sheet, written, formulas);
            xml.WriteEndElement();
        }));
        TOpenXmlReader vmlReader(vmlStream, false);
        TXlsxVmlPart back;
        ReadXlsxVmlPart(vmlReader, back);
        if (back.Shapes.size() != 1 || back.Shapes[0].Kind != type || !back.Shapes[0].Anchor) __builtin_trap();
    }
    return 0;
}

// Fuzzes the chart part reader and writer: the input is the chart part of a one-sheet
// package whose drawing holds one chart frame (rId1) and whose sheet has a few cells for the
// chart's references; after a zero byte, the rest of the input is the chart's drawing part (the
// shapes drawn on it), which the chart part relates as rId9. The package is opened in recovery mode, the chart's
// references follow an inserted column, it is saved as xlsx, and what was saved is opened and saved again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxRecordWriter.h"

using namespace sorvelin::engine;

namespace {

std::vector<std::uint8_t> Package(const uint8_t* data, size_t size) {
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
    TMemoryStream out;
    TPackageWriter package(out);
    auto part = [&](const std::u16string& name, std::u16string_view type, const void* bytes, std::size_t length) {
        auto p = package.CreatePart(name, type);
        if (length > 0) p->Stream().WriteBuffer(bytes, length);
    };
    auto text = [&](const std::u16string& name, std::u16string_view type, const std::string& xml) {
        part(name, type, xml.data(), xml.size());
    };
    text(u"/xl/workbook.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
         "<workbook xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
             "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    package.AddRelationship(u"", u"xl/workbook.xml", u"rId1", ns.OfficeDocumentRel, TTargetMode::Internal);
    text(u"/xl/worksheets/sheet1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
         "<worksheet xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
             "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c><c r=\"B1\"><v>1</v></c>"
             "</row><row r=\"2\"><c r=\"A2\"><v>2.5</v></c><c r=\"B2\"><f>A2*2</f><v>5</v></c></row></sheetData>"
             "<drawing r:id=\"rId1\"/></worksheet>");
    package.AddRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"rId1", ns.WorksheetRel,
                            TTargetMode::Internal);
    const std::string drawing =
        "<xdr:wsDr xmlns:xdr=\"" + ToUtf8(ns.SpreadsheetDrawingNs) + "\" xmlns:a=\"" + ToUtf8(ns.DrawingMlNs) +
        "\"><xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
        "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</"
        "xdr:row>"
        "<xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" "
        "name=\"Chart 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
        "cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"" +
        ToUtf8(ns.ChartNs) + "\"><c:chart xmlns:c=\"" + ToUtf8(ns.ChartNs) + "\" xmlns:r=\"" +
        ToUtf8(ns.RelationshipsNs) +
        "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>"
        "</xdr:wsDr>";
    text(u"/xl/drawings/drawing1.xml", u"application/vnd.openxmlformats-officedocument.drawing+xml", drawing);
    package.AddRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", u"rId1", ns.DrawingRel,
                            TTargetMode::Internal);
    const std::size_t chartSize = std::find(data, data + size, 0) - data;
    part(u"/xl/charts/chart1.xml", u"application/vnd.openxmlformats-officedocument.drawingml.chart+xml", data,
         chartSize);
    package.AddRelationship(u"/xl/drawings/drawing1.xml", u"../charts/chart1.xml", u"rId1", ns.ChartRel,
                            TTargetMode::Internal);
    if (chartSize < size) {
        part(u"/xl/drawings/drawing2.xml", u"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml",
             data + chartSize + 1, size - chartSize - 1);
        package.AddRelationship(u"/xl/charts/chart1.xml", u"../drawings/drawing2.xml", u"rId9", ns.ChartUserShapesRel,
                                TTargetMode::Internal);
    }
    package.Finish();
    return out.Data();
}

std::vector<std::uint8_t> Save(TXlsFile& file) {
    TMemoryStream out;
    TXlsxSaveOptions options;
    options.Now = TDateTime(45000.5);
    options.WorkbookObject = &sorvelin::engine::TXlsFileInside::CellWorkbook(file);
    SaveXlsxWorkbook(out, sorvelin::engine::TXlsFileInside::Workbook(file), nullptr, options);
    return out.Data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> saved;
    try {
        TXlsFile file;
        file.RecoveryMode = true;
        TMemoryStream in(Package(data, size));
        file.OpenStreamDefault(in);
        file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1048576, 1), 1, 1, 1, 3, 0, nullptr, 0, false);
        saved = Save(file);
    } catch (const Exception&) {
        return 0;
    }
    // What the writer wrote opens again (a formula kept as its text is still one that does not parse).
    try {
        TXlsFile back;
        back.RecoveryMode = true;
        TMemoryStream in(saved);
        back.OpenStreamDefault(in);
        Save(back);
    } catch (const Exception&) {
        __builtin_trap();
    }
    return 0;
}

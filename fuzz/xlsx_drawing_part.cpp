// Fuzzes the drawing part reader and writer: the input is the drawing part of a one-sheet
// package whose drawing relates a PNG (rId1), a text part named as an image (rId2), a chart
// part (rId3), a missing part (rId4), an outside link (rId5) and a link to a place in the
// workbook (rId6). The input's length (modulo 3) picks the sheet: a worksheet, a chart sheet,
// or a Strict worksheet whose form control (shape id 2) and OLE object (shape id 3, its preview
// the PNG) have their shapes in the part; one workbook an input keeps a run to one open and its
// saves. The package is opened, its charts are reached through the chart accessor, it is saved
// as xlsx, and what was saved is opened and saved again; the shapes read also save as xls, and
// the description of each object makes it again in a new workbook, which saves and opens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/inside/XlsChart.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxRecordWriter.h"

using namespace sorvelin::engine;

namespace {

const std::uint8_t Png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                            0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD,
                            0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
                            0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x50, 0x0A, 0x00, 0x49, 0xC4, 0x05, 0xFB, 0x1F, 0x1E, 0x8B,
                            0x3E, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

enum class TSheetKind { Work, Chart, StrictWithObjects };

std::vector<std::uint8_t> Package(const uint8_t* data, size_t size, TSheetKind kind) {
    const bool chartSheet = kind == TSheetKind::Chart;
    const bool strict = kind == TSheetKind::StrictWithObjects;
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(strict);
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
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    package.AddRelationship(u"", u"xl/workbook.xml", u"rId1", ns.OfficeDocumentRel, TTargetMode::Internal);
    if (chartSheet)
        text(u"/xl/worksheets/sheet1.xml",
             u"application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml",
             "<chartsheet xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
                 "\"><drawing r:id=\"rId1\"/></chartsheet>");
    else
        text(u"/xl/worksheets/sheet1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
             "<worksheet xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
                 "\"><sheetData/><drawing r:id=\"rId1\"/>" +
                 (strict ? "<oleObjects><oleObject progId=\"Package\" shapeId=\"3\" r:id=\"rId2\"><objectPr "
                           "r:id=\"rId3\"><anchor><from><xdr:col xmlns:xdr=\"" +
                               ToUtf8(ns.SpreadsheetDrawingNs) +
                               "\">1</xdr:col></from></anchor></objectPr></oleObject></oleObjects>"
                               "<controls><control shapeId=\"2\" r:id=\"rId4\" name=\"Check Box 1\"/></controls>"
                         : "") +
                 "</worksheet>");
    package.AddRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"rId1",
                            chartSheet ? ns.ChartsheetRel : ns.WorksheetRel, TTargetMode::Internal);
    part(u"/xl/drawings/drawing1.xml", u"application/vnd.openxmlformats-officedocument.drawing+xml", data, size);
    package.AddRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", u"rId1", ns.DrawingRel,
                            TTargetMode::Internal);
    if (strict) {
        const std::u16string sheet = u"/xl/worksheets/sheet1.xml";
        text(u"/xl/embeddings/oleObject1.bin", u"application/vnd.openxmlformats-officedocument.oleObject", "data");
        package.AddRelationship(sheet, u"../embeddings/oleObject1.bin", u"rId2", ns.OleObjectRel,
                                TTargetMode::Internal);
        package.AddRelationship(sheet, u"../media/image1.png", u"rId3", ns.ImageRel, TTargetMode::Internal);
        text(u"/xl/ctrlProps/ctrlProp1.xml", u"application/vnd.ms-excel.controlproperties+xml",
             "<formControlPr xmlns=\"" + ToUtf8(X14MainNs) + "\" objectType=\"CheckBox\" checked=\"Checked\"/>");
        package.AddRelationship(sheet, u"../ctrlProps/ctrlProp1.xml", u"rId4", CtrlPropRelStrict,
                                TTargetMode::Internal);
    }
    const std::u16string drawing = u"/xl/drawings/drawing1.xml";
    part(u"/xl/media/image1.png", u"image/png", Png, sizeof Png);
    package.AddRelationship(drawing, u"../media/image1.png", u"rId1", ns.ImageRel, TTargetMode::Internal);
    text(u"/xl/media/image2.png", u"image/png", "not an image");
    package.AddRelationship(drawing, u"../media/image2.png", u"rId2", ns.ImageRel, TTargetMode::Internal);
    text(u"/xl/charts/chart1.xml", u"application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
         "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>");
    package.AddRelationship(drawing, u"../charts/chart1.xml", u"rId3", ns.ChartRel, TTargetMode::Internal);
    package.AddRelationship(drawing, u"../media/missing.png", u"rId4", ns.ImageRel, TTargetMode::Internal);
    package.AddRelationship(drawing, u"https://example.invalid/", u"rId5", ns.HyperlinkRel, TTargetMode::External);
    package.AddRelationship(drawing, u"#S!B2", u"rId6", ns.HyperlinkRel, TTargetMode::Internal);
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

void Run(const uint8_t* data, size_t size, TSheetKind kind) {
    // The package is opened once and every step works on what it read (opening is most of the cost).
    TXlsFile file;
    try {
        TMemoryStream in(Package(data, size, kind));
        file.OpenStreamDefault(in);
    } catch (const Exception&) {
        return;
    }
    std::vector<std::uint8_t> saved;
    try {
        saved = Save(file);
    } catch (const Exception&) {
        return;
    }
    try {
        TMemoryStream xls;
        file.SaveStream(xls, TFileFormats::Xls, u'\t', TEncoding::Default());
    } catch (const Exception&) {
    }
    std::vector<std::uint8_t> copied;
    try {
        TXlsFile other;
        other.NewFile(1, TExcelFileFormat::v2019);
        for (std::int32_t i = 1; i <= file.GetObjectCount() && i <= 16; ++i) {
            const std::shared_ptr<TShapeProperties> described = file.GetObjectProperties(i);
            TObjectProperties copy;
            copy.ShapeProperties = described;
            copy.ShapeName = described->Name;
            copy.SetAnchor(described->Anchor);
            try {
                other.AddObject(copy);
            } catch (const Exception&) {
            }
        }
        copied = Save(other);
    } catch (const Exception&) {
    }
    try {
        file.SetActiveSheetIndex(1);
        for (std::int32_t i = kind == TSheetKind::Chart ? 0 : 1; i <= 64; ++i)
            if (IExcelChart chart = file.GetChart(i, u"")) chart->GetChartOptions();
    } catch (const Exception&) {
    }
    // What the writer wrote opens again.
    for (const std::vector<std::uint8_t>* written : {&saved, &copied}) {
        if (written->empty()) continue;
        try {
            TXlsFile back;
            TMemoryStream in(*written);
            back.OpenStreamDefault(in);
            Save(back);
        } catch (const Exception&) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr TSheetKind kinds[] = {TSheetKind::Work, TSheetKind::Chart, TSheetKind::StrictWithObjects};
    Run(data, size, kinds[size % 3]);
    return 0;
}

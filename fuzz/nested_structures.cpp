// The readers of nested structures, given structures nested as deep as the input asks: the first
// byte picks the reader, the next two give the depth (up to 65535), the rest is what lies at the
// bottom. An XML document of nested elements walked recursively; a drawing part of nested group
// shapes, opened in a package, added to the sheet's drawing and saved; an xls drawing group and a
// sheet drawing of nested Office Art containers; a chart of nested blocks, read and saved. Every
// input reads, or raises an engine error; none runs out of stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/features/DvrChart.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/MemoryRecordLoader.h"

using namespace sorvelin::engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Add16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Add32(Bytes& out, std::uint32_t value) {
    Add16(out, value & 0xFFFF);
    Add16(out, value >> 16);
}
void AddRecord(Bytes& out, std::uint16_t id, const Bytes& body) {
    Add16(out, id);
    Add16(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// The data split into records of the id, then CONTINUE records, as xls writes a long drawing.
void AddSplit(Bytes& out, std::uint16_t id, const Bytes& data) {
    for (std::size_t at = 0; at < data.size() || at == 0; at += 8224) {
        const std::size_t end = std::min(data.size(), at + 8224);
        AddRecord(out, at == 0 ? id : 0x003C, Bytes(data.begin() + at, data.begin() + end));
        if (end == data.size()) break;
    }
}

// Walks every element as the engine's readers do: recursively, each level a ForEachChild.
void Walk(TOpenXmlReader& r) {
    r.ForEachChild([&] { Walk(r); });
}

void Xml(std::int32_t depth, const std::string& bottom) {
    std::string xml;
    xml.reserve(7 * static_cast<std::size_t>(depth) + bottom.size());
    for (std::int32_t i = 0; i < depth; ++i)
        xml += "<a>";
    xml += bottom;
    for (std::int32_t i = 0; i < depth; ++i)
        xml += "</a>";
    TMemoryStream stream(Bytes(xml.begin(), xml.end()));
    try {
        TOpenXmlReader r(stream, false);
        if (r.NextTag()) Walk(r);
    } catch (const Exception&) {
    }
}

// A one-sheet package whose drawing is one anchor holding the groups around the bottom.
void DrawingPart(std::int32_t depth, const std::string& bottom) {
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
    std::string xml = "<xdr:wsDr xmlns:xdr=\"" + ToUtf8(ns.SpreadsheetDrawingNs) + "\" xmlns:a=\"" +
                      ToUtf8(ns.DrawingMlNs) +
                      "\"><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1"
                      "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0"
                      "</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>";
    xml.reserve(xml.size() + 140 * static_cast<std::size_t>(depth) + bottom.size() + 256);
    for (std::int32_t i = 0; i < depth; ++i)
        xml += "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"" + std::to_string(i + 2) +
               "\" name=\"G\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr/>";
    xml += "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"1\" name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom "
           "prst=\"rect\"/></xdr:spPr>" +
           bottom + "</xdr:sp>";
    for (std::int32_t i = 0; i < depth; ++i)
        xml += "</xdr:grpSp>";
    xml += "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";

    TMemoryStream package;
    {
        TPackageWriter writer(package);
        auto text = [&](const std::u16string& name, std::u16string_view type, const std::string& content) {
            writer.CreatePart(name, type)->Stream().WriteBuffer(content.data(), content.size());
        };
        text(u"/xl/workbook.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
             "<workbook xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
                 "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
        writer.AddRelationship(u"", u"xl/workbook.xml", u"rId1", ns.OfficeDocumentRel, TTargetMode::Internal);
        text(u"/xl/worksheets/sheet1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
             "<worksheet xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
                 "\"><sheetData/><drawing r:id=\"rId1\"/></worksheet>");
        writer.AddRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"rId1", ns.WorksheetRel,
                               TTargetMode::Internal);
        text(u"/xl/drawings/drawing1.xml", u"application/vnd.openxmlformats-officedocument.drawing+xml", xml);
        writer.AddRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", u"rId1", ns.DrawingRel,
                               TTargetMode::Internal);
        writer.Finish();
    }
    try {
        TXlsFile file;
        package.SetPosition(0);
        file.OpenStreamDefault(package);
        TMemoryStream out;
        file.SaveStream(out, TFileFormats::Xlsx, u',', TEncoding::UTF8());
        TMemoryStream xls;
        file.SaveStream(xls, TFileFormats::Xls, u',', TEncoding::UTF8());
    } catch (const Exception&) {
    }
}

// Office Art containers of the type, one in another, around the bottom bytes.
Bytes Containers(std::uint16_t type, std::int32_t depth, const Bytes& bottom) {
    Bytes out;
    out.reserve(8 * static_cast<std::size_t>(depth) + bottom.size());
    for (std::int32_t i = 0; i < depth; ++i) {
        Add16(out, 0x000F);
        Add16(out, type);
        Add32(out, static_cast<std::uint32_t>(8 * (depth - 1 - i) + bottom.size()));
    }
    out.insert(out.end(), bottom.begin(), bottom.end());
    return out;
}

void DrawingGroup(std::int32_t depth, std::uint16_t type, const Bytes& bottom) {
    Bytes stream;
    AddSplit(stream, 0x00EB, Containers(0xF000, 1, Containers(type, depth, bottom)));
    AddRecord(stream, 0x000A, {});
    TWorkbookGlobals globals;
    sorvelin::engine::test::TMemoryRecordLoader loader(stream);
    try {
        DrawingGroupFor(globals, 0x00EB).LoadFromStream(loader, loader.LoadRawRecord(), false);
    } catch (const Exception&) {
    }
}

void SheetDrawing(std::int32_t depth, const Bytes& bottom) {
    Bytes stream;
    // The sheet's container holds its shapes' group, groups nested in it.
    AddSplit(stream, 0x00EC, Containers(0xF002, 1, Containers(0xF003, depth, bottom)));
    AddRecord(stream, 0x000A, {});
    TWorkbookGlobals globals;
    sorvelin::engine::test::TMemoryRecordLoader loader(stream);
    TDrawing drawing(&DrawingGroupFor(globals, 0x00EC), 0, 0x00EC);
    try {
        drawing.LoadFromStream(loader, &globals, false, loader.LoadRawRecord());
        sorvelin::engine::test::TMemoryDataStream out;
        drawing.SaveToStream(out, TSaveData());
    } catch (const Exception&) {
    }
}

void ChartBlocks(std::int32_t depth, const Bytes& bottom) {
    // Each level's records are made once and repeated: deep inputs are mostly these.
    Bytes open, close;
    AddRecord(open, 0x1003, Bytes(12, 0)); // a SERIES owns the block
    AddRecord(open, 0x1033, {});
    AddRecord(close, 0x1034, {});
    Bytes stream;
    stream.reserve(24 + (open.size() + close.size()) * static_cast<std::size_t>(depth) + bottom.size());
    AddRecord(stream, 0x1002, Bytes(16, 0)); // CHART
    for (std::int32_t i = 0; i < depth; ++i)
        stream.insert(stream.end(), open.begin(), open.end());
    stream.insert(stream.end(), bottom.begin(), bottom.end());
    for (std::int32_t i = 0; i < depth; ++i)
        stream.insert(stream.end(), close.begin(), close.end());
    AddRecord(stream, 0x000A, {});
    TWorkbookGlobals globals;
    try {
        TDvrChart chart(&globals, false, false, NewSheetGuid(), false);
        sorvelin::engine::test::TMemoryRecordLoader loader(stream);
        chart.LoadFromStream(loader, TRecordPtr(CreateSheetBOF(1).release()));
        sorvelin::engine::test::TMemoryDataStream out;
        chart.SaveToStream(out, TSaveData());
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 4096) return 0;
    const std::int32_t depth = data[1] | (data[2] << 8);
    const Bytes bottom(data + 3, data + size);
    switch (data[0] % 5) {
    case 0:
        Xml(depth, std::string(bottom.begin(), bottom.end()));
        break;
    case 1:
        DrawingPart(depth, std::string(bottom.begin(), bottom.end()));
        break;
    case 2:
        // The type of the nested containers comes from the bottom's first bytes when there are two.
        DrawingGroup(depth, bottom.size() >= 2 ? static_cast<std::uint16_t>(bottom[0] | (bottom[1] << 8)) : 0xF0AB,
                     bottom);
        break;
    case 3:
        SheetDrawing(depth, bottom);
        break;
    default:
        ChartBlocks(depth, bottom);
        break;
    }
    return 0;
}

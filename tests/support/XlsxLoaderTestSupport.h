/*
 * Turns XML strings held in a plain struct into the bytes of a spreadsheet package. A test fills
 * the fields and calls Build, which writes the workbook part, then the sheets, then the optional
 * parts, and after each part adds the relationship that leads to it. The ids in the workbook XML
 * and those of the relationships must agree, since a reader gets from a sheet entry to its part
 * through them. The XML is stored as given, without a check, so a test can also supply broken
 * content.
 */
#pragma once
// Builds small xlsx packages in memory for the loader tests: a workbook part
// listing the sheets, optional styles and shared strings, and the sheet parts.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageWriter.h"

namespace sorvelin::engine::xlsxtest {

// The transitional names; SheetXml uses them whatever Strict says.
inline const std::string MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct TTestPackage {
    std::string Workbook;            // the whole workbook part; empty: one per sheet listed below
    std::vector<std::string> Sheets; // sheet part XML, or just the sheetData content
    std::string Styles;
    std::string SharedStrings;
    // External-link parts, related from the workbook part as rIdL1, rIdL2...;
    // each links its rId1 to the target of the same position (mode External), with the
    // relationship type of the same position when one is given.
    std::vector<std::string> ExternalLinks;
    std::vector<std::string> ExternalTargets;
    std::vector<std::string> ExternalTypes;
    std::string Connections; // the connections part, related as rIdC
    // Picks the namespaces of the generated workbook XML and the relationship types. XML supplied
    // by the test stays as it is, so a test with its own Workbook spells out the strict names
    // itself.
    bool Strict = false;

    // The order of a worksheet's children is fixed by the schema: cols, for example, belongs in
    // before and mergeCells in after.
    static std::string SheetXml(const std::string& sheetData, const std::string& before = "",
                                const std::string& after = "") {
        return "<worksheet xmlns=\"" + MainNs + "\" xmlns:r=\"" + RelNs + "\">" + before + "<sheetData>" + sheetData +
               "</sheetData>" + after + "</worksheet>";
    }

    std::vector<std::uint8_t> Build() const {
        const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(Strict);
        TMemoryStream out;
        {
            // The inner block ends the writer's life before the bytes are taken from out.
            TPackageWriter package(out);
            auto part = [&](const std::u16string& name, std::u16string_view type, const std::string& xml) {
                auto p = package.CreatePart(name, type);
                p->Stream().WriteBuffer(xml.data(), xml.size());
            };
            std::string workbook = Workbook;
            if (workbook.empty()) {
                workbook = "<workbook xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
                           "\"><sheets>";
                // The first sheet gets the name Sheet1, sheetId 1 and r:id rId1; the loop that
                // writes the sheet parts must number its relationships the same way.
                for (std::size_t i = 0; i < Sheets.size(); ++i)
                    workbook += "<sheet name=\"Sheet" + std::to_string(i + 1) + "\" sheetId=\"" +
                                std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
                workbook += "</sheets></workbook>";
            }
            // The empty source name makes the relationship the package's own. Its rId1 does not
            // clash with the first sheet's, because ids have to be unique only within one source.
            part(u"/xl/workbook.xml", content_types::Workbook, workbook);
            package.AddRelationship(u"", u"xl/workbook.xml", u"rId1", ns.OfficeDocumentRel, TTargetMode::Internal);
            for (std::size_t i = 0; i < Sheets.size(); ++i) {
                // Targets are relative to the workbook part's folder, so substr(4) drops "/xl/":
                // /xl/worksheets/sheet1.xml becomes worksheets/sheet1.xml.
                const std::u16string name = u"/xl/worksheets/sheet" + ToUtf16(std::to_string(i + 1)) + u".xml";
                // The string is written unchanged, so bare rows have to go through SheetXml first.
                part(name, u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", Sheets[i]);
                package.AddRelationship(u"/xl/workbook.xml", name.substr(4), u"rId" + ToUtf16(std::to_string(i + 1)),
                                        ns.WorksheetRel, TTargetMode::Internal);
            }
            // An empty string leaves out both the part and its relationship. The ids with letters
            // used from here on cannot meet the numbered ids of the sheets.
            if (!Styles.empty()) {
                part(u"/xl/styles.xml", content_types::Styles, Styles);
                package.AddRelationship(u"/xl/workbook.xml", u"styles.xml", u"rIdS", ns.StylesRel,
                                        TTargetMode::Internal);
            }
            if (!SharedStrings.empty()) {
                part(u"/xl/sharedStrings.xml", content_types::SharedStrings, SharedStrings);
                package.AddRelationship(u"/xl/workbook.xml", u"sharedStrings.xml", u"rIdT", ns.SharedStringsRel,
                                        TTargetMode::Internal);
            }
            if (!Connections.empty()) {
                part(u"/xl/connections.xml",
                     u"application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml", Connections);
                package.AddRelationship(u"/xl/workbook.xml", u"connections.xml", u"rIdC", ns.ConnectionsRel,
                                        TTargetMode::Internal);
            }
            for (std::size_t i = 0; i < ExternalLinks.size(); ++i) {
                const std::u16string n = ToUtf16(std::to_string(i + 1));
                const std::u16string name = u"/xl/externalLinks/externalLink" + n + u".xml";
                part(name, u"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml",
                     ExternalLinks[i]);
                package.AddRelationship(u"/xl/workbook.xml", name.substr(4), u"rIdL" + n, ns.ExternalLinkRel,
                                        TTargetMode::Internal);
                // With two links and one target, the second link part gets no relationship.
                // ExternalTypes may be shorter still: its size is tested before it is indexed, and
                // a missing or empty entry falls back to ExternalLinkPathRel.
                if (i < ExternalTargets.size())
                    package.AddRelationship(name, ToUtf16(ExternalTargets[i]), u"rId1",
                                            i < ExternalTypes.size() && !ExternalTypes[i].empty()
                                                ? ToUtf16(ExternalTypes[i])
                                                : ns.ExternalLinkPathRel,
                                            TTargetMode::External);
            }
            package.Finish();
        }
        return out.Data();
    }
};

} // namespace sorvelin::engine::xlsxtest

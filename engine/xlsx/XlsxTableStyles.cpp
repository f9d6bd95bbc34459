/*
 * Reads table style definitions from XML, either a workbook's own tableStyles element or a preset
 * document that keeps each style together with its formats. For a preset, the formats are
 * collected first, then its tableStyles element goes through the same reader the workbook's styles
 * use, with a shift that fits the ids to the collected list. The two paths differ on unexpected
 * input: the shared reader passes over elements it does not know, while the preset reader raises
 * an internal error.
 */
#include "engine/xlsx/XlsxTableStyles.h"

#include "engine/features/TableStyleFormat.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/XlsxTableStyleRecord.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxStyles.h"

namespace sorvelin::engine {

namespace {

// Linear search by exact name; an unknown name gives -1, which the caller hands to SetElement as
// it is.
std::int32_t ElementType(std::u16string_view name) {
    for (std::int32_t type = 0; type < TableStyleElementCount; ++type)
        if (TableStyleElementName(type) == name) return type;
    return -1;
}

} // namespace

void ReadXlsxTableStyles(TOpenXmlReader& reader, TXlsxTableStyleRecordList& list, std::int32_t dxfShift) {
    list.FDefaultTableStyle = reader.GetAttribute(u"defaultTableStyle");
    list.FDefaultPivotStyle = reader.GetAttribute(u"defaultPivotStyle");
    ForEachKnownChild(reader, [&] {
        if (reader.GetLocalName() != u"tableStyle") return false;
        auto style = std::make_unique<TXlsxTableStyleRecord>(reader.GetAttribute(u"name"),
                                                             reader.GetAttributeBool(u"table", true),
                                                             reader.GetAttributeBool(u"pivot", true));
        ForEachKnownChild(reader, [&] {
            if (reader.GetLocalName() != u"tableStyleElement") return false;
            // Only an id that is present is shifted: with a shift of -1, dxfId 1 becomes 0, while
            // a missing dxfId stays -1 and does not become -2.
            const std::int32_t dxf = reader.GetAttributeInt(u"dxfId", -1);
            style->SetElement(ElementType(reader.GetAttribute(u"type")), reader.GetAttributeInt(u"size", 1),
                              dxf < 0 ? -1 : dxf + dxfShift);
            return false;
        });
        // A style without a name is dropped, so in a preset it also fails the count check.
        if (!style->Name().empty()) list.Add(std::move(style));
        return true;
    });
}

std::unique_ptr<TBuiltinTableStyles> ReadPresetTableStyles(TStream& xml) {
    auto styles = std::make_unique<TBuiltinTableStyles>();
    TOpenXmlReader reader(xml, false);
    bool sawRoot = false;
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"presetTableStyles" || sawRoot) Raise(TEngineError::InternalError);
        sawRoot = true;
        ForEachKnownChild(reader, [&] {
            const std::u16string name = reader.GetLocalName();
            auto style = std::make_unique<TBuiltinTableStyle>();
            bool dxfsRead = false;
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() == u"dxfs" && !dxfsRead) {
                    dxfsRead = true;
                    ForEachKnownChild(reader, [&] {
                        if (reader.GetLocalName() != u"dxf") Raise(TEngineError::InternalError);
                        style->Dxfs.Add(ReadXlsxDxf(reader));
                        return true;
                    });
                    return true;
                }
                // A tableStyles element ahead of dxfs, or a second dxfs, matches neither branch
                // and reaches the error below.
                if (reader.GetLocalName() == u"tableStyles" && dxfsRead) {
                    ReadXlsxTableStyles(reader, style->TableStyles, -1);
                    return true;
                }
                Raise(TEngineError::InternalError);
            });
            if (style->TableStyles.Count() != 1) Raise(TEngineError::InternalError);
            styles->Add(name, std::move(style));
            return true;
        });
    });
    if (!sawRoot) Raise(TEngineError::InternalError);
    return styles;
}

} // namespace sorvelin::engine

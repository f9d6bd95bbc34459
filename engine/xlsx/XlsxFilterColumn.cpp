#include "engine/xlsx/XlsxFilterColumn.h"

#include <cmath>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/SheetFeatures.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XmlReader.h"

namespace sorvelin::engine {

namespace {

bool FilterColumnBool(const TXmlReader& reader, std::u16string_view name, bool defaultValue) {
    const std::u16string* value = reader.FindAttributeNs(name, u"");
    return value ? TextToBool(*value) : defaultValue;
}

bool FilterColumnNumber(const TXmlReader& reader, std::u16string_view name, double& value) {
    const std::u16string* text = reader.FindAttributeNs(name, u"");
    return text && TryParseXmlDouble(*text, value) && std::isfinite(value);
}

std::uint8_t CustomFilterOperator(std::u16string_view name) {
    using C = TXlsxFilterColumn;
    if (name == u"lessThan") return C::Less;
    if (name == u"lessThanOrEqual") return C::LessEqual;
    if (name == u"greaterThan") return C::Greater;
    if (name == u"notEqual") return C::NotEqual;
    if (name == u"greaterThanOrEqual") return C::GreaterEqual;
    return C::Equal;
}

void ReadFilterColumnElement(const TXmlReader& reader, TXlsxFilterColumn& column) {
    using TKind = TXlsxFilterColumn::TKind;
    const std::u16string& local = reader.LocalName();
    if (local == u"filters") {
        column.Kind = TKind::Values;
        column.Blank = FilterColumnBool(reader, u"blank", false);
    } else if (local == u"filter") {
        if (column.Kind == TKind::Values) column.Values.push_back(reader.GetAttribute(u"val"));
    } else if (local == u"customFilters") {
        column.Kind = TKind::Custom;
        column.And = FilterColumnBool(reader, u"and", false);
    } else if (local == u"customFilter") {
        if (column.Kind != TKind::Custom) return;
        TXlsxFilterColumn::TCondition condition;
        condition.Operator = CustomFilterOperator(reader.GetAttribute(u"operator"));
        condition.Value = reader.GetAttribute(u"val");
        column.Conditions.push_back(std::move(condition));
    } else if (local == u"top10") {
        column.Kind = TKind::Top10;
        column.Top = FilterColumnBool(reader, u"top", true);
        column.Percent = FilterColumnBool(reader, u"percent", false);
        if (!FilterColumnNumber(reader, u"val", column.TopCount)) column.TopCount = 10;
        column.HasFilterValue = FilterColumnNumber(reader, u"filterVal", column.FilterValue);
    } else if (local == u"dynamicFilter") {
        column.Kind = TKind::Dynamic;
        column.DynamicType = reader.GetAttribute(u"type");
        column.HasDynamicValue = FilterColumnNumber(reader, u"val", column.DynamicValue);
        column.HasDynamicMax = FilterColumnNumber(reader, u"maxVal", column.DynamicMax);
    } else if (local == u"dateGroupItem" || local == u"colorFilter" || local == u"iconFilter") {
        column.Kind = TKind::Other;
    }
}

} // namespace

std::unique_ptr<TXlsxFilterColumn> ReadXlsxFilterColumn(std::u16string xml) {
    auto column = std::make_unique<TXlsxFilterColumn>();
    const std::string utf8 = ToUtf8(xml);
    column->Xml = std::move(xml);
    try {
        TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
        TXmlReader reader(stream);
        if (!reader.Read() || reader.LocalName() != u"filterColumn") {
            column->Kind = TXlsxFilterColumn::TKind::Other;
            return column;
        }
        double colId = 0;
        // A column outside a sheet's width points nowhere.
        if (FilterColumnNumber(reader, u"colId", colId) && colId >= 0 && colId < 16384)
            column->ColId = static_cast<std::int32_t>(colId);
        else
            column->ColId = -1;
        if (reader.IsEmptyElement()) return column;
        while (reader.Read() && !(reader.IsEndElement() && reader.LocalName() == u"filterColumn"))
            if (!reader.IsEndElement()) ReadFilterColumnElement(reader, *column);
    } catch (const Exception&) {
        column->Kind = TXlsxFilterColumn::TKind::Other;
    }
    return column;
}

} // namespace sorvelin::engine

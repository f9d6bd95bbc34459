/*
 * Turns the text of one filterColumn element into a TXlsxFilterColumn and writes such a column out
 * as XML again. Reading keeps the whole text in Xml next to the criteria parsed from it. Writing
 * builds the known kinds from the parsed fields, so changes to those fields reach the output. The
 * button attributes are parsed out of Xml a second time, and for kind Other the inner text of Xml
 * is copied as it stands, so Xml has to stay with the column until it is written.
 */
#include "engine/xlsx/XlsxFilterColumn.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <cmath>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/SheetFeatures.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XmlReader.h"

namespace sorvelin::engine {

namespace {

bool FilterColumnBool(const TXmlReader& reader, std::u16string_view name, bool defaultValue) {
    const std::u16string* value = reader.FindAttributeNs(name, u"");
    return value ? TextToBool(*value) : defaultValue;
}

// False when the attribute is missing, does not parse or is not finite. In the last case the value
// has already been overwritten, so callers go by the result and not by the variable.
bool FilterColumnNumber(const TXmlReader& reader, std::u16string_view name, double& value) {
    const std::u16string* text = reader.FindAttributeNs(name, u"");
    return text && TryParseXmlDouble(*text, value) && std::isfinite(value);
}

std::u16string_view CustomFilterOperatorName(std::uint8_t op) {
    using C = TXlsxFilterColumn;
    switch (op) {
    case C::Less:
        return u"lessThan";
    case C::LessEqual:
        return u"lessThanOrEqual";
    case C::Greater:
        return u"greaterThan";
    case C::NotEqual:
        return u"notEqual";
    case C::GreaterEqual:
        return u"greaterThanOrEqual";
    // Equal ends up here; its empty name makes the writer leave the operator attribute out.
    default:
        return u"";
    }
}

// Whether the drop-down arrow of the column as read is hidden, and shown at all; a column made
// without a text has its arrow.
void FilterColumnButtons(const std::u16string& xml, bool& hidden, bool& shown) {
    if (xml.empty()) return;
    const std::string utf8 = ToUtf8(xml);
    try {
        TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
        TXmlReader reader(stream);
        // The first Read has to land on the element itself, as both attributes are taken from
        // there. A text with nothing to read keeps the caller's defaults.
        if (!reader.Read()) return;
        hidden = FilterColumnBool(reader, u"hiddenButton", false);
        shown = FilterColumnBool(reader, u"showButton", true);
    } catch (const Exception& e) {
        TraceDropped(u"filter button setting", u"", e);
        // A damaged text leaves the arrow as a new column has it.
    }
}

// What lies between the element's start and end tags as read; empty for an empty element.
std::u16string_view FilterColumnInnerXml(std::u16string_view xml) {
    // Holds the quote character while inside an attribute value, so that a '>' in there does not
    // end the start tag: in <a b="x>y"> only the second '>' counts.
    char16_t quote = 0;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        const char16_t c = xml[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            // The last "</" in the text opens the element's own end tag. For <filterColumn
            // colId="1"><colorFilter/></filterColumn> the result is <colorFilter/>.
            const std::size_t close = xml.rfind(u"</");
            if ((i > 0 && xml[i - 1] == u'/') || close == std::u16string_view::npos || close <= i) return {};
            return xml.substr(i + 1, close - i - 1);
        }
    }
    return {};
}

// The reverse of CustomFilterOperatorName. A missing or unknown name gives Equal, which is then
// written without an operator.
std::uint8_t CustomFilterOperator(std::u16string_view name) {
    using C = TXlsxFilterColumn;
    if (name == u"lessThan") return C::Less;
    if (name == u"lessThanOrEqual") return C::LessEqual;
    if (name == u"greaterThan") return C::Greater;
    if (name == u"notEqual") return C::NotEqual;
    if (name == u"greaterThanOrEqual") return C::GreaterEqual;
    return C::Equal;
}

// Called for start tags at whatever depth, with no stack: a parent sets Kind and its children are
// accepted only while Kind still matches. A dateGroupItem among the filters therefore turns the
// column to Other, and the filter elements after it are no longer gathered; the kept text is what
// gets written then.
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
        // A missing or unusable count becomes 10, whatever the failed parse left in the field.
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
    // Has to be made before the next line moves the text away.
    const std::string utf8 = ToUtf8(xml);
    column->Xml = std::move(xml);
    try {
        TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
        TXmlReader reader(stream);
        if (!reader.Read() || reader.LocalName() != u"filterColumn") {
            column->Kind = TXlsxFilterColumn::TKind::Other;
            return column;
        }
        // The number is read as a double and its fraction cut off, so 2.7 gives column 2, while
        // 16384 or a missing attribute gives -1. WriteXlsxFilterColumn writes nothing for a column
        // of -1.
        double colId = 0;
        // A column outside a sheet's width points nowhere.
        if (FilterColumnNumber(reader, u"colId", colId) && colId >= 0 && colId < 16384)
            column->ColId = static_cast<std::int32_t>(colId);
        else
            column->ColId = -1;
        // An empty element has no end tag for the loop below to stop at, and no criteria to read.
        if (reader.IsEmptyElement()) return column;
        while (reader.Read() && !(reader.IsEndElement() && reader.LocalName() == u"filterColumn"))
            if (!reader.IsEndElement()) ReadFilterColumnElement(reader, *column);
    } catch (const Exception& e) {
        TraceDropped(u"filter column", u"", e);
        // Criteria read before the error may still sit in the fields; kind Other makes the writer
        // ignore them and use the kept text.
        column->Kind = TXlsxFilterColumn::TKind::Other;
    }
    return column;
}

// Writes the column number and button attributes first, then the one criteria element that Kind
// selects. Attributes have to come before any child element is started, which fixes this order.
void WriteXlsxFilterColumn(TOpenXmlWriter& w, const TXlsxFilterColumn& column) {
    using TKind = TXlsxFilterColumn::TKind;
    if (column.ColId < 0) return;
    w.WriteStartElementEx(u"filterColumn", false);
    w.WriteAttributeInt(u"colId", column.ColId);
    bool hiddenButton = false, showButton = true;
    // The button settings have no fields of their own in the column, so they come from the kept
    // text, with the defaults set above when there is none.
    FilterColumnButtons(column.Xml, hiddenButton, showButton);
    w.WriteAttributeBoolDef(u"hiddenButton", hiddenButton, false);
    w.WriteAttributeBoolDef(u"showButton", showButton, true);
    switch (column.Kind) {
    case TKind::Values:
        w.WriteStartElementEx(u"filters", false);
        w.WriteAttributeBoolDef(u"blank", column.Blank, false);
        for (const std::u16string& value : column.Values) {
            w.WriteStartElementEx(u"filter", false);
            w.WriteAttributeEx(u"val", value, false);
            w.WriteEndElement();
        }
        w.WriteEndElement();
        break;
    case TKind::Custom:
        w.WriteStartElementEx(u"customFilters", false);
        w.WriteAttributeBoolDef(u"and", column.And, false);
        for (const TXlsxFilterColumn::TCondition& condition : column.Conditions) {
            w.WriteStartElementEx(u"customFilter", false);
            // "equal" is the attribute's default and is left out, as an empty value is no operator.
            if (const std::u16string_view op = CustomFilterOperatorName(condition.Operator); !op.empty())
                w.WriteAttribute(u"operator", op);
            w.WriteAttributeEx(u"val", condition.Value, false);
            w.WriteEndElement();
        }
        w.WriteEndElement();
        break;
    case TKind::Top10:
        w.WriteStartElementEx(u"top10", false);
        w.WriteAttributeBool(u"top", column.Top);
        w.WriteAttributeBoolDef(u"percent", column.Percent, false);
        w.WriteAttributeDouble(u"val", column.TopCount);
        // Optional numbers are written only when reading found them; without the flag the field
        // holds no usable value.
        if (column.HasFilterValue) w.WriteAttributeDouble(u"filterVal", column.FilterValue);
        w.WriteEndElement();
        break;
    case TKind::Dynamic:
        w.WriteStartElementEx(u"dynamicFilter", false);
        w.WriteAttributeEx(u"type", column.DynamicType, false);
        if (column.HasDynamicValue) w.WriteAttributeDouble(u"val", column.DynamicValue);
        if (column.HasDynamicMax) w.WriteAttributeDouble(u"maxVal", column.DynamicMax);
        w.WriteEndElement();
        break;
    case TKind::Other:
        // The inner text goes out unparsed and without new escaping, since it was XML already.
        w.WriteRaw(FilterColumnInnerXml(column.Xml));
        break;
    // A column without criteria still gets its element, for the sake of the button attributes.
    case TKind::None:
        break;
    }
    w.WriteEndElement();
}

} // namespace sorvelin::engine

/*
 * Turns the XML of a chart part into a chart space in memory, and a chart space back into XML.
 * Reading starts at ReadXlsxChartPart, which hands the root to ReadChartSpace; the chart element
 * inside it becomes a tree of records, built recursively by TChartPartReader. Formulas that parse
 * are held as tokens and also listed in the chart definition, while shape, text and foreign markup
 * is carried along as raw XML. Writing walks the same tree through TXlsxChartWriter, which turns
 * the tokens back into text and puts freshly computed caches after them. The writer keeps the
 * current sheet index and one calculation object between these steps, so WriteChartSpace has to
 * set the index before any record is written.
 */
#include "engine/xlsx/XlsxChartPart.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>

#include "engine/features/XlsxChartSpace.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/XlsxChartFormulaRecord.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/CellList.h"
#include "engine/model/ModelCalculation.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XmlReader.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

// Namespaces that the XML standards reserve for xmlns declarations and for the xml prefix.
// ReadStart uses the first to drop declarations, WriteRecord the second to choose a prefix that
// needs no declaration.
constexpr std::u16string_view XmlnsNs = u"http://www.w3.org/2000/xmlns/";
constexpr std::u16string_view XmlNs = u"http://www.w3.org/XML/1998/namespace";
// Deeper trees than any chart has are damage, not charts.
constexpr std::int32_t MaxDepth = 64;

// Accepts the Transitional and the Strict chart namespace alike, whatever form the options name,
// so a part in the other form still reads as a chart.
bool IsChartNs(std::u16string_view ns) {
    return ns == GetOpenXmlNamespaces(false).ChartNs || ns == GetOpenXmlNamespaces(true).ChartNs;
}

// Chart elements whose content is text.
bool IsTextElement(std::u16string_view local) {
    // "f" is listed too, but ReadElement sends it to ReadFormula before it asks this.
    return local == u"f" || local == u"v" || local == u"formatCode" || local == u"separator" || local == u"name";
}

// Elements of the chart vocabulary kept as XML: shape and text properties, rich text and
// extension lists, whose content is DrawingML or another vocabulary.
bool IsKeptAsXml(std::u16string_view local) {
    // Asked only for names in the chart namespace: ReadElement keeps an element of any other
    // namespace as XML without looking at its name.
    return local == u"spPr" || local == u"txPr" || local == u"rich" || local == u"extLst";
}

// Builds the record tree of one chart. Each read method starts with the reader on an element's
// start tag and must consume that element whole, or the enclosing ForEachChild would go on from
// the wrong place. The series count belongs to the instance, so every chart needs its own.
class TChartPartReader {
public:
    // Only references are held: the reader, the options and the chart must outlive this object.
    TChartPartReader(TOpenXmlReader& reader, const TXlsxChartReadOptions& options, TXlsxChartDef& chart)
        : FReader(reader), FOptions(options), FChart(chart) {}

    // Chooses how an element is kept, in this order: raw XML, formula, reference, text, or a
    // record with children read by recursion. The raw XML test comes first, so that a foreign
    // element named "f" is not parsed as a chart formula.
    std::unique_ptr<TXlsxChartRecord> ReadElement(std::int32_t depth) {
        // The root comes in at depth 0, so depth 64 is still read and depth 65 ends the load. This
        // bounds the recursion, and with it the stack, on damaged input.
        if (depth > MaxDepth) RaiseFileInvalid();
        // Copies, because the reader moves on below while the names are still needed.
        const std::u16string ns = FReader.GetNamespaceUri();
        const std::u16string local = FReader.GetLocalName();
        if (!IsChartNs(ns) || IsKeptAsXml(local)) {
            auto kept = std::make_unique<TXlsxChartRecord>();
            kept->LocalName = local;
            kept->NamespaceUri = ns;
            kept->RawXml = FReader.ReadOuterXml();
            return kept;
        }
        if (local == u"f") return ReadFormula();
        // The depth is passed on unchanged; ReadReference adds one for its own children, so the
        // limit also holds through references.
        if (local == u"numRef" || local == u"strRef") return ReadReference(local == u"numRef", depth);
        auto record = std::make_unique<TXlsxChartRecord>();
        // Names and attributes have to be taken before the content is read, which moves the reader
        // past the start tag.
        ReadStart(*record);
        if (IsTextElement(local)) {
            record->Text = FReader.ReadElementText();
            return record;
        }
        FReader.ForEachChild([&] {
            // Excel draws at most 255 series in a chart; a compressed part can repeat one by the
            // hundred thousand.
            if (FReader.GetLocalName() == u"ser" && ++FSeries > MaxSeries) {
                // Traced once, at the 256th series; those after it are skipped without a message.
                if (FSeries == MaxSeries + 1 && TraceEnabled())
                    TraceError(std::make_unique<TRecoveryDroppedItem>(
                        u"More series than a chart holds: the rest are left out.", u"chart series", u""));
                FReader.SkipTag();
                return;
            }
            record->Children.push_back(ReadElement(depth + 1));
        });
        return record;
    }

private:
    // Copies the name, namespace, prefix and attributes of the current element. It does not move
    // the reader.
    void ReadStart(TXlsxChartRecord& record) {
        record.LocalName = FReader.GetLocalName();
        record.NamespaceUri = FReader.GetNamespaceUri();
        record.Prefix = FReader.GetPrefix();
        for (const TXlsxAttribute& a : FReader.GetAttributes()) {
            // Declarations are not kept as attributes: the writer declares the prefixes it uses
            // itself, and a second declaration of the same prefix on one element would be
            // malformed XML.
            if (a.NamespaceUri == XmlnsNs || a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns"))
                continue;
            record.Attributes.push_back({a.NamespaceUri, a.LocalName, a.Prefix, a.Value});
        }
    }

    // An "f" element; null tokens when the formula cannot be read and the load goes on.
    std::unique_ptr<TXlsxChartRecord> ReadFormula() {
        // Collected apart, since whether the result is a formula element or a plain record is
        // known only after parsing.
        TXlsxChartRecord start;
        ReadStart(start);
        const std::u16string text = FReader.ReadElementText();
        std::unique_ptr<TParsedTokenList> tokens;
        // Without a formula workbook, or with empty text, nothing is parsed and the element falls
        // through to the plain record below.
        if (FOptions.Formulas && !text.empty()) {
            try {
                // The part stores the formula without its leading equals sign, as in
                // Sheet1!$A$1:$A$5, so one is put in front for the parser.
                auto parser = TFormulaConvertTextToInternal::CreateRelative(FOptions.Formulas, u"=" + text, true,
                                                                            FOptions.SheetIndex, false);
                parser->SetLoading(nullptr);
                parser->Parse();
                tokens = parser->ExtractTokens();
            } catch (const Exception& e) {
                // Outside recovery the parser's error ends the load. In recovery the tokens stay
                // null, which selects the plain record.
                if (!FOptions.Recovering) throw;
                TraceDropped(u"chart formula", FReader.CurrentPartName(), e);
            }
        }
        if (!tokens) {
            // Kept as its text: it is written back as read and follows no edits.
            auto plain = std::make_unique<TXlsxChartRecord>();
            plain->LocalName = start.LocalName;
            plain->NamespaceUri = start.NamespaceUri;
            plain->Prefix = start.Prefix;
            plain->Attributes = std::move(start.Attributes);
            plain->Text = text;
            return plain;
        }
        auto formula =
            std::make_unique<TXlsxChartFormulaElement>(std::make_unique<TXlsxChartFormulaRecord>(std::move(tokens)));
        formula->LocalName = start.LocalName;
        formula->NamespaceUri = start.NamespaceUri;
        formula->Prefix = start.Prefix;
        formula->Attributes = std::move(start.Attributes);
        // The list holds a plain pointer; the element in the tree owns the formula. Removing a
        // formula element from the tree without removing its entry here would leave a dangling
        // pointer.
        FChart.Formulas.push_back(&formula->Formula());
        return formula;
    }

    // Reads a numRef or strRef. The first formula that parses goes into the record's own Formula
    // field, and the cached values beside it are dropped. Everything else becomes a child, in the
    // order read.
    std::unique_ptr<TXlsxChartRecord> ReadReference(bool isNumber, std::int32_t depth) {
        auto record = std::make_unique<TXlsxChartStrNumRefRecord>();
        record->IsNumber = isNumber;
        ReadStart(*record);
        bool keepCache = false;
        FReader.ForEachChild([&] {
            const std::u16string local = FReader.GetLocalName();
            const bool chart = IsChartNs(FReader.GetNamespaceUri());
            // Only the first parsed formula is taken here; a further "f" goes through ReadElement
            // and ends up among the children.
            if (chart && local == u"f" && !record->Formula) {
                std::unique_ptr<TXlsxChartRecord> f = ReadFormula();
                if (f->Kind == TXlsxChartRecord::TKind::Formula) {
                    // The kind was just checked, so the cast is valid; release and reset move the
                    // ownership to the record.
                    record->Formula.reset(static_cast<TXlsxChartFormulaElement*>(f.release()));
                } else {
                    // A formula kept as text cannot give a cache: the one read stays.
                    keepCache = true;
                    // Formula stays null in this case. WriteReference then writes nothing, and the
                    // text formula and its old cache go out together as ordinary children.
                    record->Children.push_back(std::move(f));
                }
            } else if (chart && (local == u"numCache" || local == u"strCache") && !keepCache) {
                // Computed again from the cells on every write.
                FReader.SkipTag();
            } else {
                record->Children.push_back(ReadElement(depth + 1));
            }
        });
        return record;
    }

    static constexpr std::int32_t MaxSeries = 255;
    // Counts over the whole chart, not per plot. With 200 bar series followed by 100 line series,
    // all the bars and the first 55 lines are kept.
    std::int32_t FSeries = 0;
    TOpenXmlReader& FReader;
    const TXlsxChartReadOptions& FOptions;
    TXlsxChartDef& FChart;
};

// Reads the direct children of chartSpace in whatever order they come. Each branch must consume
// its element, by SkipTag after reading attributes or by a call that reads the content.
void ReadChartSpace(TOpenXmlReader& r, const TXlsxChartReadOptions& options, TXlsxChartSpace& space) {
    // Set before the children, so a chart space without a style element has style 2, the value
    // WriteChartSpace leaves out.
    space.Style = 2;
    r.ForEachChild([&] {
        const std::u16string local = r.GetLocalName();
        if (!IsChartNs(r.GetNamespaceUri())) {
            r.SkipTag();
        } else if (local == u"date1904") {
            space.Date1904 = r.GetAttributeBool(u"val", false);
            r.SkipTag();
        } else if (local == u"lang") {
            space.Lang = r.GetAttribute(u"val");
            r.SkipTag();
        } else if (local == u"roundedCorners") {
            space.RoundedCorners = r.GetAttributeBool(u"val", false);
            r.SkipTag();
        } else if (local == u"style") {
            space.Style = r.GetAttributeInt(u"val", 2);
            r.SkipTag();
        } else if (local == u"clrMapOvr") {
            space.ColorMapOverrideXml = r.ReadOuterXml();
        } else if (local == u"pivotSource") {
            // An empty element leaves PivotSource null, so none is written back.
            if (r.IsEmptyElement()) {
                r.SkipTag();
                return;
            }
            space.PivotSource = std::make_unique<TPivotSource>();
            r.ForEachChild([&] {
                const std::u16string child = r.GetLocalName();
                if (child == u"name") {
                    space.PivotSource->Name = r.ReadElementText();
                } else if (child == u"fmtId") {
                    space.PivotSource->FormatId = r.GetAttributeInt(u"val", 0);
                    r.SkipTag();
                } else if (child == u"extLst") {
                    // Appended rather than assigned, so several extension lists are all kept.
                    space.PivotSource->ExtensionXml += r.ReadOuterXml();
                } else {
                    r.SkipTag();
                }
            });
        } else if (local == u"protection") {
            if (r.IsEmptyElement()) {
                r.SkipTag();
                return;
            }
            space.Protection = std::make_unique<TChartProtection>();
            TChartProtection& p = *space.Protection;
            r.ForEachChild([&] {
                const std::u16string child = r.GetLocalName();
                // A flag element without val means true. The writer mirrors this: it writes val
                // only for false, so a bare c:data element comes back as it was.
                const bool value = r.GetAttributeBool(u"val", true);
                if (child == u"chartObject")
                    p.ChartObject = value;
                else if (child == u"data")
                    p.Data = value;
                else if (child == u"formatting")
                    p.Formatting = value;
                else if (child == u"selection")
                    p.Selection = value;
                else if (child == u"userInterface")
                    p.UserInterface = value;
                r.SkipTag();
            });
        } else if (local == u"chart") {
            space.Chart = std::make_unique<TXlsxChartDef>();
            // The reader object is needed only for this call; the chart it fills stays owned by
            // the space, and so do the formulas listed in it.
            TChartPartReader reader(r, options, *space.Chart);
            space.Chart->Root = reader.ReadElement(0);
        } else if (local == u"spPr") {
            space.ShapePropertiesXml = r.ReadOuterXml();
        } else if (local == u"txPr") {
            space.TextPropertiesXml = r.ReadOuterXml();
        } else if (local == u"printSettings") {
            space.PrintSettingsXml = r.ReadOuterXml();
        } else if (local == u"userShapes") {
            space.UserShapesId = r.GetRelAttribute(u"id");
            r.SkipTag();
        } else if (local == u"extLst") {
            space.ExtensionXml += r.ReadOuterXml();
        } else {
            // externalData among them: the embedded workbook is not written back.
            r.SkipTag();
        }
    });
}

void WriteChartPartVal(TXmlWriter& xml, std::u16string_view name, std::u16string_view value) {
    xml.WriteEmptyElement(name, {{u"val", value}});
}

// An element holding text, with its end tag even when the text is empty.
void WriteChartPartText(TXmlWriter& xml, std::u16string_view name, std::u16string_view text) {
    xml.WriteStartElement(name);
    // The empty raw write closes the start tag. With compact empty elements switched on, an empty
    // text would otherwise come out as a single self-closed tag.
    xml.WriteRaw(u"");
    xml.WriteString(text, false);
    xml.WriteEndElement();
}

std::u16string ChartPartIntText(std::int64_t value) {
    return ToUtf16(std::to_string(value));
}

} // namespace

// Never returns null. Only the first chartSpace root in a chart namespace is read; any other root
// element is skipped and leaves the space as constructed.
std::unique_ptr<TXlsxChartSpace> ReadXlsxChartPart(const std::vector<std::uint8_t>& bytes,
                                                   const TXlsxChartReadOptions& options) {
    auto space = std::make_unique<TXlsxChartSpace>();
    TMemoryStream stream(bytes);
    TOpenXmlReader reader(stream, options.Strict);
    bool seen = false;
    reader.ForEachRootElement([&] {
        if (!seen && reader.GetLocalName() == u"chartSpace" && IsChartNs(reader.GetNamespaceUri())) {
            seen = true;
            ReadChartSpace(reader, options, *space);
        } else {
            reader.SkipTag();
        }
    });
    return space;
}

// ---- writing ----

TXlsxChartWriter::TXlsxChartWriter(TWorkbook& workbook, IFormulaWorkbook* formulas, bool strict)
    : FWorkbook(workbook), FFormulas(formulas), FStrict(strict) {}

// Defined here because the header only declares TModelCalculation, and a unique_ptr needs the
// complete type to delete it.
TXlsxChartWriter::~TXlsxChartWriter() = default;

// Writes the children in the order the chart schema demands, whatever order they were read in. The
// c, a and r prefixes are bound here on the root to the form the writer was made for, and
// WriteRecord relies on c and r being bound.
std::string TXlsxChartWriter::WriteChartSpace(const TXlsxChartSpace& space, std::int32_t sheetIndex,
                                              const std::set<std::u16string>& keptIds) {
    // WriteCache evaluates the formulas relative to this sheet, so it is set before any record is
    // written.
    FSheetIndex = sheetIndex;
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(FStrict);
    const std::vector<std::uint8_t> bytes = WriteXmlToBytes([&](TXmlWriter& xml) {
        xml.SetCompactEmptyElements(true);
        xml.WriteStartDocument(true, u"UTF-8");
        xml.WriteRaw(u"\r\n");
        xml.WriteStartElement(u"c:chartSpace");
        xml.WriteAttributeString(u"xmlns:c", ns.ChartNs);
        xml.WriteAttributeString(u"xmlns:a", ns.DrawingMlNs);
        xml.WriteAttributeString(u"xmlns:r", ns.RelationshipsNs);
        WriteChartPartVal(xml, u"c:date1904", space.Date1904 ? u"1" : u"0");
        if (!space.Lang.empty()) WriteChartPartVal(xml, u"c:lang", space.Lang);
        WriteChartPartVal(xml, u"c:roundedCorners", space.RoundedCorners ? u"1" : u"0");
        // Left out at 2, because the reader takes a missing style as 2.
        if (space.Style != 2) WriteChartPartVal(xml, u"c:style", ChartPartIntText(space.Style));
        xml.WriteRaw(space.ColorMapOverrideXml);
        if (space.PivotSource) {
            xml.WriteStartElement(u"c:pivotSource");
            WriteChartPartText(xml, u"c:name", space.PivotSource->Name);
            WriteChartPartVal(xml, u"c:fmtId", ChartPartIntText(space.PivotSource->FormatId));
            xml.WriteRaw(space.PivotSource->ExtensionXml);
            xml.WriteEndElement();
        }
        if (const TChartProtection* p = space.Protection.get()) {
            xml.WriteStartElement(u"c:protection");
            const std::pair<std::u16string_view, bool> flags[] = {{u"c:chartObject", p->ChartObject},
                                                                  {u"c:data", p->Data},
                                                                  {u"c:formatting", p->Formatting},
                                                                  {u"c:selection", p->Selection},
                                                                  {u"c:userInterface", p->UserInterface}};
            for (const auto& [name, value] : flags) {
                xml.WriteStartElement(name);
                if (!value) xml.WriteAttributeString(u"val", u"0");
                xml.WriteEndElement();
            }
            xml.WriteEndElement();
        }
        if (space.Chart && space.Chart->Root) WriteRecord(xml, *space.Chart->Root);
        xml.WriteRaw(space.ShapePropertiesXml);
        xml.WriteRaw(space.TextPropertiesXml);
        xml.WriteRaw(space.PrintSettingsXml);
        // A chart drawing read into the model without any shape draws nothing on the chart.
        if (!space.UserShapesId.empty() && keptIds.count(space.UserShapesId) &&
            !(space.UserShapes && space.UserShapes->empty())) {
            xml.WriteEmptyElement(u"c:userShapes", {{u"r:id", space.UserShapesId}});
        }
        xml.WriteRaw(space.ExtensionXml);
        xml.WriteEndElement();
    });
    return std::string(bytes.begin(), bytes.end());
}

// Writes a record and, by recursion, all below it. The order is fixed: attributes, text or
// formula, a reference's formula and cache, then the children.
void TXlsxChartWriter::WriteRecord(TXmlWriter& xml, const TXlsxChartRecord& record) {
    // Raw XML stands for the whole element, so nothing else of the record is written.
    if (!record.RawXml.empty()) {
        xml.WriteRaw(record.RawXml);
        return;
    }
    // The prefix read is not used: a record without raw XML comes from a chart namespace, and c is
    // bound to the file's own form of it. A Transitional record can so be written into a Strict
    // part.
    xml.WriteStartElement(u"c:" + record.LocalName);
    // Numbers the prefixes made up for this element. Two attributes from other namespaces give
    // xmlns:n1 with n1:x, then xmlns:n2 with n2:y. A nested element starts again at n1, which is
    // valid because its declaration overrides the outer one.
    std::int32_t declared = 0;
    for (const TXlsxChartAttribute& a : record.Attributes) {
        std::u16string prefix;
        if (a.NamespaceUri.empty()) {
        } else if (a.NamespaceUri == GetOpenXmlNamespaces(FStrict).RelationshipsNs ||
                   a.NamespaceUri == GetOpenXmlNamespaces(!FStrict).RelationshipsNs) {
            // Either form of the relationships namespace becomes r, which the root binds to the
            // form being written.
            prefix = u"r";
        } else if (a.NamespaceUri == XmlNs) {
            prefix = u"xml";
        } else {
            prefix = u"n" + ChartPartIntText(++declared);
            xml.WriteAttributeString(u"xmlns:" + prefix, a.NamespaceUri);
        }
        xml.WriteAttributeString((prefix.empty() ? std::u16string() : prefix + u":") + a.LocalName, a.Value);
    }
    // Formula and reference records count as content even with no text or children, since their
    // content lies in fields of their own.
    const bool hasContent =
        !record.Text.empty() || !record.Children.empty() || record.Kind != TXlsxChartRecord::TKind::Plain;
    if (!hasContent) {
        xml.WriteEndElement();
        return;
    }
    // Written with its end tag even when it comes out empty.
    xml.WriteRaw(u"");
    if (record.Kind == TXlsxChartRecord::TKind::Formula) {
        // The cast relies on Kind: a formula kept as text has kind Plain and goes to the other
        // branch.
        const TParsedTokenList* tokens = static_cast<const TXlsxChartFormulaElement&>(record).Formula().GetTokens();
        if (tokens && tokens->Count() > 0)
            xml.WriteString(TFormulaConvertInternalToText::AsString(*tokens, 0, 0, nullptr, FFormulas, 0, true, false,
                                                                    false, true, 0),
                            false);
    } else {
        xml.WriteString(record.Text, false);
    }
    if (record.Kind == TXlsxChartRecord::TKind::Reference)
        WriteReference(xml, static_cast<const TXlsxChartStrNumRefRecord&>(record));
    for (const auto& child : record.Children)
        WriteRecord(xml, *child);
    xml.WriteEndElement();
}

// The formula goes first and its cache directly after it, the order the schema asks for. A
// reference without a parsed formula has both among its children instead.
void TXlsxChartWriter::WriteReference(TXmlWriter& xml, const TXlsxChartStrNumRefRecord& record) {
    if (!record.Formula) return;
    WriteRecord(xml, *record.Formula);
    WriteCache(xml, record);
}

// Computes the cached points from the cells. All values are collected before the first tag is
// written, so each early return leaves the cache out entirely and never half written.
void TXlsxChartWriter::WriteCache(TXmlWriter& xml, const TXlsxChartStrNumRefRecord& record) {
    const TParsedTokenList* tokens = record.Formula->Formula().GetTokens();
    if (!tokens || tokens->Count() == 0) return;
    TSheetList& sheets = FWorkbook.Sheets();
    // Made once and reused for later references and charts. It is given pointers to the cell
    // lists, so sheets must not be added or removed while the writer is in use.
    if (!FCalculation) {
        std::vector<TCellList*> cells;
        for (std::int32_t i = 0; i < sheets.Count(); ++i)
            cells.push_back(&sheets.GetItem(i).Cells());
        FCalculation = std::make_unique<TModelCalculation>(FWorkbook.Globals(), std::move(cells));
    }
    std::vector<TEvalRef> refs;
    if (!FCalculation->EvaluateRanges(*tokens, FSheetIndex, 0, 0, refs)) return;
    // The points: every cell of every range, rows first within a range.
    std::vector<TCellValue> values;
    std::int32_t firstXf = -1;
    // 1,048,576 points, exactly one full xlsx column. A full column still gets a cache; one cell
    // more and the reference is written without any.
    constexpr std::size_t MaxPoints = 1u << 20;
    for (const TEvalRef& ref : refs) {
        // Sheet numbers in a reference are 1-based, hence the minus one below. One range across
        // several sheets, or a sheet outside the workbook, means no cache at all.
        if (ref.Sheet1 != ref.Sheet2 || ref.Sheet1 < 1 || ref.Sheet1 > sheets.Count()) return;
        TCellList& cells = sheets.GetItem(ref.Sheet1 - 1).Cells();
        for (std::int32_t row = ref.Row1; row <= ref.Row2; ++row)
            for (std::int32_t col = ref.Col1; col <= ref.Col2; ++col) {
                if (values.size() >= MaxPoints) return;
                std::int32_t xf = 0;
                TCellValue value;
                cells.GetValue(row, col, -1, xf, value);
                // A formula cell counts as its stored result, so the type tests below see a number
                // or text instead of a formula.
                if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.FormulaResult());
                // The first cell of the first range gives the format code for the whole cache,
                // even when that cell is empty.
                if (firstXf < 0) firstXf = xf;
                values.push_back(std::move(value));
            }
    }
    const bool dates1904 = FWorkbook.Globals().GetDates1904();
    xml.WriteStartElement(record.IsNumber ? u"c:numCache" : u"c:strCache");
    if (record.IsNumber) {
        std::u16string format;
        const TXFRecordList& xfs = FWorkbook.Globals().GetCellXF();
        if (firstXf >= 0 && firstXf < xfs.Count())
            format = FWorkbook.Globals().GetFormats().GetFormatString(xfs.GetItem(firstXf)->FormatIndex());
        WriteChartPartText(xml, u"c:formatCode", format.empty() ? u"General" : format);
    }
    // Counts every cell, also those that get no point below. With 5, an empty cell and 7, ptCount
    // is 3 and the points have idx 0 and 2, so the gap keeps its place.
    WriteChartPartVal(xml, u"c:ptCount", ChartPartIntText(static_cast<std::int64_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TCellValue& v = values[i];
        std::u16string text;
        if (record.IsNumber) {
            double number = 0;
            if (v.IsNumber()) {
                number = v.AsNumber();
            } else if (v.IsDateTime()) {
                // The serial number of a date depends on the workbook's date system, so the same
                // day gives different numbers under 1900 and 1904.
                number = v.ToDateTime(dates1904);
            } else if (v.IsString()) {
                // Text that reads as a number, such as "12", gives a point in a number cache;
                // "abc" gives none.
                if (!TryParseXmlDouble(v.ToString(), number)) continue;
            } else {
                continue;
            }
            text = FormatDoubleText(number);
        } else {
            if (v.IsEmpty()) continue;
            // A number in a string cache is written from its bare value; the cell's number format
            // plays no part.
            text = v.IsNumber() ? FormatDoubleText(v.AsNumber()) : CellValueToString(v);
        }
        xml.WriteStartElement(u"c:pt");
        xml.WriteAttributeString(u"idx", ChartPartIntText(static_cast<std::int64_t>(i)));
        WriteChartPartText(xml, u"c:v", text);
        xml.WriteEndElement();
    }
    xml.WriteEndElement();
}

} // namespace sorvelin::engine

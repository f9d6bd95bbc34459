// The print settings of a sheet part: print options, margins, page setup,
// header and footer, manual page breaks.
#include "engine/model/PageBreakList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxRecordWriter.h"

namespace sorvelin::engine {

// Centring comes from the page setup, headings and grid lines from the sheet globals. Each flag is
// passed with its schema default, which is true only for gridLinesSet.
void TXlsxRecordWriter::WritePrintOptions(TSheet& sheet) {
    TOpenXmlWriter& writer = Writer();
    const TPageSetup& setup = sheet.PageSetup();
    const TSheetGlobals& globals = sheet.SheetGlobals();
    writer.WriteStartElement(u"printOptions");
    writer.WriteAttributeBoolDef(u"horizontalCentered", setup.HorizontallyCentered, false);
    writer.WriteAttributeBoolDef(u"verticalCentered", setup.VerticallyCentered, false);
    writer.WriteAttributeBoolDef(u"headings", globals.PrintHeaders, false);
    writer.WriteAttributeBoolDef(u"gridLines", globals.PrintGridLines, false);
    writer.WriteAttributeBoolDef(u"gridLinesSet", globals.GridSet, true);
    writer.WriteEndElement();
}

// The names of the four sides come from the caller, since a chart uses l, r, t and b; the header
// and footer names are fixed.
void TXlsxRecordWriter::WritePageMargins(const TPageSetup& setup, std::u16string_view left, std::u16string_view right,
                                         std::u16string_view top, std::u16string_view bottom) {
    const TSetupRecord* record = setup.Setup();
    if (!record) return;
    const TXlsMargins margins = setup.GetMargins();
    const double header = record->GetHeaderMargin();
    const double footer = record->GetFooterMargin();
    // The margins go out together or not at all: a left margin of -1 beside five of 0.75 writes no
    // element. Zero is accepted. The test stands before the start element, so the early return
    // leaves nothing open.
    if (margins.Left < 0 || margins.Right < 0 || margins.Top < 0 || margins.Bottom < 0 || header < 0 || footer < 0)
        return;
    TOpenXmlWriter& writer = Writer();
    writer.WriteStartElementEx(u"pageMargins", false);
    writer.WriteAttributeDouble(left, margins.Left);
    writer.WriteAttributeDouble(right, margins.Right);
    writer.WriteAttributeDouble(top, margins.Top);
    writer.WriteAttributeDouble(bottom, margins.Bottom);
    writer.WriteAttributeDouble(u"header", header);
    writer.WriteAttributeDouble(u"footer", footer);
    writer.WriteEndElement();
}

// Writes nothing without a setup record. The setup is not const because reading the options may
// complete the record.
void TXlsxRecordWriter::WritePageSetup(TPageSetup& setup, std::int32_t& relationshipCounter, bool chart) {
    TSetupRecord* record = setup.Setup();
    if (!record) return;
    TOpenXmlWriter& writer = Writer();
    // Asked before GetOptions, which may complete the record and so could change the answer. When
    // false, paper size, scale, orientation, resolutions and copies are all left out.
    const bool valid = !record->HasInvalidPrinterSettings();
    writer.WriteStartElementEx(u"pageSetup", false);
    if (valid) {
        writer.WriteAttributeIntDef(u"paperSize", record->GetPaperSize(), 1);
        writer.WriteAttributeIntDef(u"scale", record->GetScale(), 100);
    }
    // Read through the writing getter, which completes settings that are not valid.
    const std::int32_t options = record->GetOptions(!chart);
    // Bit 0x0080 governs two attributes, this number and useFirstPageNumber below, so they appear
    // together. Without a stored start the number is 1. The cast wraps a negative start: -1 is
    // written as 4294967295.
    if ((options & 0x0080) != 0) {
        const std::int32_t first = record->GetPageStart().value_or(1);
        writer.WriteAttributeUInt(u"firstPageNumber", static_cast<std::uint32_t>(first));
    }
    writer.WriteAttributeIntDef(u"fitToWidth", record->GetFitWidth(), 1);
    writer.WriteAttributeIntDef(u"fitToHeight", record->GetFitHeight(), 1);
    if ((options & 0x0001) != 0) writer.WriteAttribute(u"pageOrder", u"overThenDown");
    if (!valid) writer.WriteAttribute(u"usePrinterDefaults", u"0");
    if ((options & 0x0008) != 0) writer.WriteAttribute(u"blackAndWhite", u"1");
    if ((options & 0x0010) != 0) writer.WriteAttribute(u"draft", u"1");
    // A set bit means portrait, a clear one landscape.
    if (valid) writer.WriteAttribute(u"orientation", (options & 0x0002) != 0 ? u"portrait" : u"landscape");
    if ((options & 0x0080) != 0) writer.WriteAttribute(u"useFirstPageNumber", u"1");
    // Bit 0x0020 decides whether the attribute is written, 0x0200 only which value it gets: 0x0220
    // gives atEnd, 0x0020 asDisplayed, and 0x0200 alone nothing.
    if ((options & 0x0020) != 0)
        writer.WriteAttribute(u"cellComments", (options & 0x0200) != 0 ? u"atEnd" : u"asDisplayed");
    // Bits 10 and 11 form a number from 0 to 3: 0x0800 shifted by 10 is 2, so dash. Zero writes no
    // attribute.
    switch ((options >> 10) & 3) {
    case 1:
        writer.WriteAttribute(u"errors", u"blank");
        break;
    case 2:
        writer.WriteAttribute(u"errors", u"dash");
        break;
    case 3:
        writer.WriteAttribute(u"errors", u"NA");
        break;
    default:
        break;
    }
    if (valid) {
        writer.WriteAttributeIntDef(u"horizontalDpi", record->GetHResolution(), 600);
        writer.WriteAttributeIntDef(u"verticalDpi", record->GetVResolution(), 600);
        writer.WriteAttributeIntDef(u"copies", record->GetCopies(), 1);
    }
    // The counter is raised before use, so a caller passing 0 gets relationship 1. It is a
    // reference and changes only here, which lets the caller see whether an id was taken.
    if (setup.Pls()) {
        ++relationshipCounter;
        writer.WriteRelationshipIdAttribute(u"id", relationshipCounter);
    }
    writer.WriteEndElement();
}

// The odd texts are written only when not empty. The even and first texts depend on their flag
// alone: with it they are written even if empty, without it their text is dropped. The schema
// fixes the order odd, even, first, so the blocks must not be swapped.
void TXlsxRecordWriter::WriteHeaderFooter(const TPageSetup& setup) {
    if (!setup.Setup()) return;
    TOpenXmlWriter& writer = Writer();
    const THeaderAndFooter& hf = setup.HeaderAndFooter;
    writer.WriteStartElement(u"headerFooter");
    writer.WriteAttributeBoolDef(u"differentOddEven", hf.DiffEvenPages, false);
    writer.WriteAttributeBoolDef(u"differentFirst", hf.DiffFirstPage, false);
    writer.WriteAttributeBoolDef(u"scaleWithDoc", hf.ScaleWithDoc, true);
    writer.WriteAttributeBoolDef(u"alignWithMargins", hf.AlignMargins, true);
    if (!hf.DefaultHeader.empty()) writer.WriteElementString(u"oddHeader", hf.DefaultHeader);
    if (!hf.DefaultFooter.empty()) writer.WriteElementString(u"oddFooter", hf.DefaultFooter);
    if (hf.DiffEvenPages) {
        writer.WriteElementString(u"evenHeader", hf.EvenHeader);
        writer.WriteElementString(u"evenFooter", hf.EvenFooter);
    }
    if (hf.DiffFirstPage) {
        writer.WriteElementString(u"firstHeader", hf.FirstHeader);
        writer.WriteElementString(u"firstFooter", hf.FirstFooter);
    }
    writer.WriteEndElement();
}

// A horizontal break separates rows, hence the pairing of HPageBreaks with rowBreaks.
void TXlsxRecordWriter::WriteRowBreaks(TSheet& sheet) {
    WritePageBreaks(sheet.SheetGlobals().HPageBreaks(), u"rowBreaks");
}

void TXlsxRecordWriter::WriteColBreaks(TSheet& sheet) {
    WritePageBreaks(sheet.SheetGlobals().VPageBreaks(), u"colBreaks");
}

void TXlsxRecordWriter::WritePageBreaks(const IPageBreakList& breaks, std::u16string_view name) {
    // The xlsx format holds every break; the limit of the binary format does not apply here.
    const std::int32_t n = breaks.GetCount();
    // An empty list writes no element at all.
    if (n <= 0) return;
    TOpenXmlWriter& writer = Writer();
    writer.WriteStartElementEx(name, false);
    writer.WriteAttributeInt(u"count", n);
    // Equal to count because each break below is written with man set to 1. Leaving a break out of
    // the loop would require lowering both numbers.
    writer.WriteAttributeInt(u"manualBreakCount", n);
    for (std::int32_t i = 0; i < n; ++i) {
        const TPageBreak& brk = breaks.GetItem(i);
        writer.WriteStartElementEx(u"brk", false);
        writer.WriteAttributeInt(u"id", brk.GetId());
        // Zero is the schema default for min and max and is left out: a break with id 10, min 0
        // and max 16383 gets id, max and man.
        if (brk.GetMin() > 0) writer.WriteAttributeInt(u"min", brk.GetMin());
        if (brk.GetMax() > 0) writer.WriteAttributeInt(u"max", brk.GetMax());
        writer.WriteAttribute(u"man", u"1");
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

// The order header and footer, margins, page setup is the one the chart schema asks for. The
// counter is local and starts at 0, so the chart's page setup can only use relationship 1. Without
// a setup record none of the three writes anything.
void TXlsxRecordWriter::WriteChartPrintSettings(TPageSetup& setup) {
    std::int32_t relationshipCounter = 0;
    WriteHeaderFooter(setup);
    WritePageMargins(setup, u"l", u"r", u"t", u"b");
    WritePageSetup(setup, relationshipCounter, true);
}

} // namespace sorvelin::engine

/*
 * Reads the print-related elements of a sheet into its page setup and sheet globals. One entry
 * function looks at the element the reader stands on and passes it to a handler, which takes the
 * attributes first and then moves the reader past the element. Either destination may be null: its
 * values are dropped, but the element is still consumed, so the caller's loop stays in step.
 * Missing attributes take the default given at each call.
 */
#include "engine/xlsx/XlsxPrintSettingsReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "engine/model/PageBreakList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/SheetGlobals.h"

namespace sorvelin::engine {

namespace {

// A 64-bit attribute narrowed for the range-checked setters, which report the
// value when it lies outside 0..65535.
std::int32_t Narrow(std::int64_t value) {
    // Clamping keeps a huge value out of range where a plain cast could wrap it into range:
    // 4294967396 would become 100 and pass as a scale, but here it becomes 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A missing margin gives 0, and so does NaN or infinity. Negative values pass through unchanged.
double MarginAttribute(TOpenXmlReader& reader, std::u16string_view name) {
    const double value = reader.GetAttributeDouble(name, 0);
    return std::isfinite(value) ? value : 0;
}

void ReadPrintOptions(TOpenXmlReader& reader, TPageSetup* setup, TSheetGlobals* globals) {
    if (setup) {
        setup->HorizontallyCentered = reader.GetAttributeBool(u"horizontalCentered", false);
        setup->VerticallyCentered = reader.GetAttributeBool(u"verticalCentered", false);
    }
    if (globals) {
        globals->PrintHeaders = reader.GetAttributeBool(u"headings", false);
        globals->PrintGridLines = reader.GetAttributeBool(u"gridLines", false);
        // Unlike the other print options, this one is true when the attribute is missing.
        globals->GridSet = reader.GetAttributeBool(u"gridLinesSet", true);
    }
    reader.SkipTag();
}

void ReadPageMargins(TOpenXmlReader& reader, TPageSetup* setup) {
    if (setup) {
        TXlsMargins margins;
        margins.Left = MarginAttribute(reader, u"left");
        margins.Bottom = MarginAttribute(reader, u"bottom");
        margins.Right = MarginAttribute(reader, u"right");
        margins.Top = MarginAttribute(reader, u"top");
        margins.Header = MarginAttribute(reader, u"header");
        margins.Footer = MarginAttribute(reader, u"footer");
        setup->SetMargins(margins);
    }
    reader.SkipTag();
}

// The result is a two-bit number, 0 to 3, which the caller shifts into bits 10 and 11 of the
// options. The match is case-sensitive, and any other text, or none, gives 0.
std::int32_t PrintErrorsBits(const std::u16string& text) {
    if (text == u"blank") return 1;
    if (text == u"dash") return 2;
    if (text == u"NA") return 3;
    return 0;
}

void ReadPageSetup(TOpenXmlReader& reader, TPageSetup* setup) {
    if (!setup) {
        reader.SkipTag();
        return;
    }
    // Must come before Setup(), whose result is dereferenced without a null check.
    setup->EnsureRequiredRecords();
    TSetupRecord& record = *setup->Setup();
    // The paper size is masked to its low 16 bits, not range-checked as the scale is: 65537
    // becomes 1.
    record.SetPaperSize(static_cast<std::int32_t>(reader.GetAttributeInt64(u"paperSize", 1) & 0xFFFF));
    record.SetScale(Narrow(reader.GetAttributeInt64(u"scale", 100)));
    const std::int64_t first = reader.GetAttributeInt64(u"firstPageNumber", 1);
    // The low 16 bits are stored as a signed number, so 65535 is kept as -1 and 40000 as -25536.
    record.SetPageStart(static_cast<std::int16_t>(first & 0xFFFF));
    record.SetFitWidth(Narrow(reader.GetAttributeInt64(u"fitToWidth", 1)));
    record.SetFitHeight(Narrow(reader.GetAttributeInt64(u"fitToHeight", 1)));

    const std::u16string orientation = reader.GetAttribute(u"orientation");
    // A pointer, so a missing attribute (null) can be told from a present one; a missing one sets
    // neither comment bit.
    const std::u16string* comments = reader.FindAttribute(u"cellComments");
    const bool printerDefaults = reader.GetAttributeBool(u"usePrinterDefaults", true);
    // Each setting adds its bit. Portrait with usePrinterDefaults false and errors "dash" gives
    // 0x0002 + 0x0004 + (2 << 10) = 0x0806; comments "atEnd" set both 0x0020 and 0x0200.
    std::int32_t options = 0;
    if (reader.GetAttribute(u"pageOrder") == u"overThenDown") options |= 0x0001;
    if (orientation == u"portrait") options |= 0x0002;
    if (!printerDefaults) options |= 0x0004;
    if (reader.GetAttributeBool(u"blackAndWhite", false)) options |= 0x0008;
    if (reader.GetAttributeBool(u"draft", false)) options |= 0x0010;
    if (comments && *comments != u"none") options |= 0x0020;
    if (orientation == u"default") options |= 0x0040;
    if (reader.GetAttributeBool(u"useFirstPageNumber", false)) options |= 0x0080;
    if (comments && *comments == u"atEnd") options |= 0x0200;
    options |= PrintErrorsBits(reader.GetAttribute(u"errors")) << 10;
    record.SetOptions(options);

    const std::int64_t hDpi = reader.GetAttributeInt64(u"horizontalDpi", 600);
    // A negative resolution, or one of INT32_MAX or more, is passed over and the record keeps the
    // value it had.
    if (hDpi >= 0 && hDpi < INT32_MAX) record.SetHResolution(Narrow(hDpi));
    const std::int64_t vDpi = reader.GetAttributeInt64(u"verticalDpi", 600);
    if (vDpi >= 0 && vDpi < INT32_MAX) record.SetVResolution(Narrow(vDpi));
    record.SetCopies(Narrow(reader.GetAttributeInt64(u"copies", 1)));

    std::vector<std::uint8_t> bytes;
    std::u16string target, contentType;
    // The id attribute belongs to the pageSetup element, so the linked part is read before SkipTag
    // leaves it.
    reader.ReadLinkedPartBytes(u"id", bytes, target, contentType);
    if (!bytes.empty()) setup->SetPrinterDriverSettings(TBytes(bytes.begin(), bytes.end()));
    // The setters above left the not-valid state; the file said the printer values are not valid.
    if (!printerDefaults) record.SetPrinterSettingsInvalid();
    reader.SkipTag();
}

void ReadHeaderFooter(TOpenXmlReader& reader, TPageSetup* setup) {
    // Filled from a fresh object that replaces the old one whole, so texts the file leaves out do
    // not survive from an earlier state.
    THeaderAndFooter hf;
    hf.DiffEvenPages = reader.GetAttributeBool(u"differentOddEven", false);
    hf.DiffFirstPage = reader.GetAttributeBool(u"differentFirst", false);
    hf.ScaleWithDoc = reader.GetAttributeBool(u"scaleWithDoc", true);
    hf.AlignMargins = reader.GetAttributeBool(u"alignWithMargins", true);
    // The children are walked even without a page setup, because that is what moves the reader
    // past the element. Each child is either read as text or skipped, never left standing.
    reader.ForEachChild([&] {
        const std::u16string& local = reader.GetLocalName();
        std::u16string* text = local == u"oddHeader"     ? &hf.DefaultHeader
                               : local == u"oddFooter"   ? &hf.DefaultFooter
                               : local == u"evenHeader"  ? &hf.EvenHeader
                               : local == u"evenFooter"  ? &hf.EvenFooter
                               : local == u"firstHeader" ? &hf.FirstHeader
                               : local == u"firstFooter" ? &hf.FirstFooter
                                                         : nullptr;
        if (text)
            *text = reader.ReadElementText();
        else
            reader.SkipTag();
    });
    if (setup) setup->HeaderAndFooter = std::move(hf);
}

void ReadPageBreaks(TOpenXmlReader& reader, IPageBreakList* breaks) {
    reader.ForEachChild([&] {
        // Only breaks marked as manual are taken; one without the "man" attribute counts as
        // automatic and is dropped.
        if (breaks && reader.GetLocalName() == u"brk" && reader.GetAttributeBool(u"man", false)) {
            const std::int32_t id = reader.GetAttributeInt(u"id", 0);
            const std::int32_t min = reader.GetAttributeInt(u"min", 0);
            const std::int32_t max = reader.GetAttributeInt(u"max", 0);
            // The flag stands between the two bounds: id 10, min 0, max 16383 is passed as (10, 0,
            // false, 16383).
            breaks->AppendBreak(id, min, false, max);
        }
        reader.SkipTag();
    });
}

} // namespace

// The name is held by reference into the reader, so it is compared only before a handler moves the
// reader on; the else-if chain ensures that.
bool ReadXlsxPrintSetting(TOpenXmlReader& reader, TPageSetup* setup, TSheetGlobals* globals) {
    const std::u16string& local = reader.GetLocalName();
    if (local == u"printOptions") {
        ReadPrintOptions(reader, setup, globals);
    } else if (local == u"pageMargins") {
        ReadPageMargins(reader, setup);
    } else if (local == u"pageSetup") {
        ReadPageSetup(reader, setup);
    } else if (local == u"headerFooter") {
        ReadHeaderFooter(reader, setup);
    } else if (local == u"rowBreaks") {
        ReadPageBreaks(reader, globals ? &globals->HPageBreaks() : nullptr);
    } else if (local == u"colBreaks") {
        ReadPageBreaks(reader, globals ? &globals->VPageBreaks() : nullptr);
    } else {
        // The element has not been consumed here, so the caller still has to read or skip it.
        return false;
    }
    return true;
}

} // namespace sorvelin::engine

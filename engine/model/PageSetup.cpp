/*
 * Holds a sheet's page setup, moves it between records and fields, and turns header and footer
 * codes into HTML. TSetupRecord edits the SETUP body in place by byte offset, and its printer
 * setters first replace settings that are not valid. TPageSetup keeps that record beside margins,
 * texts and driver settings; its SaveToStream and TotalSize must change together, since one counts
 * what the other writes. HeaderFooterSectionToHtml stands apart: it walks one section, collects
 * plain text, and flushes it in the style in force before a format code changes that style.
 */
#include "engine/model/PageSetup.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "engine/formulas/PlsRecord.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DateTimeText.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

namespace {

// Room for the last field, the 16-bit word at offset 32.
constexpr std::size_t SetupSize = 34;
// Handed out by GetMargins for a side margin below 0, which means unset; saving writes no record
// for such a margin.
constexpr double DefaultSideMargin = 0.7480314960629921;
constexpr double DefaultTopMargin = 0.984251968503937;
constexpr std::int32_t MaxHeaderLength = 255;

// Both ends are allowed. Setters call this before they touch the record, so a refused value leaves
// it as it was.
void CheckRange(std::int32_t value, std::int32_t min, std::int32_t max, const char16_t* property) {
    if (value < min || value > max)
        Raise(TEngineError::PropertyIndexOutOfRange, {static_cast<std::int64_t>(value), std::u16string(property),
                                                      static_cast<std::int64_t>(min), static_cast<std::int64_t>(max)});
}

// The length counts UTF-16 units, so a character outside the basic plane counts as two. 255 units
// pass, 256 raise.
void CheckHeaderLength(const std::u16string& text) {
    if (static_cast<std::int32_t>(text.size()) > MaxHeaderLength)
        Raise(TEngineError::HeaderFooterTooLong, {text, static_cast<std::int64_t>(MaxHeaderLength)});
}

// Both WriteString and StringSize build the string here, so a text is measured in the same form it
// is written in.
TExcelString HeaderString(const std::u16string& text) {
    return TExcelString::Create(nullptr, 2, text, false);
}

void WriteString(IDataStream& stream, const std::u16string& text) {
    const TExcelString s = HeaderString(text);
    TBytes bytes(static_cast<std::size_t>(s.TotalSize()));
    s.WriteTo(bytes, 0, true);
    stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
}

// Empty text counts 0 because the callers of WriteString skip it; a size here for empty text would
// make record lengths too long.
std::int32_t StringSize(const std::u16string& text) {
    return text.empty() ? 0 : HeaderString(text).TotalSize();
}

void WriteDouble(IDataStream& stream, double value) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    stream.Write(bytes, 8);
}

// Written field by field, 4 + 2 + 2 + 8 = 16 bytes, in the order HeaderFooterGuid reads them back.
void WriteGuid(IDataStream& stream, const TGuid& guid) {
    stream.WriteCardinal(guid.D1);
    stream.WriteWord(guid.D2);
    stream.WriteWord(guid.D3);
    stream.Write(guid.D4, 8);
}

std::u16string ReadHeaderText(const TxBaseRecord& record) {
    // An empty header is saved as a record with no body, so a body under 3 bytes reads as empty
    // text instead of being parsed.
    if (record.DataSize() < 3) return {};
    const TxBaseRecord* r = &record;
    std::int32_t position = 0;
    TExcelString s;
    TExcelString::Load(2, r, position, s, false);
    return s.Text;
}

} // namespace

// ---- SETUP ----

std::unique_ptr<TSetupRecord> TSetupRecord::CreateDefault() {
    // Starts from 34 zero bytes, so the paper size word at 0 stays 0. Offsets match the setters: 2
    // scale, 4 first page, 6 and 8 pages to fit, 10 options, 12 and 14 resolution, 16 and 24 the
    // two reals, 32 copies.
    auto record = std::make_unique<TSetupRecord>(RecordId, TBytes(SetupSize, 0));
    record->SetWordAt(2, 255);
    record->SetWordAt(4, 1);
    record->SetWordAt(6, 1);
    record->SetWordAt(8, 1);
    // Bit 0x04 is on, the one MakePrinterSettingsValid clears. Bit 0x80 is off, so GetPageStart
    // reports no number although the word at 4 holds 1.
    record->SetWordAt(10, 0x0104);
    record->SetWordAt(12, 256);
    record->SetWordAt(14, 257);
    record->SetReal(16, 0.5);
    record->SetReal(24, 0.5);
    record->SetWordAt(32, 1);
    return record;
}

// A record loaded with a short body grows with zeros; a longer one is left alone. Without this the
// setters would write past the end of Data.
void TSetupRecord::Widen() {
    if (Data.size() < SetupSize) Data.resize(SetupSize, 0);
}

void TSetupRecord::SetWordAt(std::size_t offset, std::int32_t value) {
    Widen();
    // Only the low 16 bits are kept: -1 is stored as 0xFFFF, which GetPageStart turns back into
    // -1.
    SetWord(offset, static_cast<std::uint16_t>(value));
}

double TSetupRecord::Real(std::size_t offset) const {
    // A body too short for the whole value reads as 0: offset 16 needs 24 bytes, so a 20-byte body
    // gives 0.
    return offset + 8 <= Data.size() ? BytesToDouble(Data, offset) : 0;
}

void TSetupRecord::SetReal(std::size_t offset, double value) {
    Widen();
    std::memcpy(Data.data() + offset, &value, 8);
}

// Setters that depend on printer settings call this before storing their own value; called
// afterwards, it could overwrite that value with a default. Settings that are not valid get scale
// 100, paper 1, portrait, 600 by 600 resolution and one copy.
void TSetupRecord::MakePrinterSettingsValid() {
    if (HasInvalidPrinterSettings()) {
        SetWordAt(2, 100);
        SetWordAt(0, 1);
        SetWordAt(10, Word(10) | 0x02);
        SetWordAt(12, 600);
        SetWordAt(14, 600);
        SetWordAt(32, 1);
    }
    // Done last, after the test above has seen the old options, and also when the settings were
    // already valid. Options 0x0104 that take the branch become 0x0106 and end as 0x0102.
    SetWordAt(10, Word(10) & ~0x04);
}

void TSetupRecord::SetPaperSize(std::int32_t value) {
    MakePrinterSettingsValid();
    SetWordAt(0, value);
}

void TSetupRecord::SetScale(std::int32_t value) {
    CheckRange(value, 0, 65535, u"PrintScale");
    MakePrinterSettingsValid();
    SetWordAt(2, value);
}

void TSetupRecord::SetHResolution(std::int32_t value) {
    CheckRange(value, 0, 65535, u"PrintXResolution");
    MakePrinterSettingsValid();
    SetWordAt(12, value);
}

void TSetupRecord::SetVResolution(std::int32_t value) {
    CheckRange(value, 0, 65535, u"PrintYResolution");
    MakePrinterSettingsValid();
    SetWordAt(14, value);
}

void TSetupRecord::SetCopies(std::int32_t value) {
    CheckRange(value, 0, 65535, u"PrintCopies");
    MakePrinterSettingsValid();
    SetWordAt(32, value);
}

// The two fit counts are not among the words MakePrinterSettingsValid resets, so setting them
// leaves the printer settings and their flag as they are.
void TSetupRecord::SetFitWidth(std::int32_t value) {
    CheckRange(value, 0, 65535, u"PrintNumberHorizontalPages");
    SetWordAt(6, value);
}

void TSetupRecord::SetFitHeight(std::int32_t value) {
    CheckRange(value, 0, 65535, u"PrintNumberVerticalPages");
    SetWordAt(8, value);
}

// Bit 0x80 says whether the stored number is in use. The cast restores the sign, so 0xFFFF reads
// as -1.
std::optional<std::int32_t> TSetupRecord::GetPageStart() const {
    if (!(Word(10) & 0x80)) return std::nullopt;
    return static_cast<std::int16_t>(Word(4));
}

void TSetupRecord::SetPageStart(std::optional<std::int32_t> value) {
    if (!value) {
        // Only the bit is cleared; the old number stays in the word at 4, where GetPageStart no
        // longer looks at it.
        SetWordAt(10, Word(10) & ~0x80);
        return;
    }
    CheckRange(*value, -32768, 32767, u"PageStart");
    SetWordAt(10, Word(10) | 0x80);
    SetWordAt(4, *value);
}

std::int32_t TSetupRecord::GetOptions(bool isNotChart) {
    // Settings that are not valid read as the defaults they would be made valid with
    // (portrait for a sheet, landscape for a chart); the record stays as it is.
    const std::int32_t options = Word(10);
    // With settings that are not valid, stored options 0x0104 read as 0x0106 for a sheet and stay
    // 0x0104 for a chart.
    if (!HasInvalidPrinterSettings()) return options;
    return isNotChart ? options | 0x02 : options & ~0x02;
}

// Bit 0x02 means portrait, so landscape is the bit being off.
bool TSetupRecord::GetLandscape(bool chart) const {
    if (HasInvalidPrinterSettings()) return chart;
    return (Word(10) & 0x02) == 0;
}

void TSetupRecord::SetLandscape(bool landscape) {
    // Must come first: making the settings valid may turn the portrait bit on, which would undo a
    // landscape set before it.
    MakePrinterSettingsValid();
    SetWordAt(10, landscape ? Word(10) & ~0x02 : Word(10) | 0x02);
}

// Writes the words directly, without MakePrinterSettingsValid, so scale, options and copies keep
// their values.
void TSetupRecord::ResetPaperForXlsx() {
    SetWordAt(0, 1);
    SetWordAt(12, 600);
    SetWordAt(14, 600);
}

// ---- page setup ----

bool TPageSetup::IsPageSetupRecord(std::int32_t id) {
    // HeaderFooterId is not among these ids, although SaveToStream can write such a record; a
    // caller that sorts records by this test has to handle it apart.
    switch (id) {
    case HeaderId:
    case FooterId:
    case HCenterId:
    case VCenterId:
    case LeftMarginId:
    case RightMarginId:
    case TopMarginId:
    case BottomMarginId:
    case PlsId:
    case PrintSizeId:
    case TSetupRecord::RecordId:
        return true;
    default:
        return false;
    }
}

TPageSetup::TPageSetup() : FSetup(TSetupRecord::CreateDefault()) {}
TPageSetup::~TPageSetup() = default;

// Copies field by field, so a new member must be added here or clones lose it. The SETUP record
// and the driver settings are rebuilt, so the clone shares no record with the source.
std::unique_ptr<TPageSetup> TPageSetup::Clone() const {
    auto result = std::make_unique<TPageSetup>();
    result->HeaderAndFooter = HeaderAndFooter;
    result->HorizontallyCentered = HorizontallyCentered;
    result->VerticallyCentered = VerticallyCentered;
    result->LeftMargin = LeftMargin;
    result->RightMargin = RightMargin;
    result->TopMargin = TopMargin;
    result->BottomMargin = BottomMargin;
    result->PrintSize = PrintSize;
    // A null replaces the default record the new object was built with, so a setup without SETUP
    // stays without one.
    result->FSetup = FSetup ? std::make_unique<TSetupRecord>(FSetup->Id, FSetup->Data) : nullptr;
    if (FPls) result->FPls = CreatePlsRecord(GetPrinterDriverSettings());
    return result;
}

// Called before the record is used by the option and margin setters, since a clone can hold none.
void TPageSetup::EnsureRequiredRecords() {
    if (!FSetup) FSetup = TSetupRecord::CreateDefault();
}

// Side margins come from their own fields, header and footer margins from SETUP, with 0.5 when
// there is no such record.
TXlsMargins TPageSetup::GetMargins() const {
    TXlsMargins m;
    m.Left = LeftMargin < 0 ? DefaultSideMargin : LeftMargin;
    m.Right = RightMargin < 0 ? DefaultSideMargin : RightMargin;
    m.Top = TopMargin < 0 ? DefaultTopMargin : TopMargin;
    m.Bottom = BottomMargin < 0 ? DefaultTopMargin : BottomMargin;
    m.Header = FSetup ? FSetup->GetHeaderMargin() : 0.5;
    m.Footer = FSetup ? FSetup->GetFooterMargin() : 0.5;
    return m;
}

void TPageSetup::SetMargins(const TXlsMargins& margins) {
    // A value below 0 makes that margin unset again: GetMargins then returns the default and no
    // record is saved for it.
    LeftMargin = margins.Left;
    RightMargin = margins.Right;
    TopMargin = margins.Top;
    BottomMargin = margins.Bottom;
    EnsureRequiredRecords();
    FSetup->SetHeaderMargin(margins.Header);
    FSetup->SetFooterMargin(margins.Footer);
}

TBytes TPageSetup::GetPrinterDriverSettings() const {
    // The settings go on in the CONTINUE records after the PLS.
    TBytes bytes;
    for (const TxBaseRecord* link = FPls.get(); link; link = link->Continue.get())
        bytes.insert(bytes.end(), link->Data.begin(), link->Data.end());
    return bytes;
}

void TPageSetup::SetPrinterDriverSettings(const TBytes& bytes) {
    // Empty bytes remove the record and leave the print options untouched.
    if (bytes.empty()) {
        FPls.reset();
        return;
    }
    FPls = CreatePlsRecord(bytes);
    // Only the bit that says the driver settings are missing; the others stay.
    SetPrintOptions(GetPrintOptions() & ~0x04);
}

void TPageSetup::SetPrintOptions(std::int32_t value) {
    CheckRange(value, 0, 65535, u"PrintOptions");
    EnsureRequiredRecords();
    FSetup->SetOptions(value);
}

// Not const, because it creates the SETUP record when there is none. It asks as for a sheet, so
// settings that are not valid read with the portrait bit on.
std::int32_t TPageSetup::GetPrintOptions() {
    EnsureRequiredRecords();
    return FSetup->GetOptions(true);
}

void TPageSetup::PrepareXlsxPageSetup() {
    // This also makes WritesHeaderFooter true, so a later SaveToStream adds the HeaderFooterId
    // record.
    HeaderAndFooter.AlignMargins = true;
    EnsureRequiredRecords();
    FSetup->ResetPaperForXlsx();
}

void TPageSetup::LoadHeader(const TxBaseRecord& record) {
    HeaderAndFooter.SetHeader(ReadHeaderText(record));
}
void TPageSetup::LoadFooter(const TxBaseRecord& record) {
    HeaderAndFooter.SetFooter(ReadHeaderText(record));
}

// The id takes bytes 12 to 27, after the 12 bytes SaveToStream writes as a repeated record id and
// ten zeros. A shorter record returns false and leaves guid unchanged.
bool TPageSetup::HeaderFooterGuid(const TxBaseRecord& record, TGuid& guid) {
    if (record.DataSize() <= 27) return false;
    guid.D1 = record.GetCardinal(12);
    guid.D2 = record.GetWord(16);
    guid.D3 = record.GetWord(18);
    std::copy_n(record.Data.begin() + 20, 8, guid.D4.begin());
    return true;
}

// Follows the layout SaveToStream writes: flags at 28, four text lengths from 30 to 37, texts from
// 38. A record that ends before the flags changes nothing; one that ends before the texts sets the
// flags and leaves the four texts empty.
void TPageSetup::LoadHeaderFooter(const TxBaseRecord& record) {
    if (record.DataSize() <= 28) return;
    const std::uint8_t flags = record.Data[28];
    THeaderAndFooter& hf = HeaderAndFooter;
    hf.DiffEvenPages = (flags & 1) != 0;
    hf.DiffFirstPage = (flags & 2) != 0;
    hf.ScaleWithDoc = (flags & 4) != 0;
    hf.AlignMargins = (flags & 8) != 0;
    hf.EvenHeader.clear();
    hf.EvenFooter.clear();
    hf.FirstHeader.clear();
    hf.FirstFooter.clear();
    if (record.DataSize() <= 38) return;
    const TxBaseRecord* r = &record;
    std::int32_t position = 38;
    // Position is shared by the four calls and moves on as texts are loaded. A count of 0 means no
    // bytes were stored for that text, so nothing may be read for it.
    auto read = [&](std::size_t countOffset, std::u16string& text) {
        if (record.GetWord(countOffset) == 0) return;
        TExcelString s;
        TExcelString::Load(2, r, position, s, true);
        text = s.Text;
    };
    // Every text with a count is read, whatever the flags: the texts lie one
    // after the other, so skipping a pair would take the next pair from the
    // wrong place.
    read(30, hf.EvenHeader);
    read(32, hf.EvenFooter);
    read(34, hf.FirstHeader);
    read(36, hf.FirstFooter);
}

namespace {
// Tells whether the setup has something the plain header and footer records cannot hold.
// SaveToStream and TotalSize both ask here, so they agree on the extra record.
bool WritesHeaderFooter(const THeaderAndFooter& hf) {
    return hf.DiffEvenPages || hf.DiffFirstPage || hf.AlignMargins || !hf.ScaleWithDoc;
}
} // namespace

// Lengths are checked before the first write, so a text that is too long raises with nothing yet
// in the stream. The even and first page texts are checked only when their record will be written.
void TPageSetup::SaveToStream(IDataStream& stream, const TSaveData&, const TGuid& viewGuid) const {
    const THeaderAndFooter& hf = HeaderAndFooter;
    CheckHeaderLength(hf.DefaultHeader);
    CheckHeaderLength(hf.DefaultFooter);
    const bool extra = WritesHeaderFooter(hf);
    if (extra)
        for (const auto* text : {&hf.EvenHeader, &hf.EvenFooter, &hf.FirstHeader, &hf.FirstFooter})
            CheckHeaderLength(*text);

    // The record is written even for empty text, with length 0 and no body.
    for (auto [id, text] : {std::pair{HeaderId, &hf.DefaultHeader}, std::pair{FooterId, &hf.DefaultFooter}}) {
        stream.WriteHeader(id, static_cast<std::uint16_t>(StringSize(*text)));
        if (!text->empty()) WriteString(stream, *text);
    }
    stream.WriteHeader(HCenterId, 2);
    stream.WriteWord(HorizontallyCentered ? 1 : 0);
    stream.WriteHeader(VCenterId, 2);
    stream.WriteWord(VerticallyCentered ? 1 : 0);
    for (auto [id, value] : {std::pair{LeftMarginId, LeftMargin}, std::pair{RightMarginId, RightMargin},
                             std::pair{TopMarginId, TopMargin}, std::pair{BottomMarginId, BottomMargin}}) {
        if (value < 0) continue;
        stream.WriteHeader(id, 8);
        // Capped at 49: a margin of 60 is stored as 49, while the field keeps 60.
        WriteDouble(stream, std::min(value, 49.0));
    }
    if (FPls) {
        // PLS, then CONTINUE records, none longer than a record holds.
        const TBytes settings = GetPrinterDriverSettings();
        // Cut anew into chunks whatever the chain looked like: a chunk size plus one byte gives a
        // full PLS and a CONTINUE of one byte.
        for (std::size_t at = 0; at < settings.size(); at += PlsChunkSize) {
            const auto size = static_cast<std::int32_t>(std::min<std::size_t>(settings.size() - at, PlsChunkSize));
            stream.WriteHeader(static_cast<std::uint16_t>(at == 0 ? PlsId : PlsContinueRecordId),
                               static_cast<std::uint16_t>(size));
            stream.WriteFrom(settings, static_cast<std::int32_t>(at), size);
        }
    }
    if (FSetup) {
        stream.WriteHeader(static_cast<std::uint16_t>(FSetup->Id), static_cast<std::uint16_t>(FSetup->DataSize()));
        stream.Write(FSetup->Data, FSetup->DataSize());
    }
    // -1 marks a print size that is not set.
    if (PrintSize != -1) {
        stream.WriteHeader(PrintSizeId, 2);
        stream.WriteWord(static_cast<std::uint16_t>(PrintSize));
    }
    if (!extra) return;
    // The lengths and the texts both follow this order, and LoadHeaderFooter reads them in the
    // same one.
    const std::u16string* texts[] = {&hf.EvenHeader, &hf.EvenFooter, &hf.FirstHeader, &hf.FirstFooter};
    // Fixed part of the body: 2 for the id, 10 zeros, 16 for the view id, 2 for flags and 4 * 2
    // for the text lengths make 38.
    std::int32_t size = 38;
    for (const auto* text : texts)
        size += StringSize(*text);
    stream.WriteHeader(HeaderFooterId, static_cast<std::uint16_t>(size));
    stream.WriteWord(HeaderFooterId);
    const std::uint8_t zeros[10] = {};
    stream.Write(zeros, 10);
    WriteGuid(stream, viewGuid);
    // The same bits LoadHeaderFooter reads from byte 28.
    stream.WriteWord(static_cast<std::uint16_t>((hf.DiffEvenPages ? 1 : 0) | (hf.DiffFirstPage ? 2 : 0) |
                                                (hf.ScaleWithDoc ? 4 : 0) | (hf.AlignMargins ? 8 : 0)));
    for (const auto* text : texts)
        stream.WriteWord(static_cast<std::uint16_t>(text->size()));
    for (const auto* text : texts)
        if (!text->empty()) WriteString(stream, *text);
}

std::int64_t TPageSetup::TotalSize() const {
    const THeaderAndFooter& hf = HeaderAndFooter;
    // 8 is the headers of the two text records, 12 the two centring records at 4 + 2 bytes each. A
    // margin that is set adds 4 + 8 below.
    std::int64_t size = 8 + StringSize(hf.DefaultHeader) + StringSize(hf.DefaultFooter) + 12;
    // Counted as SaveToStream skips them: only a margin below 0 is unset (a NaN read from a file is written).
    for (double m : {LeftMargin, RightMargin, TopMargin, BottomMargin})
        if (!(m < 0)) size += 12;
    if (FPls) {
        const std::size_t settings = GetPrinterDriverSettings().size();
        // The division rounds up to count records of 4 header bytes: one byte over a full chunk
        // makes two records and adds 8.
        size += static_cast<std::int64_t>(settings + 4 * ((settings + PlsChunkSize - 1) / PlsChunkSize));
    }
    if (FSetup) size += 4 + FSetup->DataSize();
    if (PrintSize != -1) size += 6;
    if (WritesHeaderFooter(hf)) {
        // The 38 fixed bytes of the body and 4 of the record header.
        size += 42;
        for (const auto* text : {&hf.EvenHeader, &hf.EvenFooter, &hf.FirstHeader, &hf.FirstFooter})
            size += StringSize(*text);
    }
    return size;
}

bool ReadBoolRecordValue(const TxBaseRecord& record) {
    // Only a stored 1 is true; other values and a body under 2 bytes are false.
    return record.DataSize() >= 2 && record.GetWord(0) == 1;
}

double ReadDoubleRecordValue(const TxBaseRecord& record) {
    return record.DataSize() >= 8 ? BytesToDouble(record.Data, 0) : 0;
}

// ---- header and footer text ----

namespace {

// The format in force while a section is read. Size 10 is the size for which no font-size is
// written.
struct TPageHeaderFooterState {
    bool Underline = false;
    bool DoubleUnderline = false;
    bool Subscript = false;
    bool Superscript = false;
    bool Italic = false;
    bool Bold = false;
    bool StrikeThrough = false;
    std::int32_t Size = 10;
    TExcelColor Color;
    std::u16string FontName;
};

// Local time as a serial date: 25569 is the serial of 1970-01-01, and the time of day is a
// fraction. 1970-01-02 at 06:00 gives 1 + 25569 + 0.25 = 25570.25.
TDateTime CurrentDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::int64_t days = std::chrono::sys_days(std::chrono::year(local.tm_year + 1900) /
                                                    std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
                                                    std::chrono::day(static_cast<unsigned>(local.tm_mday)))
                                  .time_since_epoch()
                                  .count();
    return static_cast<double>(days) + 25569 + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

std::u16string IntText(std::int64_t value) {
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

void CheckPath(const std::u16string& name) {
    if (name.find(u'\0') != std::u16string::npos) throw Exception(TEngineError::PathIllegalCharacters);
}

} // namespace

// Codes that insert text add to pending, codes that change the format emit pending first, so text
// keeps the style it was typed under. "A&BC" emits A plain, turns bold on, then emits C in a bold
// span.
std::u16string HeaderFooterSectionToHtml(const THeaderFooterContext& context, std::u16string_view section,
                                         std::u16string_view pictureHtml, std::int32_t pageNumber,
                                         std::int32_t totalPages, THtmlVersion version,
                                         const THtmlFontEvent& fontHandler) {
    // Read once, so date and time codes in the section show the same moment.
    const TDateTime now = CurrentDateTime();
    std::u16string text(section);
    // A sentinel that gives a last lone "&" a partner: "A&" becomes "A&&" and prints as "A&". It
    // also ends a run of digits at the end of the section.
    text += u'&';
    TPageHeaderFooterState state;
    std::u16string currentStyle;
    std::u16string out;

    auto emit = [&](std::u16string_view plain) {
        // Codes with no text between them open no span; only the style in force at the next text
        // counts.
        if (plain.empty()) return;
        std::u16string style;
        if (state.Underline || state.DoubleUnderline || state.StrikeThrough) {
            style += u"text-decoration:";
            if (state.Underline || state.DoubleUnderline) style += u"underline";
            if (state.StrikeThrough)
                style += (state.Underline || state.DoubleUnderline) ? u" line-through" : u"line-through";
            style += u";";
        }
        // Left out with strike-through, because text-decoration-line would override the
        // line-through set just before; the underline is then a single one.
        if (state.DoubleUnderline && !state.StrikeThrough)
            style += u"text-decoration-line:underline;text-decoration-style:double;";
        if (state.Bold) style += u"font-weight:bold;";
        if (state.Italic) style += u"font-style:italic;";
        if (state.Subscript) style += u"vertical-align:sub;";
        if (state.Superscript) style += u"vertical-align:super;";
        if (state.Size != 10) style += u"font-size:" + IntText(state.Size) + u"pt;";
        if (!state.Color.IsAutomatic()) style += u"color:" + ExcelColorToHtmlHex(context.Workbook, state.Color) + u";";
        if (!state.FontName.empty()) style += u"font-family:" + state.FontName + u";";
        // Spans are not nested: the old one closes before the new one opens, and equal styles run
        // on in the same span.
        if (style != currentStyle) {
            if (!currentStyle.empty()) out += u"</span>";
            if (!style.empty()) out += u"<span style = '" + style + u"'>";
            currentStyle = style;
        }
        // The one place where text is encoded, so pending must hold raw text and not markup.
        out += HtmlEncodeText(plain, version);
    };

    std::size_t pos = 0;
    std::u16string pending;
    while (pos < text.size()) {
        const std::size_t next = text.find_first_of(u"&\n", pos);
        if (next == std::u16string::npos) {
            pending += text.substr(pos);
            break;
        }
        pending += text.substr(pos, next - pos);
        if (text[next] == u'\n') {
            emit(pending);
            pending.clear();
            // The break goes straight to the output, inside a span that is still open.
            out += u"<br" + HtmlTagEnd(version);
            pos = next + 1;
            continue;
        }
        // "&" at next.
        if (next + 1 >= text.size()) { // the sentinel
            pos = next + 1;
            break;
        }
        const char16_t code = text[next + 1];
        pos = next + 2;
        if (code == u'&') {
            // The second "&" starts the next plain text.
            pending += u'&';
            continue;
        }
        if (code >= u'0' && code <= u'9') {
            emit(pending);
            pending.clear();
            // Starts on the first digit and takes the whole run: "&14" sets size 14.
            std::size_t end = next + 1;
            std::int64_t size = 0;
            while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') {
                // Capped at each step so that a long run of digits cannot overflow.
                size = std::min<std::int64_t>(size * 10 + (text[end] - u'0'), 1000000);
                ++end;
            }
            state.Size = static_cast<std::int32_t>(size);
            pos = end;
            continue;
        }
        switch (code) {
        case u'"': {
            const std::size_t close = text.find(u'"', next + 2);
            // With no closing quote the code is dropped, and what follows the opening quote is
            // read on as ordinary text.
            if (close == std::u16string::npos) break;
            emit(pending);
            pending.clear();
            const std::u16string fontText = text.substr(next + 2, close - next - 2);
            pos = close + 1;
            // The part before the comma is the font, the rest its style: "Arial,Bold" gives Arial,
            // bold on and italic off.
            const std::size_t comma = fontText.find(u',');
            std::u16string name = fontText.substr(0, comma);
            const std::u16string styleText = comma == std::u16string::npos ? u"" : fontText.substr(comma + 1);
            if (comma != std::u16string::npos) {
                std::u16string trimmed = name;
                trimmed.erase(0, trimmed.find_first_not_of(u' '));
                trimmed.erase(trimmed.find_last_not_of(u' ') + 1);
                if (trimmed == u"-") name = state.FontName;
            }
            if (name.find(u' ') != std::u16string::npos) name = u"\"" + name + u"\"";
            // The handler may replace the family; what it leaves in the arguments becomes the font
            // in force.
            THtmlFontEventArgs args(context.Workbook, TDvrFont::InitDefault(), name);
            if (fontHandler) fontHandler(args);
            state.FontName = args.FontFamily;
            // Both flags are set anew, so a style that names neither, or a missing comma, turns
            // bold and italic off.
            state.Bold = styleText.find(u"Bold") != std::u16string::npos;
            state.Italic = styleText.find(u"Italic") != std::u16string::npos;
            break;
        }
        case u'A':
            pending += context.SheetName;
            break;
        case u'B':
        case u'b':
            emit(pending);
            pending.clear();
            state.Bold = !state.Bold;
            break;
        case u'D':
            pending += FormatShortDate(GetCurrentFormatSettings(), now);
            break;
        case u'E':
            emit(pending);
            pending.clear();
            // Double and single underline exclude each other: switching one clears the other, here
            // and under "U".
            state.DoubleUnderline = !state.DoubleUnderline;
            state.Underline = false;
            break;
        case u'F': {
            CheckPath(context.FileName);
            // Keeps what follows the last "/": "/docs/a.xls" gives "a.xls", and a name without a
            // slash is used whole.
            const std::size_t slash = context.FileName.find_last_of(u"/");
            pending += slash == std::u16string::npos ? context.FileName : context.FileName.substr(slash + 1);
            break;
        }
        case u'G':
            // Earlier text must go out first to stay in front of the picture, whose HTML is added
            // as it is, without encoding.
            emit(pending);
            pending.clear();
            out += pictureHtml;
            break;
        case u'I':
        case u'i':
            emit(pending);
            pending.clear();
            state.Italic = !state.Italic;
            break;
        case u'K': {
            emit(pending);
            pending.clear();
            // Starts on the letter K itself, not after it; reading goes on from where the call
            // leaves the index.
            std::int32_t at = static_cast<std::int32_t>(next + 1);
            // The sentinel "&" is not part of the colour code.
            const std::u16string_view body(text.data(), text.size() - 1);
            HtmlColorToExcelColor(body, at, state.Color);
            pos = static_cast<std::size_t>(at);
            break;
        }
        case u'N':
            pending += IntText(totalPages);
            break;
        case u'P':
            pending += IntText(pageNumber);
            break;
        case u'S':
            emit(pending);
            pending.clear();
            state.StrikeThrough = !state.StrikeThrough;
            break;
        case u'T':
            pending += FormatShortTime(GetCurrentFormatSettings(), now);
            break;
        case u'U':
            emit(pending);
            pending.clear();
            state.Underline = !state.Underline;
            state.DoubleUnderline = false;
            break;
        case u'X':
            emit(pending);
            pending.clear();
            // Superscript and subscript exclude each other, so at most one vertical-align is
            // written.
            state.Superscript = !state.Superscript;
            state.Subscript = false;
            break;
        case u'Y':
            emit(pending);
            pending.clear();
            state.Subscript = !state.Subscript;
            state.Superscript = false;
            break;
        case u'Z': {
            if (context.FileName.empty()) throw Exception(TEngineError::PathNotLegal);
            CheckPath(context.FileName);
            const std::string utf8 = ToUtf8(context.FileName);
            // A relative name is completed from the current directory of the process, and "." and
            // ".." are resolved in the text alone. With /tmp as that directory, "a/../b.xls" gives
            // "/tmp/b.xls".
            const std::string full = std::filesystem::absolute(std::filesystem::path(utf8)).lexically_normal().string();
            pending += ToUtf16(full);
            break;
        }
        default:
            break; // no code: the pair is dropped
        }
    }
    // Text after the last code is still pending here, and a span left open by the last emit has to
    // be closed.
    emit(pending);
    if (!currentStyle.empty()) out += u"</span>";
    return out;
}

} // namespace sorvelin::engine

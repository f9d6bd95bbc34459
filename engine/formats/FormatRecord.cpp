/*
 * Keeps a workbook's number formats and converts between format indexes and format strings.
 * Records enter the list at the index a file gave them or, for a new string, at the next index
 * past the end; both ways go through AddRecord, which keeps the vector of records and the
 * string-to-index map in step. Lookups that find no stored record fall back on fixed tables of
 * built-in strings. Saving walks the vector from the lowest stored index, and the size calculation
 * walks it with the same filter, so both agree on what is written.
 */
#include "engine/formats/FormatRecord.h"

#include <algorithm>

#include "engine/formats/DateTimeSection.h"
#include "engine/foundation/ByteStrings.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t MaxFormatLength = 255;

const char16_t* const BuiltInBiff8[50] = {u"",
                                          u"0",
                                          u"0.00",
                                          u"#,##0",
                                          u"#,##0.00",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"0%",
                                          u"0.00%",
                                          u"0.00E+00",
                                          u"# ?/?",
                                          u"# ?\?/??",
                                          nullptr,
                                          u"d-mmm-yy",
                                          u"d-mmm",
                                          u"mmm-yy",
                                          u"h:mm AM/PM",
                                          u"h:mm:ss AM/PM",
                                          u"h:mm",
                                          u"h:mm:ss",
                                          nullptr,
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"#,##0 _$;-#,##0 _$",
                                          u"#,##0 _$;[Red]-#,##0 _$",
                                          u"#,##0.00 _$;-#,##0.00 _$",
                                          u"#,##0.00 _$;[Red]-#,##0.00 _$",
                                          u"",
                                          u"",
                                          u"",
                                          u"",
                                          u"mm:ss",
                                          u"[h]:mm:ss",
                                          u"mm:ss.0",
                                          u"##0.0E+0",
                                          u"@"};

// Same scheme as the table above with a numbering of its own: "0%" is 13 here and 9 there, and the
// nulls stand at 19 and 27.
const char16_t* const DxfBuiltIn[32] = {u"",
                                        u"0",
                                        u"0.00",
                                        u"#,##0",
                                        u"#,##0.00",
                                        u"#,##0_);\\(#,##0\\)",
                                        u"#,##0_);[Red]\\(#,##0\\)",
                                        u"#,##0.00_);\\(#,##0.00\\)",
                                        u"#,##0.00_);[Red]\\(#,##0.00\\)",
                                        u"$#,##0_);\\($#,##0\\)",
                                        u"$#,##0_);[Red]\\($#,##0\\)",
                                        u"$#,##0.00_);\\($#,##0.00\\)",
                                        u"$#,##0.00_);[Red]\\$(#,##0.00\\)",
                                        u"0%",
                                        u"0.00%",
                                        u"0.00E+00",
                                        u"##0.0E+0",
                                        u"# ?/?",
                                        u"# ?\?/??",
                                        nullptr,
                                        u"d-mmm-yy",
                                        u"d-mmm",
                                        u"mmm-yy",
                                        u"h:mm AM/PM",
                                        u"h:mm:ss AM/PM",
                                        u"h:mm",
                                        u"h:mm:ss",
                                        nullptr,
                                        u"mm:ss",
                                        u"mm:ss.0",
                                        u"@",
                                        u"[h]:mm:ss"};

// The index is stored with each string because the numbering has gaps, for example from 41 to 50
// and from 71 to 155.
struct TPxlEntry {
    std::int32_t Index;
    const char16_t* Text;
};

const TPxlEntry PxlBuiltIn[] = {
    {1, u"0.00"},
    {2, u"0.00_);(0.00)"},
    {3, u"#,##0.00"},
    {4, u"#,##0.00_);(#,##0.00)"},
    {5, u"#,##0"},
    {6, u"#,##0_);(#,##0)"},
    {7, u"0"},
    {8, u"0);(0)"},
    {9, u"$#,##0.00"},
    {10, u"$#,##0.00_);($#,##0.00)"},
    {11, u"$#,##0"},
    {12, u"$#,##0_);($#,##0)"},
    {13, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)"},
    {14, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)"},
    {15, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {16, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {17, u"m/d"},
    {18, u"m/d/yy"},
    {19, u"mm/dd/yy"},
    {20, u"d-mmm"},
    {21, u"d-mmm-yy"},
    {22, u"dd-mmm-yy"},
    {23, u"mmm-yy"},
    {24, u"mmmm-yy"},
    {25, u"mmmm d\\, yyyy"},
    {26, u"m/d/yy h:mm AM/PM"},
    {27, u"m/d/yy h:mm"},
    {28, u"h:mm AM/PM"},
    {29, u"h:mm"},
    {30, u"h:mm:ss AM/PM"},
    {31, u"h:mm:ss"},
    {32, u"0.00%"},
    {33, u"0%"},
    {34, u"?/?"},
    {35, u"# ?\?/??"},
    {36, u"# ?\?\?/???"},
    {37, u"0.00E+00"},
    {38, u"0.E+00"},
    {39, u"@"},
    {40, u"mm:ss.0"},
    {41, u"[hh]:mm:ss"},
    {50, u"yyyy/m/d"},
    {51, u"yyyy/m/d h:mm AM/PM"},
    {52, u"yy-mm-dd"},
    {53, u"d\\.m"},
    {54, u"d\\.m\\.yy"},
    {58, u"d\\. mmm"},
    {59, u"d\\. mmm yy"},
    {60, u"mmmm yy"},
    {61, u"d\\. mmmm yyyy"},
    {62, u"d\\.m\\.yy h:mm AM/PM"},
    {63, u"d\\.m\\.yy h:mm"},
    {64, u"dd mm yy"},
    {65, u"d/m"},
    {66, u"d/m/yy"},
    {67, u"dd/mm/yy"},
    {68, u"d mmmm yyyy"},
    {69, u"d/m/yy h:mm AM/PM"},
    {70, u"d/m/yy h:mm"},
    {71, u"d \\d\\e mmmm \\d\\e yyyy"},
    {155, u"mmmm"},
    {156, u"m/d/yyyy"},
    {157, u"m/d/yyyy h:mm AM/PM"},
};

std::u16string PxlBuiltInFormatString(std::int32_t index) {
    for (const TPxlEntry& e : PxlBuiltIn)
        if (e.Index == index) return e.Text;
    return {};
}

} // namespace

// ---- TFormatRecord ----

TFormatRecord::TFormatRecord(std::u16string text, const std::u16string& context, bool recovering, std::int32_t index) {
    // At 255 characters the string passes; at 256 it raises unless recovering. A recovering caller
    // keeps the long string in memory, and FormatWritten later keeps it out of the saved file.
    if (text.size() > MaxFormatLength) {
        if (!recovering) Raise(TEngineError::FormatStringTooLong, {text});
        if (TraceEnabled())
            TraceError(std::make_unique<TRecoveryInvalidFormat>(FormatMessage(TEngineError::FileInvalidFormat), text,
                                                                context));
    }
    // AddRecord uses the index as a vector position, so a negative one must not get in. The upper
    // limit is not checked until SaveToStream.
    if (index < 0) Raise(TEngineError::TooManyNumberFormats);
    FFormatId = index;
    FFormatText = std::move(text);
}

// Goes through the private default constructor, so the length check of the public one does not
// apply to strings read here. The index is an unsigned word and cannot be negative.
std::unique_ptr<TFormatRecord> TFormatRecord::CreateFromBytes(std::span<const std::uint8_t> data) {
    auto record = std::unique_ptr<TFormatRecord>(new TFormatRecord());
    record->FFormatId = BytesToUInt16(data, 0);
    // Some writers cut the text short by a character: what is there is the format.
    ReadExcelStringFromBytes(true, data, 2, record->FFormatText);
    return record;
}

TRecordPtr TFormatRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    return TRecordPtr(new TFormatRecord(FFormatText, std::u16string(), false, FFormatId));
}

TRecordPtr TFormatRecord::ShallowClone() const {
    auto copy = std::unique_ptr<TFormatRecord>(new TFormatRecord());
    copy->FFormatId = FFormatId;
    copy->FFormatText = FFormatText;
    return TRecordPtr(copy.release());
}

// The index word plus the encoded string. The string must be built with the same arguments as in
// SaveToStream, or the announced size would differ from the bytes written.
std::int32_t TFormatRecord::TotalSizeNoHeaders() {
    return 2 + TExcelString::Create(nullptr, 2, FFormatText, false).TotalSize();
}

void TFormatRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    if (FFormatId < 0 || FFormatId > MaxBiff8FormatIndex) Raise(TEngineError::TooManyNumberFormats);
    const TExcelString text = TExcelString::Create(nullptr, 2, FFormatText, false);
    TBytes bytes(static_cast<std::size_t>(text.TotalSize()));
    text.CopyTo(bytes, 0);
    stream.WriteHeader(FormatRecordId, static_cast<std::uint16_t>(2 + bytes.size()));
    stream.WriteWord(static_cast<std::uint16_t>(FFormatId));
    stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
}

std::uint32_t TFormatRecord::GetHashCode() const {
    return HashValues(FFormatId, std::u16string_view(FFormatText));
}

// ---- built-in tables ----

std::u16string BuiltInFormatString(std::int32_t index) {
    if (index < 0 || index > 49) return {};
    // These two slots are null in the table, and building a string from a null pointer is
    // undefined, so they must be answered before the lookup.
    if (index == 14) return ShortDateFormatString();
    if (index == 22) return ShortDateTimeFormatString();
    return BuiltInBiff8[index];
}

std::u16string TFormatRecordList::GetDxfBuiltInFormatString(std::int32_t index) {
    if (index < 0 || index > 31) return {};
    if (index == 19) return ShortDateFormatString();
    if (index == 27) return ShortDateTimeFormatString();
    return DxfBuiltIn[index];
}

// ---- TFormatRecordList ----

TFormatRecordList::TFormatRecordList() {
    FRecords.reserve(300);
}

TFormatRecordList::~TFormatRecordList() = default;

// The list keeps ownership. The pointer is null for a gap between stored indexes and dangles once
// AddRecord replaces that slot.
TFormatRecord* TFormatRecordList::GetRecord(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FRecords[static_cast<std::size_t>(index)].get();
}

std::u16string TFormatRecordList::GetFormatString(std::int32_t index) const {
    if (index >= 0 && index < Count() && FRecords[static_cast<std::size_t>(index)])
        return FRecords[static_cast<std::size_t>(index)]->FormatText();
    // Reached for gaps, for indexes past the end and for negative ones; anything outside 0 to 49
    // then gives an empty string.
    return BuiltInFormatString(index);
}

void TFormatRecordList::AddRecord(std::unique_ptr<TFormatRecord> record) {
    const std::int32_t index = record->FormatId();
    // An empty list must take the first index as it is, since the initial 0 would win every later
    // minimum. After 164 and then 170 the lowest is 164.
    FLowestStored = FRecords.empty() ? index : std::min(FLowestStored, index);
    // Indexes in between become null slots: adding 170 to an empty list leaves 170 null slots
    // below it.
    if (index >= Count()) FRecords.resize(static_cast<std::size_t>(index) + 1);
    std::unique_ptr<TFormatRecord>& slot = FRecords[static_cast<std::size_t>(index)];
    if (slot) {
        // The replaced string leaves the map only if the map still points here. If "0.0" was
        // stored at 164 and then at 165, the map says 165, and replacing 164 must not remove that.
        const auto found = FTextToIndex.find(slot->FormatText());
        if (found != FTextToIndex.end() && found->second == index) FTextToIndex.erase(found);
    }
    // Must come before the move, which empties record. For a string stored at two indexes, the
    // later call wins the map entry.
    FTextToIndex[record->FormatText()] = index;
    slot = std::move(record);
}

std::int32_t TFormatRecordList::AddFormat(const std::u16string& text) {
    // A stored string wins over an equal built-in one: if a file stored "0.00" at 170, the answer
    // is 170 and not 2.
    if (const auto found = FTextToIndex.find(text); found != FTextToIndex.end()) return found->second;
    // Built on the first string that is not stored and then kept, so the date strings of 14 and 22
    // are those in force at that moment.
    if (!FBuiltInIndexes) {
        FBuiltInIndexes = std::make_unique<std::unordered_map<std::u16string, std::int32_t>>();
        // From the top down, so that the lowest of equal built-in strings wins.
        for (std::int32_t i = 49; i >= 0; --i)
            (*FBuiltInIndexes)[BuiltInFormatString(i)] = i;
        (*FBuiltInIndexes)[std::u16string()] = 0;
    }
    if (const auto found = FBuiltInIndexes->find(text); found != FBuiltInIndexes->end()) return found->second;
    // Count is one past the highest stored index, so a new index never hits an existing record:
    // 164 for an empty list, 171 when 170 is the highest. Gaps are not refilled.
    const std::int32_t index = std::max(FirstUserFormatIndex, Count());
    AddRecord(std::make_unique<TFormatRecord>(text, std::u16string(), false, index));
    return index;
}

std::u16string TFormatRecordList::GetPxlFormatString(std::int32_t index) const {
    if (index >= 0 && index < Count() && FRecords[static_cast<std::size_t>(index)])
        return FRecords[static_cast<std::size_t>(index)]->FormatText();
    return PxlBuiltInFormatString(index);
}

// Tries the fixed table first, unlike AddFormat, then numbers a stored string by its rank among
// the stored records. An unknown string gives 0, the same as an empty one.
std::int32_t TFormatRecordList::GetPxlFormatIndex(const std::u16string& text) const {
    for (const TPxlEntry& e : PxlBuiltIn)
        if (text == e.Text) return e.Index;
    if (text.empty()) return 0;
    const auto found = FTextToIndex.find(text);
    if (found == FTextToIndex.end()) return 0;
    // Counts stored records below the found index and skips gaps. With records at 164, 166 and
    // 170, the string at 170 has two before it and gets 235.
    std::int32_t stored = 0;
    for (std::int32_t i = std::max(FLowestStored, 0); i < found->second && i < Count(); ++i)
        if (FRecords[static_cast<std::size_t>(i)]) ++stored;
    return 233 + stored;
}

void TFormatRecordList::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const {
    for (const std::u16string& text : saveData.CustomFormats()) {
        // No index is written with the string, so the order of CustomFormats alone determines a
        // format's number.
        stream.WriteByte(30);
        stream.WriteWideString8(text);
    }
}

namespace {

// A format longer than a workbook holds (a recovered file kept it) is not written: its cells show General.
bool FormatWritten(const TFormatRecord* record) {
    // Null stands for a gap in the list. SaveToStream and TotalSize both ask this function; a test
    // changed in just one of them would make the size disagree with the output.
    return record && record->FormatText().size() <= static_cast<std::size_t>(MaxFormatLength);
}

} // namespace

void TFormatRecordList::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    for (std::int32_t i = std::max(FLowestStored, 0); i < Count(); ++i) {
        TFormatRecord* record = FRecords[static_cast<std::size_t>(i)].get();
        if (FormatWritten(record)) {
            record->SaveToStream(stream, saveData, 0);
        } else if (record && TraceEnabled()) {
            // The message shows the first 40 characters; the full string goes along as the second
            // argument. Gaps are passed over without a report.
            TraceError(std::make_unique<TSaveLeftOutError>(
                u"The number format \"" + record->FormatText().substr(0, 40) +
                    u"...\" is longer than a workbook holds and is left out; its cells show General.",
                record->FormatText()));
        }
    }
}

std::int64_t TFormatRecordList::TotalSize() {
    std::int64_t size = 0;
    for (std::int32_t i = std::max(FLowestStored, 0); i < Count(); ++i)
        if (FormatWritten(FRecords[static_cast<std::size_t>(i)].get()))
            size += FRecords[static_cast<std::size_t>(i)]->TotalSize();
    return size;
}

} // namespace sorvelin::engine

/*
 * Reads, patches and rebuilds OLE property sets, the streams that hold a workbook's title, author,
 * dates and custom properties. Reading starts from the header and section table, then takes one
 * section's values in offset order from the selected stream. Strings stay as raw bytes until the
 * section's code page is known, because that property may lie behind them. The later functions
 * turn loaded values into text and custom properties. The writing half works on a stream already
 * in memory: it splits sections into raw values by their offsets, replaces some, and lays the set
 * out again with new offsets.
 */
#include "engine/xls/Ole2Properties.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/xls/Ole2File.h"

namespace sorvelin::engine {

namespace {

// Variants may hold variants; past this depth the stream is taken as damaged
// rather than recursing as deep as its bytes allow.
constexpr int MaxVariantDepth = 16;

// The result can be negative when the read position lies past the end, so RequireBytes treats a
// negative result as nothing left.
std::int64_t Remaining(const TOle2File& file) {
    return file.Size() - file.ReadPosition();
}

// AdapterEndOfStream before anything is allocated for a count the stream cannot hold.
void RequireBytes(const TOle2File& file, std::uint64_t count) {
    const std::int64_t left = Remaining(file);
    // The comparison is made unsigned after clamping, so a count near the top of 64 bits cannot
    // turn negative and pass. With 10 bytes left and a count of 25, the error carries the
    // shortfall of 15.
    if (count > static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0))) {
        const std::uint64_t shortfall = count - static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0));
        Raise(TEngineError::AdapterEndOfStream,
              {static_cast<std::int64_t>(std::min<std::uint64_t>(shortfall, INT64_MAX))});
    }
}

std::uint16_t ReadU16(TOle2File& file) {
    std::uint8_t b[2];
    file.Read(b, 2);
    return BytesToUInt16(b, 0);
}

std::uint32_t ReadU32(TOle2File& file) {
    std::uint8_t b[4];
    file.Read(b, 4);
    return BytesToUInt32(b, 0);
}

std::uint64_t ReadU64(TOle2File& file) {
    // The low half is read in a statement of its own because the operands of one expression have
    // no fixed order of evaluation; two reads in one expression could swap the halves.
    const std::uint64_t low = ReadU32(file);
    return low | (static_cast<std::uint64_t>(ReadU32(file)) << 32);
}

double ReadDouble(TOle2File& file) {
    const std::uint64_t bits = ReadU64(file);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TOleProperty Integer(std::int64_t v) {
    TOleProperty p;
    p.Kind = TOlePropertyKind::Integer;
    p.Integer = v;
    return p;
}

TOleProperty Float(double v) {
    TOleProperty p;
    p.Kind = TOlePropertyKind::Float;
    p.Float = v;
    return p;
}

TOleProperty Date(TDateTime v) {
    TOleProperty p;
    p.Kind = TOlePropertyKind::DateTime;
    p.DateTime = v;
    return p;
}

// Undecoded string bytes. The length counts the terminator, which is passed over.
TOleProperty ReadString(TOle2File& file, bool utf16) {
    // For UTF-16 the length counts characters, otherwise bytes. A UTF-16 length of 5 asks for 10
    // bytes, keeps 8 and passes over the 2 of the terminator. A length of 0 reads nothing more and
    // gives an empty string. Widening to 64 bits before the multiplication keeps a huge length
    // from wrapping past the check.
    const std::uint32_t length = ReadU32(file);
    TOleProperty p;
    p.Kind = TOlePropertyKind::String;
    p.Undecoded = true;
    p.IsUtf16 = utf16;
    const std::uint64_t unit = utf16 ? 2 : 1;
    if (length > 1) {
        const std::uint64_t count = (static_cast<std::uint64_t>(length) - 1) * unit;
        RequireBytes(file, count + unit);
        p.Bytes.resize(static_cast<std::size_t>(count));
        file.Read(p.Bytes.data(), static_cast<std::int64_t>(count));
    }
    // A length of 1 is the terminator alone; it is passed over too so that the
    // next element of a vector starts in the right place.
    if (length >= 1) file.Read(nullptr, static_cast<std::int64_t>(unit));
    return p;
}

// Appends what one value of the type gives (nothing for empty and unknown types).
void ReadValue(TOle2File& file, std::uint32_t type, std::vector<TOleProperty>& out, int depth) {
    // The depth grows for a vector's elements and again for a variant's content, so a vector of
    // variants uses up two levels per nesting.
    if (depth > MaxVariantDepth) RaiseFileInvalid();
    if ((type & ole_types::VectorFlag) != 0) {
        const std::uint32_t count = ReadU32(file);
        // Every real element takes at least one byte; this also bounds vectors of empty values.
        RequireBytes(file, count);
        const std::uint32_t base = type & ~ole_types::VectorFlag;
        std::vector<TOleProperty> element;
        for (std::uint32_t i = 0; i < count; ++i) {
            element.clear();
            ReadValue(file, base, element, depth + 1);
            // A vector gives exactly one property for each element, so positions in the result
            // match those in the stream. An element that yields no value, or several because it is
            // itself a longer vector, becomes one empty property.
            out.push_back(element.size() == 1 ? std::move(element[0]) : TOleProperty{});
        }
        return;
    }
    // Only the low byte selects the reading; the caller keeps the full type separately in
    // PropType.
    switch (type & 0xFF) {
    case ole_types::I2:
        out.push_back(Integer(static_cast<std::int16_t>(ReadU16(file))));
        break;
    case ole_types::I4:
        out.push_back(Integer(static_cast<std::int32_t>(ReadU32(file))));
        break;
    case ole_types::R4: {
        const std::uint32_t bits = ReadU32(file);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        out.push_back(Float(value));
        break;
    }
    case ole_types::R8:
        out.push_back(Float(ReadDouble(file)));
        break;
    case ole_types::Currency:
        // Currency is a signed 64-bit count of ten-thousandths: a stored 12345 gives 1.2345.
        out.push_back(Float(static_cast<double>(static_cast<std::int64_t>(ReadU64(file))) / 10000.0));
        break;
    case ole_types::Date: {
        const double serial = ReadDouble(file);
        TDateTime date = 0;
        if (std::isfinite(serial) && DvrDateTime::TryFromOADate(false, serial, date))
            out.push_back(Date(std::trunc(date)));
        else
            out.push_back(Integer(0));
        break;
    }
    case ole_types::BStr:
    case ole_types::LpStr:
        out.push_back(ReadString(file, false));
        break;
    case ole_types::LpWStr:
        out.push_back(ReadString(file, true));
        break;
    case ole_types::Bool: {
        TOleProperty p;
        p.Kind = TOlePropertyKind::Boolean;
        // The value takes two bytes and true is commonly stored as FFFF, so the test is for
        // non-zero rather than for 1.
        p.Boolean = ReadU16(file) != 0;
        out.push_back(std::move(p));
        break;
    }
    case ole_types::Variant:
        // A variant carries its own type word in front of the value. The inner call appends
        // straight to the same list, so a variant holding a vector adds as many values as that
        // vector has.
        ReadValue(file, ReadU32(file), out, depth + 1);
        break;
    case ole_types::UI2:
        out.push_back(Integer(ReadU16(file)));
        break;
    case ole_types::I8:
        out.push_back(Integer(static_cast<std::int64_t>(ReadU64(file))));
        break;
    case ole_types::FileTime:
        out.push_back(Date(FileTimeToDateTime(static_cast<std::int64_t>(ReadU64(file)))));
        break;
    case ole_types::Blob: {
        const std::uint32_t size = ReadU32(file);
        // The size is checked before the resize, so a damaged size raises an error instead of
        // causing a huge allocation.
        RequireBytes(file, size);
        TOleProperty p;
        p.Kind = TOlePropertyKind::Bytes;
        p.Bytes.resize(size);
        file.Read(p.Bytes.data(), size);
        out.push_back(std::move(p));
        break;
    }
    default:
        // No bytes are consumed here. For a property of its own this does no harm, since
        // ReadSection finds the next one by its offset and not by where this one ended.
        break; // empty and types without a reading: no value
    }
}

// A file time far past any real date (after the year 9999) is no date the engine can give as
// text or write to another file.
bool HoldsDateOutOfRange(const TOleValAndType& value) {
    TDateTimeParts parts;
    // One date out of range in a vector is enough to give true, and ReadSection then leaves out
    // the whole property. The decoded parts are only scratch space.
    return std::any_of(value.Values.begin(), value.Values.end(), [&](const TOleProperty& p) {
        return p.Kind == TOlePropertyKind::DateTime && !TryDecodeDateTime(p.DateTime, parts);
    });
}

// Names of the user-defined properties, two bytes a character under code page 1200.
TOleValAndType ReadDictionary(TOle2File& file, bool unicode) {
    TOleValAndType result;
    result.PropType = ole_types::Dictionary;
    const std::uint32_t count = ReadU32(file);
    // An entry takes at least 8 bytes, 4 for the id and 4 for the name length, so this bounds the
    // loop and the number of names by what is left of the stream.
    RequireBytes(file, static_cast<std::uint64_t>(count) * 8);
    const std::uint64_t unit = unicode ? 2 : 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        TOleProperty name;
        name.Kind = TOlePropertyKind::Name;
        // The id ties the name to a property of the same section; AddOle2CustomProperties joins
        // the two through it. The name's bytes wait for Decode, like other strings.
        name.PropId = ReadU32(file);
        const std::uint32_t length = ReadU32(file);
        name.Undecoded = true;
        name.IsUtf16 = unicode;
        if (length > 1) {
            const std::uint64_t bytes = (static_cast<std::uint64_t>(length) - 1) * unit;
            RequireBytes(file, bytes + unit);
            name.Bytes.resize(static_cast<std::size_t>(bytes));
            file.Read(name.Bytes.data(), static_cast<std::int64_t>(bytes));
        }
        if (length >= 1) file.Read(nullptr, static_cast<std::int64_t>(unit));
        result.Values.push_back(std::move(name));
    }
    return result;
}

std::u16string DecodeUtf16(std::span<const std::uint8_t> bytes) {
    // An odd last byte is dropped, then trailing NUL characters go in whole two-byte units: 41 00
    // 00 00 gives "A". Testing both bytes keeps the zero high byte of a final Latin letter.
    std::size_t n = bytes.size() & ~std::size_t{1};
    while (n >= 2 && bytes[n - 1] == 0 && bytes[n - 2] == 0)
        n -= 2;
    std::u16string text(n / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(BytesToUInt16(bytes, 2 * i));
    return text;
}

void Decode(TOleProperty& p, LazyEncoding& encoding) {
    // Numbers, dates and blobs are never marked undecoded, so they pass through untouched, and a
    // second call on a string does nothing. Blobs keep their Bytes for that reason, while a
    // string's raw bytes are released below once Text holds the result.
    if (!p.Undecoded) return;
    if (p.IsUtf16) {
        p.Text = DecodeUtf16(p.Bytes);
    } else {
        std::size_t n = p.Bytes.size();
        while (n > 0 && p.Bytes[n - 1] == 0)
            --n;
        p.Text = encoding.GetString(std::span<const std::uint8_t>(p.Bytes.data(), n));
    }
    p.Bytes.clear();
    p.Bytes.shrink_to_fit();
    p.Undecoded = false;
    p.IsUtf16 = false;
}

std::uint32_t ReadSectionCount(TOle2File& file, std::vector<std::uint8_t>& header) {
    // The seek makes the result independent of earlier reads, and the read position ends just
    // behind the header, where EnterSection expects the section table. The set must start with the
    // byte order mark FE FF and a zero version word, and hold at least one section; otherwise
    // PropertiesUnreadable is raised.
    file.Seek(0);
    header.assign(TOle2Properties::HeaderSize, 0);
    file.Read(header.data(), static_cast<std::int64_t>(header.size()));
    const std::uint32_t count = BytesToUInt32(header, 24);
    if (header[0] != 0xFE || header[1] != 0xFF || header[2] != 0 || header[3] != 0 || count == 0)
        Raise(TEngineError::PropertiesUnreadable);
    return count;
}

std::uint32_t SectionOffset(const std::vector<std::uint8_t>& table, std::size_t index) {
    // A section entry is a 16-byte format id followed by the section's offset, which counts from
    // the start of the stream.
    const std::size_t at = index * TOle2Properties::SectionEntrySize + 16;
    return BytesToUInt32(table, at);
}

// Reads the section table and moves to the start of section index; false when there is no such section.
bool EnterSection(TOle2File& file, std::uint32_t count, std::int32_t index, std::vector<std::uint8_t>& table) {
    // Must follow ReadSectionCount directly, as the table is read from the current position. An
    // index past the count is no error: it returns false before reading, so asking a set with one
    // section for index 1 leaves the table as it was.
    if (index < 0 || static_cast<std::uint32_t>(index) >= count) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(count) * TOle2Properties::SectionEntrySize;
    RequireBytes(file, size);
    table.resize(static_cast<std::size_t>(size));
    file.Read(table.data(), static_cast<std::int64_t>(size));
    file.SkipTo(SectionOffset(table, static_cast<std::size_t>(index)));
    return true;
}

// The summary-information and document-summary sets define every id they use and no
// dictionary: an id 0 there is a plain value (some writers store one), read as such.
bool SectionHoldsDictionary(const std::vector<std::uint8_t>& table, std::size_t index) {
    const std::uint8_t* id = table.data() + index * TOle2Properties::SectionEntrySize;
    return std::memcmp(id, SummaryInformationFormatId, 16) != 0 &&
           std::memcmp(id, DocumentSummaryInformationFormatId, 16) != 0;
}

// The property table of the section that starts at the read position, sorted by offset.
std::vector<TPropIdOffset> ReadPropertyTable(TOle2File& file) {
    ReadU32(file); // the section size
    // Only the low 16 bits of the count are used, which limits the table to 65535 entries.
    const std::uint32_t count = ReadU32(file) & 0xFFFF;
    RequireBytes(file, static_cast<std::uint64_t>(count) * 8);
    std::vector<TPropIdOffset> table(count);
    for (TPropIdOffset& entry : table) {
        entry.Id = ReadU32(file);
        entry.Offset = ReadU32(file);
    }
    // Sorting by offset lets the callers walk the values with SkipTo, which only moves forward.
    // The stable sort keeps entries that share an offset in their table order.
    std::stable_sort(table.begin(), table.end(),
                     [](const TPropIdOffset& a, const TPropIdOffset& b) { return a.Offset < b.Offset; });
    return table;
}

} // namespace

// ---- TPropertyList ----

void TPropertyList::Clear() {
    FItems.clear();
    FIndex.clear();
}

// FIndex maps an id to its position in FItems. A repeated id overwrites the value where it stands,
// so the last one set wins but the first one's place in the order stays. Removing or reordering
// items without updating FIndex would make both Find methods return the wrong value.
void TPropertyList::Set(std::uint32_t id, TOleValAndType value) {
    const auto found = FIndex.find(id);
    if (found != FIndex.end()) {
        FItems[found->second].second = std::move(value);
        return;
    }
    FIndex.emplace(id, FItems.size());
    FItems.emplace_back(id, std::move(value));
}

const TOleValAndType* TPropertyList::Find(std::uint32_t id) const {
    const auto found = FIndex.find(id);
    return found == FIndex.end() ? nullptr : &FItems[found->second].second;
}

TOleValAndType* TPropertyList::Find(std::uint32_t id) {
    const auto found = FIndex.find(id);
    return found == FIndex.end() ? nullptr : &FItems[found->second].second;
}

// ---- LazyEncoding ----

class LazyEncoding::TCodePageDecoder {
public:
    explicit TCodePageDecoder(std::int32_t codePage) {
        if (codePage == 1200) {
            FFixed = &TEncoding::Unicode();
        } else if (codePage == 65001) {
            FFixed = &TEncoding::UTF8();
        } else if (codePage == 1252) {
            FFixed = &TEncoding::Default();
        } else {
            const std::string number = std::to_string(codePage);
            // Tries the names a code page may have in ICU: 1251 is looked up as windows-1251,
            // cp1251 and ibm-1251. The status is fresh for each attempt because ICU calls do
            // nothing when handed a status that already shows a failure. Afterwards exactly one of
            // FFixed and FConverter is set, which GetString relies on.
            for (const std::string& name : {"windows-" + number, "cp" + number, "ibm-" + number}) {
                UErrorCode status = U_ZERO_ERROR;
                FConverter = ucnv_open(name.c_str(), &status);
                if (U_SUCCESS(status) && FConverter) break;
                if (FConverter) ucnv_close(FConverter);
                FConverter = nullptr;
            }
            // A code page the conversion library does not know reads as the ANSI one.
            if (!FConverter) FFixed = &TEncoding::Default();
        }
    }
    ~TCodePageDecoder() {
        if (FConverter) ucnv_close(FConverter);
    }
    // The destructor closes the converter, so a copy would close it a second time.
    TCodePageDecoder(const TCodePageDecoder&) = delete;
    TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;

    std::u16string GetString(std::span<const std::uint8_t> bytes) {
        if (FFixed) {
            // Decode strips trailing zero bytes one by one and may take the high byte of the last
            // UTF-16 character with them. The added zero restores it: E9 00 arrives as E9 and goes
            // on as E9 00.
            if (FFixed->CodePage() == 1200 && bytes.size() % 2 != 0) {
                std::vector<std::uint8_t> even(bytes.begin(), bytes.end());
                even.push_back(0);
                return FFixed->GetString(even);
            }
            return FFixed->GetString(bytes);
        }
        // The converter is shared by successive strings; the reset keeps an unfinished sequence at
        // the end of one from affecting the next.
        ucnv_reset(FConverter);
        std::u16string out(2 * bytes.size() + 16, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t n = ucnv_toUChars(
            FConverter, reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()),
            reinterpret_cast<const char*>(bytes.data()), static_cast<std::int32_t>(bytes.size()), &status);
        // Any failed conversion, including one whose result does not fit the buffer, gives an
        // empty text instead of an exception.
        if (U_FAILURE(status)) return std::u16string();
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

private:
    const TEncoding* FFixed = nullptr;
    UConverter* FConverter = nullptr;
};

LazyEncoding::LazyEncoding(std::int32_t codePage) : FCodePage(codePage) {}

// Defined here and not in the class, because the owned decoder can only be destroyed where
// TCodePageDecoder is a complete type.
LazyEncoding::~LazyEncoding() = default;

std::u16string LazyEncoding::GetString(std::span<const std::uint8_t> bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; }))
        return std::u16string(bytes.begin(), bytes.end());
    // The decoder is created on first need and kept, so the search for a converter runs at most
    // once per object.
    if (!FDecoder) FDecoder = std::make_unique<TCodePageDecoder>(FCodePage);
    return FDecoder->GetString(bytes);
}

// ---- TOle2Properties ----

void TOle2Properties::Load(TOle2File& file, bool skipHeadingLists, std::int32_t sectionIndex) {
    // Earlier results are cleared first, so one object can load several sets in turn. If the
    // section does not exist, the properties stay empty and the code page stays 1252, without an
    // error.
    FProperties.Clear();
    FSections.clear();
    FCodePage = 1252;
    const std::uint32_t count = ReadSectionCount(file, FHeader);
    if (!EnterSection(file, count, sectionIndex, FSections)) return;
    ReadSection(file, skipHeadingLists, sectionIndex == 0,
                SectionHoldsDictionary(FSections, static_cast<std::size_t>(sectionIndex)));
}

void TOle2Properties::ReadSection(TOle2File& file, bool skipHeadingLists, bool firstSection, bool holdsDictionary) {
    // Property offsets count from the section's start, so the position is taken before the table
    // is read.
    const std::int64_t start = file.ReadPosition();
    const std::vector<TPropIdOffset> table = ReadPropertyTable(file);
    std::int64_t dictionaryAt = -1;
    // Values lie after the table. Some writers let two ids share one value (an id 0 and the
    // title at one offset): a value is read again from there, as long as all that is read
    // again stays within a few times the stream's size.
    const std::int64_t values = file.ReadPosition();
    std::int64_t readAgain = 0;
    for (const TPropIdOffset& entry : table) {
        const std::int64_t at = start + entry.Offset;
        // A value cannot begin inside the section header or the property table; an offset that
        // points there marks the file as damaged.
        if (at < values) RaiseFileInvalid();
        // The entries are in offset order, so a start behind the read position means the bytes
        // were already consumed, wholly or in part. If the value at 80 ended at 100, a second
        // entry at 80 is read again after a Seek, as SkipTo cannot go back.
        const bool again = at < file.ReadPosition();
        if (again)
            file.Seek(at);
        else
            file.SkipTo(at);
        if (entry.Id == 0 && holdsDictionary) {
            // Only the place is noted: the width of the names depends on the code page, whose
            // property may come later in offset order.
            dictionaryAt = file.ReadPosition();
            continue;
        }
        // Heading pairs and titles of parts exist only in the first section; in
        // the user-defined section ids 12 and 13 are ordinary properties.
        if (skipHeadingLists && firstSection && (entry.Id == 12 || entry.Id == 13)) continue;
        TOleValAndType value;
        value.PropType = ReadU32(file);
        // The code page is stored as a signed 16-bit value, but real ones exceed 32767. Read as
        // I2, 65001 would become -535; as UI2 it stays 65001.
        if (entry.Id == 1 && value.PropType == ole_types::I2) value.PropType = ole_types::UI2;
        ReadValue(file, value.PropType, value.Values, 0);
        if (again) {
            // Counts only the bytes of repeated reads. With a 10,000-byte stream they may reach
            // 40,000; without the limit, many table entries pointing at one large vector would
            // multiply time and memory.
            readAgain += file.ReadPosition() - at;
            if (readAgain > 4 * file.Size()) RaiseFileInvalid();
        }
        // Such a date would fail every save of the workbook: that one property is left out, traced.
        if (HoldsDateOutOfRange(value)) {
            TraceDropped(u"document property", u"id " + Int64ToStrInv(entry.Id),
                         EDevuRerException(TEngineError::DateTimeInvalid));
            continue;
        }
        FProperties.Set(entry.Id, std::move(value));
    }
    // Anything but a single integer under id 1 leaves the default of 1252 set by Load. This has to
    // come after the loop and before the dictionary and the decoding, which both depend on the
    // result.
    if (const TOleValAndType* cp = FProperties.Find(1);
        cp && cp->Values.size() == 1 && cp->Values[0].Kind == TOlePropertyKind::Integer)
        FCodePage = static_cast<std::int32_t>(cp->Values[0].Integer);
    LazyEncoding encoding(FCodePage);
    if (dictionaryAt >= 0) {
        file.Seek(dictionaryAt);
        FProperties.Set(0, ReadDictionary(file, encoding.IsUnicode()));
    }
    for (auto& item : FProperties.Items())
        for (TOleProperty& p : item.second.Values)
            Decode(p, encoding);
}

// An unknown id gives a reference to one shared empty list, so callers can loop without a null
// test. Otherwise the reference points into the loaded properties and must not be used after
// another Load.
const std::vector<TOleProperty>& TOle2Properties::GetValues(std::uint32_t id) const {
    static const std::vector<TOleProperty> none;
    const TOleValAndType* found = FProperties.Find(id);
    return found ? found->Values : none;
}

std::u16string TOle2Properties::GetText(std::uint32_t id) const {
    std::u16string text;
    // A flag is used instead of testing whether the text is empty, because the first value may
    // itself give no text: an empty value followed by "b" gives ";b", which keeps the positions
    // visible.
    bool first = true;
    for (const TOleProperty& p : GetValues(id)) {
        if (!first) text += u';';
        first = false;
        text += OlePropertyToText(p);
    }
    return text;
}

// Overwrites dates where they lie in the stream the file was opened on, so sizes and offsets do
// not change. It can only alter a date that is already stored as a file time; a missing property
// is not added, and one of another type is left alone. The result of EnterSection needs no test,
// since ReadSectionCount accepts no set without sections.
void TOle2Properties::UpdateDates(TOle2File& file, bool setCreated, bool setLastSaved, TDateTime lastSaved,
                                  TDateTime created) {
    std::vector<std::uint8_t> header, sections;
    const std::uint32_t count = ReadSectionCount(file, header);
    EnterSection(file, count, 0, sections);
    const std::int64_t start = file.ReadPosition();
    for (const TPropIdOffset& entry : ReadPropertyTable(file)) {
        const bool isCreated = entry.Id == property_ids::Created;
        const bool isLastSaved = entry.Id == property_ids::LastSaved;
        if (!(isCreated && setCreated) && !(isLastSaved && setLastSaved)) continue;
        file.SkipTo(start + entry.Offset);
        // Reading the type also moves the position onto the 8 bytes of the time, which is where
        // PatchInPlace writes, low byte first. The patch leaves the position there, so the next
        // SkipTo still goes forward.
        if (ReadU32(file) != ole_types::FileTime) continue;
        const std::uint64_t ft = static_cast<std::uint64_t>(DateTimeToFileTime(isCreated ? created : lastSaved));
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(ft >> (8 * i));
        file.PatchInPlace(bytes);
    }
}

// ---- texts and custom values ----

std::u16string OlePropertyToText(const TOleProperty& value) {
    switch (value.Kind) {
    case TOlePropertyKind::String:
    case TOlePropertyKind::Name:
        // A string that has not been through Decode gives empty text, so raw bytes never pass as
        // characters.
        return value.Undecoded ? std::u16string() : value.Text;
    case TOlePropertyKind::Integer:
        return Int64ToStrInv(value.Integer);
    case TOlePropertyKind::Float:
        return FormatDoubleText(value.Float);
    case TOlePropertyKind::DateTime:
        return DateTimeToIsoUtcText(value.DateTime);
    case TOlePropertyKind::Boolean:
        return BoolToFormulaText(value.Boolean);
    case TOlePropertyKind::Empty:
    case TOlePropertyKind::Bytes:
        break;
    }
    return std::u16string();
}

// The kind follows the stored type, while the text needs exactly one value of the matching kind. A
// Date that could not be read is held as an integer, so it returns FileTime with an empty text.
// Vectors keep their flag in PropType, match no case and come back as Other.
TCustomPropertyKind OlePropertyToCustomValue(const TOleValAndType& value, std::u16string& text) {
    text.clear();
    auto single = [&](TOlePropertyKind kind) -> const TOleProperty* {
        return value.Values.size() == 1 && value.Values[0].Kind == kind ? &value.Values[0] : nullptr;
    };
    switch (value.PropType) {
    case ole_types::I2:
    case ole_types::I4:
    case ole_types::UI2:
    case ole_types::I8:
        if (const TOleProperty* p = single(TOlePropertyKind::Integer)) text = Int64ToStrInv(p->Integer);
        return TCustomPropertyKind::I4;
    case ole_types::R4:
    case ole_types::R8:
    case ole_types::Currency:
        if (const TOleProperty* p = single(TOlePropertyKind::Float)) text = FormatDoubleText(p->Float);
        return TCustomPropertyKind::R8;
    case ole_types::Date:
    case ole_types::FileTime:
        if (const TOleProperty* p = single(TOlePropertyKind::DateTime)) text = DateTimeToIsoUtcText(p->DateTime);
        return TCustomPropertyKind::FileTime;
    case ole_types::BStr:
    case ole_types::LpStr:
    case ole_types::LpWStr:
        if (const TOleProperty* p = single(TOlePropertyKind::String)) text = OlePropertyToText(*p);
        return TCustomPropertyKind::LpwStr;
    case ole_types::Bool: {
        const TOleProperty* p = single(TOlePropertyKind::Boolean);
        // Unlike the other kinds, a missing or unsuitable value does not give an empty text here
        // but "false".
        text = p && p->Boolean ? u"true" : u"false";
        return TCustomPropertyKind::Bool;
    }
    default:
        return TCustomPropertyKind::Other;
    }
}

// Walks the names stored under id 0 and looks up the value with the same id, so the properties are
// added in dictionary order. Names that are empty, have no value or have a value of kind Other are
// passed over, and so is a name for id 0, which is the dictionary itself.
void AddOle2CustomProperties(const TOle2Properties& section, TCustomFileProps& custom) {
    for (const TOleProperty& name : section.GetValues(0)) {
        if (name.Kind != TOlePropertyKind::Name || name.Undecoded || name.Text.empty()) continue;
        const TOleValAndType* value = section.Find(name.PropId);
        if (!value || name.PropId == 0) continue;
        std::u16string text;
        const TCustomPropertyKind kind = OlePropertyToCustomValue(*value, text);
        if (kind == TCustomPropertyKind::Other) continue;
        custom.AddProperty(name.Text, StandardCustomFmtId, text, kind, u"", static_cast<std::int32_t>(name.PropId));
    }
}

} // namespace sorvelin::engine

// ---- writing property sets ----

namespace sorvelin::engine {

namespace {

void PadSetValue(std::vector<std::uint8_t>& value) {
    // Rounds the length up to a multiple of 4 with zero bytes: 5 becomes 8, while 8 and 0 stay as
    // they are.
    value.resize((value.size() + 3) / 4 * 4, 0);
}

// A section as stored: its properties' values (each from its offset to the
// next one), in stored order.
struct TStoredSection {
    std::vector<TPropertySetValue> Values;
};

// False when the bytes do not hold a section there.
bool ReadStoredSection(std::span<const std::uint8_t> stream, std::uint32_t offset, TStoredSection& section) {
    // The offset is compared first so that the subtraction cannot wrap. On any false return the
    // section is still untouched, as values are added only after the whole table has passed.
    if (offset > stream.size() || stream.size() - offset < 8) return false;
    const std::uint32_t size = BytesToUInt32(stream, offset);
    const std::uint32_t count = BytesToUInt32(stream, offset + 4);
    if (size < 8 || size > stream.size() - offset) return false;
    // Dividing the size instead of multiplying the count avoids a 32-bit overflow. A section of 48
    // bytes has room for at most 5 table entries.
    if (count > (size - 8) / 8) return false;
    const std::span<const std::uint8_t> bytes = stream.subspan(offset, size);
    std::vector<TPropIdOffset> table(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        table[i].Id = BytesToUInt32(bytes, 8 + 8 * static_cast<std::size_t>(i));
        table[i].Offset = BytesToUInt32(bytes, 12 + 8 * static_cast<std::size_t>(i));
        if (table[i].Offset < 8 + 8 * static_cast<std::uint64_t>(count) || table[i].Offset >= size) return false;
    }
    std::vector<std::uint32_t> ends;
    for (const TPropIdOffset& entry : table)
        ends.push_back(entry.Offset);
    // The section's size closes the list. It is greater than any offset accepted above, so the
    // search below always finds an end.
    ends.push_back(size);
    std::sort(ends.begin(), ends.end());
    for (const TPropIdOffset& entry : table) {
        // Values are cut by position, without decoding their types. With offsets 32, 40 and 40 in
        // a section of 60 bytes, the first value runs to 40 and both others to 60: upper_bound
        // passes over equal offsets, so entries sharing a value each get a full copy.
        const std::uint32_t end = *std::upper_bound(ends.begin(), ends.end(), entry.Offset);
        section.Values.push_back(
            {entry.Id, std::vector<std::uint8_t>(bytes.begin() + entry.Offset, bytes.begin() + std::min(end, size))});
    }
    return true;
}

// Builds the size, the count, the table and then the values. The offset is taken from the buffer's
// length just before a value is appended: values of 5 and 8 bytes get offsets 24 and 32 in a
// section of 40. The padding works on a copy and keeps the following offset a multiple of 4. The
// size can only be filled in at the end.
std::vector<std::uint8_t> SectionBytes(const std::vector<TPropertySetValue>& values) {
    std::vector<std::uint8_t> out(8 + 8 * values.size(), 0);
    PutUInt32(out, 4, static_cast<std::uint32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        PutUInt32(out, 8 + 8 * i, values[i].Id);
        PutUInt32(out, 12 + 8 * i, static_cast<std::uint32_t>(out.size()));
        std::vector<std::uint8_t> value = values[i].Value;
        PadSetValue(value);
        out.insert(out.end(), value.begin(), value.end());
    }
    PutUInt32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

std::vector<std::uint8_t> CodePageValue(std::int32_t codePage) {
    std::vector<std::uint8_t> value;
    AppendUInt32(value, ole_types::I2);
    AppendUInt16(value, codePage);
    return value;
}

// The first section's code page (id 1, a 2-byte value), or -1.
std::int32_t StoredCodePage(const TStoredSection& section) {
    // The 6 bytes asked for are the type word and the 2-byte number. The number is read unsigned,
    // so 65001 stays positive and cannot be confused with -1 for none.
    for (const TPropertySetValue& value : section.Values)
        if (value.Id == 1 && value.Value.size() >= 6 && value.Value[0] == ole_types::I2)
            return BytesToUInt16(value.Value, 4);
    return -1;
}

} // namespace

std::vector<std::uint8_t> OleTextValue(std::u16string_view text, std::int32_t codePage) {
    std::vector<std::uint8_t> value;
    if (codePage == 1200) {
        AppendUInt32(value, ole_types::LpStr);
        // Under code page 1200 the length counts bytes, with the two of the terminator: "AB" gives
        // 6.
        AppendUInt32(value, static_cast<std::uint32_t>(2 * (text.size() + 1)));
        for (const char16_t c : text) {
            AppendUInt16(value, c);
        }
        value.insert(value.end(), 2, 0);
        return value;
    }
    // ASCII reads the same in every single-byte code page; other texts go as UTF-16.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c > 0 && c < 0x80; });
    // A text with an embedded NUL does not count as ASCII and goes as UTF-16. An empty text does,
    // and is stored with length 1 and a single zero byte.
    if (ascii) {
        AppendUInt32(value, ole_types::LpStr);
        AppendUInt32(value, static_cast<std::uint32_t>(text.size() + 1));
        for (const char16_t c : text)
            value.push_back(static_cast<std::uint8_t>(c));
        value.push_back(0);
        return value;
    }
    AppendUInt32(value, ole_types::LpWStr);
    // Here the length counts characters and not bytes, so a single "é" gives 2.
    AppendUInt32(value, static_cast<std::uint32_t>(text.size() + 1));
    for (const char16_t c : text) {
        AppendUInt16(value, c);
    }
    value.insert(value.end(), 2, 0);
    return value;
}

std::vector<std::uint8_t> OleFileTimeValue(TDateTime dateTime) {
    std::vector<std::uint8_t> value;
    AppendUInt32(value, ole_types::FileTime);
    const auto ft = static_cast<std::uint64_t>(DateTimeToFileTime(dateTime));
    AppendUInt32(value, static_cast<std::uint32_t>(ft));
    AppendUInt32(value, static_cast<std::uint32_t>(ft >> 32));
    return value;
}

std::int32_t PropertySetCodePage(std::span<const std::uint8_t> stream) {
    // A stream too short for one section entry, a first section that cannot be read and a missing
    // code page all give 1252, the same default Load uses.
    if (stream.size() < TOle2Properties::HeaderSize + TOle2Properties::SectionEntrySize) return 1252;
    TStoredSection first;
    if (!ReadStoredSection(stream, BytesToUInt32(stream, TOle2Properties::HeaderSize + 16), first)) return 1252;
    const std::int32_t codePage = StoredCodePage(first);
    return codePage < 0 ? 1252 : codePage;
}

// Returns a new stream with the given values put into the first section; a value with no bytes
// deletes its id. The format id is used only when the stream has no readable first section and a
// new set is begun; otherwise the stored id stays. Sections after the first keep their values,
// though their bytes are laid out anew.
std::vector<std::uint8_t> RewritePropertySet(std::span<const std::uint8_t> stream,
                                             std::span<const std::uint8_t, 16> formatId,
                                             const std::vector<TPropertySetValue>& values) {
    constexpr std::size_t header = TOle2Properties::HeaderSize;
    constexpr std::size_t entry = TOle2Properties::SectionEntrySize;
    std::uint32_t count = 0;
    // The stored count is limited to the entries the stream has room for, so a damaged count can
    // neither allocate too much nor read past the end: with a 28-byte header and 20-byte entries,
    // 100 bytes allow 3.
    if (stream.size() >= header + entry && stream[0] == 0xFE && stream[1] == 0xFF)
        count = std::min<std::uint32_t>(BytesToUInt32(stream, 24),
                                        static_cast<std::uint32_t>((stream.size() - header) / entry));
    std::vector<TStoredSection> sections(count);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!ReadStoredSection(stream, BytesToUInt32(stream, header + entry * i + 16), sections[i])) {
            // The first unreadable section ends the list, and those behind it are dropped too.
            // What remains is an unbroken run from the start, so an index here still matches the
            // entry in the old stream when the format ids are copied below.
            sections.resize(i);
            break;
        }
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> firstId(formatId.begin(), formatId.end());
    if (sections.empty()) {
        // A new set: its header as the format asks, for a Windows system.
        out = {0xFE, 0xFF, 0x00, 0x00, 0x06, 0x02, 0x02, 0x00};
        out.resize(header, 0);
        sections.resize(1);
        sections[0].Values.push_back({1, CodePageValue(1252)});
    } else {
        out.assign(stream.begin(), stream.begin() + header);
        firstId.assign(stream.begin() + header, stream.begin() + header + 16);
    }
    std::vector<TPropertySetValue>& first = sections[0].Values;
    for (const TPropertySetValue& value : values) {
        // A damaged set may hold an id more than once: the new value takes the first one's place and the
        // others go, so no stale copy is read in its stead.
        const auto same = [&](const TPropertySetValue& v) { return v.Id == value.Id; };
        auto at = std::find_if(first.begin(), first.end(), same);
        // Only elements behind the first match are erased, so the iterator to that match stays
        // valid for the steps that follow.
        if (at != first.end()) first.erase(std::remove_if(std::next(at), first.end(), same), first.end());
        if (value.Value.empty()) {
            if (at != first.end()) first.erase(at);
        } else if (at != first.end())
            at->Value = value.Value;
        else
            first.push_back(value);
    }
    // Written afresh because sections may have been dropped, or the set may be new.
    PutUInt32(out, 24, static_cast<std::uint32_t>(sections.size()));
    std::vector<std::vector<std::uint8_t>> bodies;
    for (const TStoredSection& section : sections)
        bodies.push_back(SectionBytes(section.Values));
    // The bodies are built beforehand because the table in front of them needs their sizes. With
    // two sections the first starts at 28 + 2 * 20 = 68; if its body has 100 bytes, the second
    // starts at 168. Property offsets count from their own section, so moving a section does not
    // disturb them.
    std::uint32_t offset = static_cast<std::uint32_t>(header + entry * sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i == 0)
            out.insert(out.end(), firstId.begin(), firstId.end());
        else
            out.insert(out.end(), stream.begin() + header + entry * i, stream.begin() + header + entry * i + 16);
        AppendUInt32(out, offset);
        offset += static_cast<std::uint32_t>(bodies[i].size());
    }
    for (const std::vector<std::uint8_t>& body : bodies)
        out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace sorvelin::engine

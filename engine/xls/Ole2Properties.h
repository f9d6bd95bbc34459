#pragma once
// Property sets of a compound file: the streams "\005SummaryInformation" and
// "\005DocumentSummaryInformation" beside the workbook, which hold the title,
// author, dates and user-defined properties of an xls file. They are read one
// section at a time; saving never rebuilds them, it only patches the creation
// and last-save dates in place.
//
// Damaged streams: every count, length and offset is checked against the
// stream before anything is allocated or read; running past the end raises
// AdapterEndOfStream, an offset behind the read position FileInvalid, a bad
// header PropertiesUnreadable.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/FileProps.h"

namespace sorvelin::engine {

class TOle2File;
class TEncoding;

inline constexpr std::u16string_view SummaryInformationStream = u"\005SummaryInformation";
inline constexpr std::u16string_view DocumentSummaryInformationStream = u"\005DocumentSummaryInformation";

// Property types of the property-set format.
namespace ole_types {
inline constexpr std::uint32_t Empty = 0;
inline constexpr std::uint32_t I2 = 2;
inline constexpr std::uint32_t I4 = 3;
inline constexpr std::uint32_t R4 = 4;
inline constexpr std::uint32_t R8 = 5;
inline constexpr std::uint32_t Currency = 6;
inline constexpr std::uint32_t Date = 7;
inline constexpr std::uint32_t BStr = 8;
inline constexpr std::uint32_t Bool = 11;
inline constexpr std::uint32_t Variant = 12;
inline constexpr std::uint32_t UI2 = 18;
inline constexpr std::uint32_t I8 = 20;
inline constexpr std::uint32_t LpStr = 30;
inline constexpr std::uint32_t LpWStr = 31;
inline constexpr std::uint32_t FileTime = 64;
inline constexpr std::uint32_t Blob = 65;
inline constexpr std::uint32_t VectorFlag = 0x1000;
// The type under which the dictionary of names is stored (under id 0).
inline constexpr std::uint32_t Dictionary = 0xFFFFFFFF;
} // namespace ole_types

struct TPropIdOffset {
    std::uint32_t Id = 0;
    std::uint32_t Offset = 0;
};

enum class TOlePropertyKind : std::uint8_t {
    Empty = 0,
    String = 1,
    Integer = 2,
    Float = 3,
    DateTime = 4,
    Boolean = 5,
    Bytes = 6,
    Name = 7, // a dictionary entry: PropId and its name
};

struct TOleProperty {
    TOlePropertyKind Kind = TOlePropertyKind::Empty;
    std::int64_t Integer = 0;
    double Float = 0;
    TDateTime DateTime = 0;
    bool Boolean = false;
    // A string or name: the text once decoded; until then the bytes, with Undecoded set.
    std::u16string Text;
    std::vector<std::uint8_t> Bytes;
    bool Undecoded = false;
    bool IsUtf16 = false;
    std::uint32_t PropId = 0; // names only
};

struct TOleValAndType {
    std::uint32_t PropType = 0;
    // One value for a scalar type, one per element for a vector.
    std::vector<TOleProperty> Values;
};

// Property id -> values, in the order the properties were read.
class TPropertyList {
public:
    void Clear();
    // Replaces an earlier entry of the same id in its place.
    void Set(std::uint32_t id, TOleValAndType value);
    const TOleValAndType* Find(std::uint32_t id) const;
    TOleValAndType* Find(std::uint32_t id);
    const std::vector<std::pair<std::uint32_t, TOleValAndType>>& Items() const { return FItems; }
    std::vector<std::pair<std::uint32_t, TOleValAndType>>& Items() { return FItems; }

private:
    std::vector<std::pair<std::uint32_t, TOleValAndType>> FItems;
    std::unordered_map<std::uint32_t, std::size_t> FIndex;
};

// The text encoding of a property set's code page, made only when a string
// needs more than ASCII.
class LazyEncoding {
public:
    explicit LazyEncoding(std::int32_t codePage);
    ~LazyEncoding();
    std::int32_t CodePage() const { return FCodePage; }
    bool IsUnicode() const { return FCodePage == 1200; }
    std::u16string GetString(std::span<const std::uint8_t> bytes);

private:
    std::int32_t FCodePage;
    class TCodePageDecoder;
    std::unique_ptr<TCodePageDecoder> FDecoder;
};

class TOle2Properties {
public:
    static constexpr std::size_t HeaderSize = 28;
    static constexpr std::size_t SectionEntrySize = 20;

    // Reads section sectionIndex of the stream selected in file (from its
    // start). Nothing is read when the stream has fewer sections. With
    // skipHeadingLists the heading pairs and titles of parts (ids 12 and 13)
    // of a first section are passed over.
    void Load(TOle2File& file, bool skipHeadingLists, std::int32_t sectionIndex);

    // Empty when absent.
    const std::vector<TOleProperty>& GetValues(std::uint32_t id) const;
    // The text of each value joined with ";".
    std::u16string GetText(std::uint32_t id) const;
    const TOleValAndType* Find(std::uint32_t id) const { return FProperties.Find(id); }
    const TPropertyList& Properties() const { return FProperties; }
    // The section table read by the last Load: 20 bytes per section.
    std::uint32_t SectionCount() const { return static_cast<std::uint32_t>(FSections.size() / SectionEntrySize); }
    std::int32_t CodePage() const { return FCodePage; }

    // Overwrites the creation and last-save dates of the SummaryInformation
    // stream selected in file where they are stored as FILETIME; other types
    // and missing properties are left alone.
    static void UpdateDates(TOle2File& file, bool setCreated, bool setLastSaved, TDateTime lastSaved,
                            TDateTime created);

private:
    void ReadSection(TOle2File& file, bool skipHeadingLists, bool firstSection, bool holdsDictionary);

    std::vector<std::uint8_t> FHeader;
    std::vector<std::uint8_t> FSections;
    TPropertyList FProperties;
    std::int32_t FCodePage = 1252;
};

// One property to put into a property set: its id and its value as stored
// (type word, padding and data). An empty value removes the property.
struct TPropertySetValue {
    std::uint32_t Id = 0;
    std::vector<std::uint8_t> Value;
};

// The stored form of a text for a set of that code page: a code-page string
// when the code page can hold it (UTF-16 for code page 1200), else a wide string.
std::vector<std::uint8_t> OleTextValue(std::u16string_view text, std::int32_t codePage);
std::vector<std::uint8_t> OleFileTimeValue(TDateTime value);
// The code page a property set stream declares in its first section; 1252 when
// the stream is no property set or declares none.
std::int32_t PropertySetCodePage(std::span<const std::uint8_t> stream);
// The property set stream with the values set into its first section: the
// other properties of that section keep their stored bytes, and any further
// section (the user-defined one) stays as it is. A stream that is no readable
// property set gives a new one of one section with that format id, code page
// 1252 first.
std::vector<std::uint8_t> RewritePropertySet(std::span<const std::uint8_t> stream,
                                             std::span<const std::uint8_t, 16> formatId,
                                             const std::vector<TPropertySetValue>& values);
inline constexpr std::uint8_t SummaryInformationFormatId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                                                0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
inline constexpr std::uint8_t DocumentSummaryInformationFormatId[16] = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                                        0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

// "TRUE"/"FALSE", decimal, the engine's number text, ISO 8601 UTC dates; empty
// for empty values, bytes and strings still undecoded.
std::u16string OlePropertyToText(const TOleProperty& value);
// The text and custom-property kind of a stored property; kind Other for a
// type custom properties cannot carry.
TCustomPropertyKind OlePropertyToCustomValue(const TOleValAndType& value, std::u16string& text);
// The user-defined properties of a section read with its dictionary: every
// named entry whose value a custom property can carry, under the standard format id.
void AddOle2CustomProperties(const TOle2Properties& section, TCustomFileProps& custom);

} // namespace sorvelin::engine

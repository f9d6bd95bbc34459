// Property sets: files written by LibreOffice and Gnumeric compared with what
// olefile reads of them, property streams built byte by byte for the value
// types, code pages and damaged input, and the in-place date update.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Ole2Properties.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Ole2TestSupport.h"
#include "tests/support/ReadBack.h"

using namespace sorvelin::engine;
using sorvelin::testing::ole2::Bytes;
using sorvelin::testing::ole2::ReadBytes;
using sorvelin::testing::ole2::WriteBytes;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder DocPropsFixture("engine/docprops");

// ---- building property streams ----

void PropertiesPut16(Bytes& b, std::uint16_t v) {
    // Low byte first, like the other number writers here; the cast keeps the low eight bits, so
    // 0xFDE9 goes out as E9 FD.
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(Bytes& b, std::uint64_t v) {
    // The low half goes first, so the eight bytes are little-endian as a whole.
    Put32(b, static_cast<std::uint32_t>(v));
    Put32(b, static_cast<std::uint32_t>(v >> 32));
}
void PutBytes(Bytes& b, std::initializer_list<std::uint8_t> bytes) {
    b.insert(b.end(), bytes);
}

// Builds one typed value: a 32-bit type code, then whatever the payload appends. Without a payload
// only the four type bytes remain, which the nested-variant case uses as its starting point.
// Nothing is padded, so a value may have any length.
Bytes Typed(std::uint32_t type, const std::function<void(Bytes&)>& payload = {}) {
    Bytes b;
    Put32(b, type);
    if (payload) payload(b);
    return b;
}
Bytes I2(std::int16_t v) {
    // The value is 6 bytes in all, 4 of type and 2 of number, so whatever follows it in a section
    // is not aligned to 4.
    return Typed(2, [=](Bytes& b) { PropertiesPut16(b, static_cast<std::uint16_t>(v)); });
}
Bytes Double(std::uint32_t type, double v) {
    return Typed(type, [=](Bytes& b) {
        // The bit pattern is copied as it stands; type 5 stores a plain double and type 7 a date
        // counted in days, both in these eight bytes.
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Put64(b, bits);
    });
}
// An 8-bit string: its bytes with the length field counting them.
Bytes Str8(std::initializer_list<std::uint8_t> bytes) {
    // The caller supplies the terminating zero and it is counted: {'a', 0} gives length 2. The
    // captured list only refers to the caller's array, which is still alive because Typed runs the
    // payload before it returns.
    return Typed(30, [=](Bytes& b) {
        Put32(b, static_cast<std::uint32_t>(bytes.size()));
        PutBytes(b, bytes);
    });
}

// Value holds the finished bytes, type code included. The dictionary, id 0, is the exception: its
// bytes start straight with the entry count.
struct TProp {
    std::uint32_t Id;
    Bytes Value;
};

// One section: size, count (countField when given), the table, the values in order.
Bytes Section(const std::vector<TProp>& props, bool reverseTable = false, std::uint32_t countField = 0) {
    Bytes values;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table;
    // Offsets count from the start of the section, so the first value lies behind 4 bytes of size,
    // 4 of count and 8 for each table entry. Two properties give 24; if the first is a 6-byte I2,
    // the second starts at 30.
    const std::uint32_t head = 8 + 8 * static_cast<std::uint32_t>(props.size());
    for (const TProp& p : props) {
        table.emplace_back(p.Id, head + static_cast<std::uint32_t>(values.size()));
        values.insert(values.end(), p.Value.begin(), p.Value.end());
    }
    // Only the table is turned round. The values stay where they are, so the offsets run downwards
    // as the table is read.
    if (reverseTable) std::reverse(table.begin(), table.end());
    Bytes s;
    // The size covers the whole section, these four bytes included.
    Put32(s, head + static_cast<std::uint32_t>(values.size()));
    // Zero means the true count; another number is written as given and may disagree with the
    // table.
    Put32(s, countField ? countField : static_cast<std::uint32_t>(props.size()));
    for (const auto& [id, offset] : table) {
        Put32(s, id);
        Put32(s, offset);
    }
    s.insert(s.end(), values.begin(), values.end());
    return s;
}

// Puts the header, the list of sections and the sections together. The header takes 28 bytes and
// each list entry 20, the numbers the tests add up when they patch single bytes. With one section,
// the section starts at 48, its table at 56 and the first entry's offset field at 60.
Bytes PropertySet(const std::vector<Bytes>& sections, std::uint16_t version = 0) {
    Bytes b;
    PutBytes(b, {0xFE, 0xFF});
    PropertiesPut16(b, version);
    Put32(b, 0x00020006);
    b.insert(b.end(), 16, 0);
    Put32(b, static_cast<std::uint32_t>(sections.size()));
    // Section offsets count from the start of the stream: one section starts at 48, while with two
    // the first starts at 68.
    std::uint32_t offset = 28 + 20 * static_cast<std::uint32_t>(sections.size());
    for (const Bytes& s : sections) {
        // A filler format id, the same for each section; LoadSet picks a section by its index, not
        // by this id.
        b.insert(b.end(), 16, 0x11);
        Put32(b, offset);
        offset += static_cast<std::uint32_t>(s.size());
    }
    for (const Bytes& s : sections)
        b.insert(b.end(), s.begin(), s.end());
    return b;
}

// A compound file (the LibreOffice fixture) whose SummaryInformation stream holds data.
Bytes WithSummaryStream(const Bytes& data) {
    TMemoryStream in(ReadBytes(DocPropsFixture("lo.xls")));
    TMemoryStream out;
    auto ole = TOle2File::Create(in);
    // PrepareForWrite names the stream to be replaced, Write supplies its new content and
    // FinishWrite ends the job, so out is read only after that.
    ole->PrepareForWrite(out, SummaryInformationStream);
    ole->Write(data, static_cast<std::int32_t>(data.size()));
    ole->FinishWrite();
    return out.Data();
}

// Takes the bytes through a real compound file, so the loader reads them as it would from disk.
// The section is a zero-based index, and skip leaves out the heading lists, ids 12 and 13. The
// result is returned by value and used after the file and ole are gone.
TOle2Properties LoadSet(const Bytes& stream, std::int32_t section = 0, bool skip = false) {
    TMemoryStream file(WithSummaryStream(stream));
    auto ole = TOle2File::Create(file);
    ole->SelectStream(SummaryInformationStream);
    TOle2Properties props;
    props.Load(*ole, skip, section);
    return props;
}

TOle2Properties LoadFixture(const char* name, std::u16string_view stream, std::int32_t section, bool skip) {
    TMemoryStream file(ReadBytes(DocPropsFixture(name)));
    auto ole = TOle2File::Create(file);
    ole->SelectStream(stream);
    TOle2Properties props;
    props.Load(*ole, skip, section);
    return props;
}

// The adapter error a call raises; none for none, InternalError standing for another engine error.
std::optional<TEngineError> AdapterErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EDevuRerException& e) {
        // No case in the damage table expects InternalError, so an engine error of another kind
        // shows up as a mismatch. Exceptions of other types are not caught here and fail the test
        // themselves.
        return IsAdapterError(e.Error()) ? e.Error() : TEngineError::InternalError;
    }
    return std::nullopt;
}

std::string U8(const std::u16string& s) {
    return ToUtf8(s);
}

std::string RunOlefileMetadata(const fs::path& file) {
    return sorvelin::testing::RunProgramToEnd(
               {sorvelin::testing::kPython3, DocPropsFixture("metadata.py").string(), file.string()},
               sorvelin::testing::TProgramErrors::Shown)
        .Output;
}

} // namespace

// ---- files of other programs ----

TEST(Ole2Properties, StandardPropertiesMatchOlefile) {
    for (const char* name : {"lo.xls", "gnumeric.xls"}) {
        SCOPED_TRACE(name);
        const TOle2Properties summary = LoadFixture(name, SummaryInformationStream, 0, false);
        const TOle2Properties document = LoadFixture(name, DocumentSummaryInformationStream, 0, true);
        // One line each for title, subject and author, then the category from the document
        // summary. The order and the line ends have to equal what metadata.py prints, since the
        // two texts are compared whole.
        const std::string ours = U8(summary.GetText(2)) + "\n" + U8(summary.GetText(3)) + "\n" +
                                 U8(summary.GetText(4)) + "\n" + U8(document.GetText(2)) + "\n";
        EXPECT_EQ(U8(summary.GetText(2)), "Quarterly café report");
        EXPECT_EQ(U8(summary.GetText(4)), "Ana Núñez");
        // The literal checks above run even where olefile is not installed; only the comparison
        // with it is left out.
        if (sorvelin::testing::HaveOracle("python3-olefile")) {
            EXPECT_EQ(ours, RunOlefileMetadata(DocPropsFixture(name)));
        }
    }
    // LibreOffice stores its code page 65001 as a signed 16-bit number.
    EXPECT_EQ(LoadFixture("lo.xls", SummaryInformationStream, 0, false).CodePage(), 65001);
    // This file uses code page 1252 where the other uses UTF-8, yet the loop above expects the
    // same accented text from both.
    const TOle2Properties gnumeric = LoadFixture("gnumeric.xls", SummaryInformationStream, 0, false);
    EXPECT_EQ(gnumeric.CodePage(), 1252);
    // Keywords as a vector of two strings, one right after the other.
    EXPECT_EQ(U8(gnumeric.GetText(5)), "sales,;q3");
    EXPECT_EQ(U8(gnumeric.GetText(12)), "2021-03-04T05:06:07Z");
    EXPECT_EQ(U8(LoadFixture("gnumeric.xls", DocumentSummaryInformationStream, 0, true).GetText(15)), "Acme & Sons");
}

TEST(Ole2Properties, UserDefinedSectionBecomesCustomProperties) {
    TCustomFileProps lo;
    AddOle2CustomProperties(LoadFixture("lo.xls", DocumentSummaryInformationStream, 1, true), lo);
    // Fourteen names: the user-defined section's ids 12 and 13 are properties
    // like any other, not the heading lists of the first section.
    EXPECT_EQ(lo.GetNames().size(), 14u);
    struct {
        const char* Name;
        TCustomPropertyKind Kind;
        const char* Value;
    } const expected[] = {
        {"Client", TCustomPropertyKind::LpwStr, "Acme Ltd"},
        {"Budget", TCustomPropertyKind::R8, "1234.5"},
        {"Approved", TCustomPropertyKind::Bool, "true"},
        {"Due", TCustomPropertyKind::FileTime, "2023-01-15T00:00:00Z"},
        {"Région", TCustomPropertyKind::LpwStr, "Île-de-France"},
        {"Extra09", TCustomPropertyKind::LpwStr, "value 9"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Name);
        const TDocumentCustomProperty p = lo.GetProperty(ToUtf16(e.Name));
        EXPECT_EQ(p.Kind, e.Kind);
        EXPECT_EQ(U8(p.Value), e.Value);
        EXPECT_EQ(p.FmtId, StandardCustomFmtId);
        // Ids 0 and 1 are taken by the dictionary and the code page, so a named property can start
        // at 2 at the earliest.
        EXPECT_GE(p.PropId, 2);
    }

    TCustomFileProps gnumeric;
    AddOle2CustomProperties(LoadFixture("gnumeric.xls", DocumentSummaryInformationStream, 1, true), gnumeric);
    EXPECT_EQ(U8(gnumeric.GetProperty(u"Count").Value), "-42");
    EXPECT_EQ(gnumeric.GetProperty(u"Count").Kind, TCustomPropertyKind::I4);
    EXPECT_EQ(U8(gnumeric.GetProperty(u"Client").Value), "Acme Ltd");

    // A section that is not there loads nothing.
    EXPECT_TRUE(LoadFixture("gnumeric.xls", SummaryInformationStream, 1, false).Properties().Items().empty());
}

// ---- values by type ----

TEST(Ole2Properties, ValuesByType) {
    std::uint64_t fileTime = 0x01D710B41567C980; // 2021-03-04 05:06:07, as LibreOffice wrote it
    // Some expected texts follow from the stored form: currency counts ten-thousandths, so 12345
    // reads 1.2345; date 45000.75 is 18:00 on 2023-03-15 and keeps only the day; 0xFFFFFFFE as a
    // signed 32-bit number is -2.
    struct {
        const char* What;
        Bytes Value;
        const char* Text;
    } const cases[] = {
        {"16-bit", I2(-5), "-5"},
        {"32-bit", Typed(3, [](Bytes& b) { Put32(b, 0xFFFFFFFE); }), "-2"},
        {"64-bit", Typed(20, [](Bytes& b) { Put64(b, 5000000000ULL); }), "5000000000"},
        {"unsigned 16-bit", Typed(18, [](Bytes& b) { PropertiesPut16(b, 0xFDE9); }), "65001"},
        {"single", Typed(4, [](Bytes& b) { Put32(b, 0x3FC00000); }), "1.5"},
        {"double", Double(5, 0.25), "0.25"},
        {"currency", Typed(6, [](Bytes& b) { Put64(b, 12345); }), "1.2345"},
        {"date drops the time", Double(7, 45000.75), "2023-03-15T00:00:00Z"},
        {"date out of range", Double(7, 1e12), "0"},
        {"filetime keeps the time", Typed(64, [&](Bytes& b) { Put64(b, fileTime); }), "2021-03-04T05:06:07Z"},
        {"boolean", Typed(11, [](Bytes& b) { PropertiesPut16(b, 0xFFFF); }), "TRUE"},
        {"8-bit string with trailing zeros", Str8({'a', 'b', 'c', 'd', 'e', 0, 0, 0}), "abcde"},
        {"empty 8-bit string", Str8({0}), ""},
        {"UTF-16 string with trailing NULs",
         Typed(31,
               [](Bytes& b) {
                   // The length counts UTF-16 units, not bytes, and includes the two NULs: four
                   // units take the eight bytes that follow.
                   Put32(b, 4);
                   PutBytes(b, {'a', 0, 'b', 0, 0, 0, 0, 0});
               }),
         "ab"},
        {"vector of strings, an empty one among them",
         Typed(0x101E,
               [](Bytes& b) {
                   Put32(b, 3);
                   // Three strings, each with its own length and no padding between them: 2 for
                   // "x", 1 for a lone zero, 3 for "yz". The empty one keeps its place, hence the
                   // two semicolons in a row.
                   PutBytes(b, {2, 0, 0, 0, 'x', 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 'y', 'z', 0});
               }),
         "x;;yz"},
        {"variant",
         Typed(12,
               [](Bytes& b) {
                   // Inside a variant comes a complete value with its own type: type 3, then the
                   // 32-bit number 7.
                   PutBytes(b, {3, 0, 0, 0, 7, 0, 0, 0});
               }),
         "7"},
        {"vector of variants",
         Typed(0x100C,
               [](Bytes& b) {
                   Put32(b, 2);
                   // Each element carries its own type: type 2 with 9, then type 11 with 0, which
                   // reads FALSE. Each takes 6 bytes and the second follows at once.
                   PutBytes(b, {2, 0, 0, 0, 9, 0, 11, 0, 0, 0, 0, 0});
               }),
         "9;FALSE"},
        {"blob",
         Typed(65,
               [](Bytes& b) {
                   PutBytes(b, {2, 0, 0, 0, 1, 2});
               }),
         ""},
        {"type without a reading", Typed(72, [](Bytes& b) { b.insert(b.end(), 16, 0); }), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A string is placed directly behind the value under test. It must still read "end" when
        // that value has an odd length, or a type such as 72 that yields no text.
        const TOle2Properties props = LoadSet(PropertySet({Section({{2, c.Value}, {3, Str8({'e', 'n', 'd', 0})}})}));
        EXPECT_EQ(U8(props.GetText(2)), c.Text);
        EXPECT_EQ(U8(props.GetText(3)), "end");
    }
    const TOle2Properties blob = LoadSet(PropertySet({Section({{2, Typed(65, [](Bytes& b) {
                                                                    PutBytes(b, {2, 0, 0, 0, 1, 2});
                                                                })}})}));
    ASSERT_EQ(blob.GetValues(2).size(), 1u);
    // A blob gives no text but keeps its content; the length field is not part of the bytes.
    EXPECT_EQ(blob.GetValues(2)[0].Bytes, (Bytes{1, 2}));
}

TEST(Ole2Properties, CodePages) {
    // No code page: 1252. A code page stored as a signed 16-bit number is read unsigned.
    const TOle2Properties ansi = LoadSet(PropertySet({Section({{2, Str8({'c', 'a', 'f', 0xE9, 0})}})}));
    EXPECT_EQ(ansi.CodePage(), 1252);
    EXPECT_EQ(U8(ansi.GetText(2)), "café");
    // 0xFDE9 is -535 as a signed 16-bit number and 65001 as an unsigned one. Only the unsigned
    // reading selects UTF-8, which turns C3 A9 into one character.
    const TOle2Properties utf8 =
        LoadSet(PropertySet({Section({{1, I2(static_cast<std::int16_t>(0xFDE9))}, {2, Str8({0xC3, 0xA9, 0})}})}));
    EXPECT_EQ(utf8.CodePage(), 65001);
    EXPECT_EQ(U8(utf8.GetText(2)), "é");
    const TOle2Properties cyrillic = LoadSet(PropertySet({Section({{1, I2(1251)}, {2, Str8({0xC4, 0xE0, 0})}})}));
    EXPECT_EQ(U8(cyrillic.GetText(2)), "Да");

    // Under code page 1200 the dictionary's names take two bytes a character.
    Bytes dictionary;
    // One entry for property id 2, with a length of 3 that counts characters including the NUL.
    // Under code page 1200 that means six bytes; taken as a byte count it would cut the name
    // short.
    Put32(dictionary, 1);
    Put32(dictionary, 2);
    Put32(dictionary, 3);
    PutBytes(dictionary, {'O', 0, 0xE9, 0, 0, 0});
    // The code page comes before the dictionary in this table, and the dictionary has no type code
    // in front of it.
    const TOle2Properties unicode = LoadSet(PropertySet({Section({{1, I2(1200)}, {0, dictionary}, {2, I2(4)}})}));
    TCustomFileProps custom;
    AddOle2CustomProperties(unicode, custom);
    EXPECT_EQ(U8(custom.GetProperty(u"Oé").Value), "4");
}

TEST(Ole2Properties, PropertyTable) {
    // Offsets out of table order: every property is read.
    const TOle2Properties reversed =
        LoadSet(PropertySet({Section({{2, Str8({'a', 0})}, {3, Str8({'b', 0})}, {4, I2(7)}}, true)}));
    EXPECT_EQ(U8(reversed.GetText(2) + reversed.GetText(3) + reversed.GetText(4)), "ab7");
    // Only the low 16 bits of the count are used.
    const TOle2Properties wrapped = LoadSet(PropertySet({Section({{2, I2(1)}}, false, 0x10001)}));
    EXPECT_EQ(U8(wrapped.GetText(2)), "1");
    // Heading lists of a first section are passed over on request.
    const Bytes withHeadings = PropertySet({Section({{12, I2(1)}, {13, I2(2)}, {14, I2(3)}})});
    // Skipping covers only ids 12 and 13: id 14 in the same section is still read, and without the
    // request id 13 is read as well.
    EXPECT_TRUE(LoadSet(withHeadings, 0, true).GetValues(12).empty());
    EXPECT_EQ(U8(LoadSet(withHeadings, 0, true).GetText(14)), "3");
    EXPECT_EQ(U8(LoadSet(withHeadings, 0, false).GetText(13)), "2");
    // Two ids sharing one value, the later listed first.
    Bytes shared = PropertySet({Section({{2, Str8({'a', 0})}, {3, I2(1)}})});
    // The table starts at byte 56. This copies the first entry's offset, 24, from byte 60 over the
    // second's at byte 68, which held 34. Both ids now point at the string, and the number at 34
    // is no longer referred to.
    std::copy_n(shared.begin() + 28 + 20 + 8 + 4, 4, shared.begin() + 28 + 20 + 8 + 12);
    // Swaps the two 8-byte entries, so the table lists id 3 before id 2, both with offset 24.
    std::swap_ranges(shared.begin() + 28 + 20 + 8, shared.begin() + 28 + 20 + 16, shared.begin() + 28 + 20 + 16);
    const TOle2Properties both = LoadSet(shared);
    EXPECT_EQ(U8(both.GetText(2) + both.GetText(3)), "aa");
    // The second section of a stream.
    EXPECT_EQ(U8(LoadSet(PropertySet({Section({{2, I2(1)}}), Section({{2, I2(2)}})}), 1).GetText(2)), "2");
    // An id listed twice: a rewritten value replaces both, and a removed one goes with both.
    const Bytes twice = PropertySet({Section({{2, Str8({'a', 0})}, {3, I2(1)}, {2, Str8({'b', 0})}})});
    const std::vector<TPropertySetValue> title = {{2, OleTextValue(u"new", 1252)}};
    EXPECT_EQ(U8(LoadSet(RewritePropertySet(twice, SummaryInformationFormatId, title)).GetText(2)), "new");
    // An empty value stands for removal. If either old title survived, the joined text would be
    // "a1" or "b1" instead of "1".
    const TOle2Properties removed = LoadSet(RewritePropertySet(twice, SummaryInformationFormatId, {{2, {}}}));
    EXPECT_EQ(U8(removed.GetText(2) + removed.GetText(3)), "1");
}

TEST(Ole2Properties, DamagedStreams) {
    // Returns a call to be made later with its own copy of the stream, so that loading happens
    // inside AdapterErrorOf, where its exception is caught.
    auto load = [](const Bytes& stream) { return [stream] { LoadSet(stream); }; };
    Bytes behind = PropertySet({Section({{2, I2(1)}})});
    // Byte 60 is the low byte of the only entry's offset. It was 16, directly after the section's
    // 16-byte head; 4 lies inside that head.
    behind[28 + 20 + 8 + 4] = 4; // the value's offset points into the property table
    Bytes hugeString = PropertySet({Section({{2, Typed(30, [](Bytes& b) { Put32(b, 0x7FFFFFFF); })}})});
    Bytes hugeVector = PropertySet({Section({{2, Typed(0x1000, [](Bytes& b) { Put32(b, 0xFFFFFFFF); })}})});
    // As a signed 32-bit number this length would be -16. It has to count as too long for the
    // stream, not as negative.
    Bytes hugeBlob = PropertySet({Section({{2, Typed(65, [](Bytes& b) { Put32(b, 0xFFFFFFF0); })}})});
    // 101 variant type codes in a row, each announcing another variant. The expected error is
    // FileInvalid, not end of stream, so the nesting has to be stopped before the data runs out.
    Bytes nested = Typed(12);
    for (int i = 0; i < 100; ++i)
        Put32(nested, 12);
    Bytes hugeDictionary;
    // At eight bytes an entry for id and length, this count comes to 4 GiB, which wraps to 0 in 32
    // bits. A length check has to hold out against that.
    Put32(hugeDictionary, 0x20000000);
    Bytes sectionPastEnd = PropertySet({Section({{2, I2(1)}})});
    // Byte 46 is the third byte of the section offset, which grows from 48 to 16711728 in a stream
    // of 70 bytes.
    sectionPastEnd[28 + 18] = 0xFF;
    Bytes noSection = PropertySet({});
    // Many ids sharing one long value: read again over and over.
    std::vector<TProp> many{{2, Typed(30, [](Bytes& b) {
                                 Put32(b, 400);
                                 b.insert(b.end(), 400, 'x');
                             })}};
    for (std::uint32_t id = 3; id < 100; ++id)
        many.push_back({id, I2(1)});
    Bytes manyShared = PropertySet({Section(many)});
    // Gives each later entry the first one's offset, so 98 ids point at the same 408-byte value.
    // Reading it for each would take 39984 bytes from a stream of 1830. PropertyTable lets two ids
    // share a value, so sharing alone is no error.
    for (std::size_t i = 1; i < many.size(); ++i)
        std::copy_n(manyShared.begin() + 28 + 20 + 8 + 4, 4, manyShared.begin() + 28 + 20 + 8 + 8 * i + 4);
    struct {
        const char* What;
        Bytes Stream;
        TEngineError Error;
    } const cases[] = {
        {"version 1", PropertySet({Section({{2, I2(1)}})}, 1), TEngineError::PropertiesUnreadable},
        {"no section", noSection, TEngineError::PropertiesUnreadable},
        {"not a property set", Bytes(40, 0), TEngineError::PropertiesUnreadable},
        {"offset behind the read position", behind, TEngineError::FileInvalid},
        {"string longer than the stream", hugeString, TEngineError::AdapterEndOfStream},
        {"vector longer than the stream", hugeVector, TEngineError::AdapterEndOfStream},
        {"blob longer than the stream", hugeBlob, TEngineError::AdapterEndOfStream},
        {"dictionary longer than the stream", PropertySet({Section({{0, hugeDictionary}})}),
         TEngineError::AdapterEndOfStream},
        {"variants nested without end", PropertySet({Section({{2, nested}})}), TEngineError::FileInvalid},
        {"section past the end", sectionPastEnd, TEngineError::AdapterEndOfStream},
        {"one value read again without end", manyShared, TEngineError::FileInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(AdapterErrorOf(load(c.Stream)), c.Error);
    }
}

// ---- dates patched at save ----

TEST(Ole2Properties, UpdateDatesPatchesOnlyFileTimes) {
    TDateTime saved = 0, created = 0;
    TryEncodeDate(2024, 5, 6, saved);
    // Dates count in days, so a half adds twelve hours: 2024-05-06 12:00.
    saved += 0.5;
    TryEncodeDate(2020, 1, 2, created);
    // Created stored as a string: left alone, the last-save date still set.
    const Bytes stream = PropertySet({Section({{12, Str8({'x', 0})}, {13, Typed(64, [](Bytes& b) { Put64(b, 1); })}})});
    TMemoryStream file(WithSummaryStream(stream));
    {
        // The block ends ole's life before the patched bytes are copied and opened again. The
        // stream has to be selected first, because UpdateDates is given no name and works on the
        // current one.
        auto ole = TOle2File::Create(file);
        ole->SelectStream(SummaryInformationStream);
        TOle2Properties::UpdateDates(*ole, true, true, saved, created);
    }
    TMemoryStream again(file.Data());
    auto ole = TOle2File::Create(again);
    ole->SelectStream(SummaryInformationStream);
    TOle2Properties props;
    props.Load(*ole, false, 0);
    EXPECT_EQ(U8(props.GetText(12)), "x");
    EXPECT_EQ(U8(props.GetText(13)), "2024-05-06T12:00:00Z");

    // A file of another program: olefile reads the new dates, nothing else moved.
    TMemoryStream lo(ReadBytes(DocPropsFixture("lo.xls")));
    // A copy taken before the update; the comparison below needs the old bytes.
    const Bytes before = lo.Data();
    {
        auto loOle = TOle2File::Create(lo);
        loOle->SelectStream(SummaryInformationStream);
        // The flags and the dates come in opposite order: the first flag is for the creation date
        // and the second for the last save, while saved is passed before created. Here the
        // creation date is held back, so 2021-03-04 remains and only the last save changes.
        TOle2Properties::UpdateDates(*loOle, false, true, saved, created);
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        changed += before[i] != lo.Data()[i];
    EXPECT_GT(changed, 0u);
    // A file time takes eight bytes, and some of them may happen to equal the old ones. More than
    // eight changes would mean something else was touched.
    EXPECT_LE(changed, 8u);
    if (sorvelin::testing::HaveOracle("python3-olefile")) {
        std::string dir = (fs::temp_directory_path() / "sorvelin-props-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and dir
        // then holds the real folder name.
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        const fs::path out = fs::path(dir) / "patched.xls";
        WriteBytes(out, lo.Data());
        const std::string times =
            sorvelin::testing::RunProgramToEnd(
                {sorvelin::testing::kPython3,
                 sorvelin::testing::ReadBackProgram("Ole2PropertiesTest/Times.py").string(), out.string()},
                sorvelin::testing::TProgramErrors::Shown)
                .Output;
        // The folder goes before the result is checked, so a mismatch leaves nothing behind.
        fs::remove_all(dir);
        EXPECT_EQ(times, "2021-03-04 05:06:07 2024-05-06 12:00:00\n");
    }
}

// The shape property table: parsing and writing back, typed access, the
// templates, and the preset-name tables it looks geometries up in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShadow.h"
#include "engine/drawing/PresetShapeNames.h"
#include "engine/foundation/DevuRerException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EscherBytes.h"

using namespace sorvelin::engine;
using test::AppendLe;
using test::TEscherBytes;

namespace {

struct TEntry {
    std::uint16_t Word;
    std::uint32_t Value;
};

TEscherBytes Body(std::initializer_list<TEntry> entries, const TEscherBytes& complex = {}) {
    TEscherBytes b;
    for (const TEntry& e : entries) {
        AppendLe(b, e.Word, 2);
        AppendLe(b, e.Value, 4);
    }
    b.insert(b.end(), complex.begin(), complex.end());
    return b;
}

std::unique_ptr<TEscherOPTRecord> Parse(std::size_t count, TEscherBytes body) {
    auto record = std::make_unique<TEscherOPTRecord>(
        MakeEscherHeader((count << 4) | 3, EscherOPTRecordType, body.size()), nullptr, nullptr, nullptr);
    record->LoadFromBytes(std::move(body));
    return record;
}

} // namespace

TEST(EscherOPTRecord, WritesBackSortedWithTheFormsItRead) {
    // Unsorted entries; a complex value without fBid; an empty blip; an array whose
    // entry value disagrees with its header (2 elements of 8 bytes: 22 bytes).
    TEscherBytes shades;
    AppendLe(shades, 2, 2);
    AppendLe(shades, 2, 2);
    AppendLe(shades, 8, 2);
    for (int i = 0; i < 16; ++i)
        shades.push_back(static_cast<std::uint8_t>(i));
    const TEscherBytes name = {'A', 0, 'B', 0, 0, 0};
    TEscherBytes complex = name;
    complex.insert(complex.end(), shades.begin(), shades.end());
    auto record = Parse(4, Body({{0x01FF, 0x00080008}, {0x8380, 6}, {0x4104, 0}, {0x8197, 16}}, complex));
    EXPECT_EQ(record->GetName(), u"AB");
    EXPECT_TRUE(record->Find(0x0104)->IsEmptyBlip());
    EXPECT_EQ(record->GetComplex(0x0197)->size(), 22u);
    const TEscherBytes expected = Body({{0x4104, 0}, {0x8197, 22}, {0x01FF, 0x00080008}, {0x8380, 6}}, [&] {
        TEscherBytes c = shades;
        c.insert(c.end(), name.begin(), name.end());
        return c;
    }());
    EXPECT_EQ(record->Serialize(), expected);
    EXPECT_EQ(record->TotalSize(), 8 + static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(record->Instance(), 4);
    // Set by the engine: stored with fBid.
    record->SetString(0x0381, u"d");
    const TEscherBytes saved = record->Serialize();
    EXPECT_EQ(saved[6 * 4] | (saved[6 * 4 + 1] << 8), 0xC381);
    // No entries: a header alone.
    auto empty = Parse(0, {});
    EXPECT_TRUE(empty->Serialize().empty());
    EXPECT_EQ(empty->TotalSize(), 8);
}

TEST(EscherOPTRecord, DamagedTablesRaise) {
    // The table runs past the record.
    EXPECT_ENGINE_ERROR(Parse(3, Body({{0x0181, 1}})), TEngineError::EscherLoadError);
    // Complex data past the body.
    EXPECT_ENGINE_ERROR(Parse(1, Body({{0x8380, 100}}, {'A', 0})), TEngineError::FileInvalid);
    // An array header past the body.
    EXPECT_ENGINE_ERROR(Parse(1, Body({{0x8197, 8}}, {1, 0})), TEngineError::FileInvalid);
    // Two complex entries with one id.
    EXPECT_ENGINE_ERROR(Parse(2, Body({{0x8380, 2}, {0x8380, 2}}, {'A', 0, 'B', 0})),
                        TEngineError::EscherOptionDuplicated);
    // A picture reference with no blip store.
    EXPECT_ENGINE_ERROR(Parse(1, Body({{0x4104, 1}})), TEngineError::IndexOutOfBounds);
    // The wrong kind of value.
    auto record = Parse(1, Body({{0x8181, 2}}, {1, 2}));
    EXPECT_ENGINE_ERROR(record->GetInt(0x0181, 0), TEngineError::IncompatibleTypes);
}

TEST(EscherOPTRecord, TypedSettersKeepTheHeaderCounts) {
    auto record = TEscherOPTRecord::CreateForComment(nullptr, nullptr, nullptr);
    EXPECT_EQ(record->Count(), 9);
    // Written sorted: 0x0158, an id with no name, is kept like any other.
    EXPECT_EQ(record->GetInt(0x0158, -1), 0);
    record->SetInt(0x0181, 5, 5);
    EXPECT_FALSE(record->Has(0x0181));
    record->SetIntAlways(0x0181, 5);
    EXPECT_EQ(record->GetInt(0x0181, 0), 5);
    record->SetString(0x0380, u"");
    EXPECT_FALSE(record->Has(0x0380));
    record->SetVisible(false);
    EXPECT_FALSE(record->IsVisible());
    record->SetVisible(true);
    EXPECT_TRUE(record->IsVisible());
    EXPECT_EQ(record->GetUInt(0x03BF, 0) & 0x20000, 0x20000u);
    record->SetLockAspectRatio(false);
    EXPECT_FALSE(record->GetLockAspectRatio());
    record->SetFixed(0x0004, 0.0, 1.5);
    EXPECT_DOUBLE_EQ(record->GetRotation(), 1.5);
    record->SetBoolBit(false, 0x01BF, 4);
    EXPECT_FALSE(record->IsFilled(true));
    record->SetHyperlink(THyperLink::Create(0, u"http://example.com/", u"", u"", u""));
    EXPECT_EQ(record->GetHyperlink().Address, u"http://example.com/");
    record->RemoveRange(0x0100, 0x03FF);
    EXPECT_EQ(record->Ids(), (std::vector<std::int32_t>{0x0004, 0x007F, 0x0080, 0x00BF}));
    EXPECT_EQ(record->GetUInt(0x007F, 0), 0x800000u);
    EXPECT_EQ(record->TotalSize(), 8 + 24);
    EXPECT_EQ(record->Serialize().size(), 24u);
    EXPECT_EQ(TEscherOPTRecord::ToFixed(-1.5), 0xFFFF8000u);
}

TEST(EscherOPTRecord, TemplatesHoldTheirEntries) {
    struct Case {
        std::unique_ptr<TEscherOPTRecord> Record;
        std::vector<std::int32_t> Ids;
    };
    Case cases[] = {
        {TEscherOPTRecord::CreateForShape(nullptr, nullptr, nullptr), {0x00BF, 0x0181, 0x0183, 0x01BF, 0x01C0, 0x0201}},
        {TEscherOPTRecord::CreateForGroup(nullptr, nullptr, nullptr), {0x0004, 0x007F, 0x03BF}},
        {TEscherOPTRecord::CreateForScrollBar(nullptr, nullptr, nullptr), {0x007F, 0x00BF, 0x01C0}},
        {TEscherOPTRecord::CreateForCheckBox(nullptr, nullptr, nullptr),
         {0x007F, 0x0080, 0x0085, 0x008B, 0x00BF, 0x017F, 0x0181, 0x01BF, 0x01C0, 0x01FF}},
    };
    for (Case& c : cases)
        EXPECT_EQ(c.Record->Ids(), c.Ids);
}

// The Office Art shadow read as an outer shadow: off unless the shadow flag and its use bit are set, none for an
// embossed shadow, the offsets' defaults of 2 points each, a direction measured clockwise from the right, and an
// opacity of as few decimals as give the value stored (26214 is 40%).
TEST(EscherShadow, OptionsReadAsOuterShadow) {
    const struct {
        const char* Shadow; // distance, direction, colour, alpha; "-" for none
        std::vector<TEntry> Entries;
    } cases[] = {
        {"-", {{0x0201, 0xFF0000}}},
        {"-", {{0x023F, 0x00020000}}},
        {"-", {{0x023F, 0x00000002}}},
        {"-", {{0x0200, 5}, {0x023F, 0x00020002}}},
        {"35921 45.0000 808080 1.0000", {{0x023F, 0x00020002}}},
        {"80498 26.5651 0000FF 0.6002",
         {{0x0201, 0xFF0000}, {0x0204, 0x99A8}, {0x0205, 72000}, {0x0206, 36000}, {0x023F, 0x00030003}}},
        {"36000 180.0000 808080 1.0000", {{0x0205, 0xFFFF7360}, {0x0206, 0}, {0x023F, 0x00020002}}},
        {"0 0.0000 000000 0.4000", {{0x0201, 0}, {0x0204, 26214}, {0x0205, 0}, {0x0206, 0}, {0x023F, 0x00020002}}},
        {"36000 270.0000 808080 0.0000",
         {{0x0200, 1}, {0x0204, 0}, {0x0205, 0}, {0x0206, 0xFFFF7360}, {0x023F, 0x00020002}}},
    };
    for (const auto& c : cases) {
        TEscherBytes body;
        for (const TEntry& e : c.Entries) {
            AppendLe(body, e.Word, 2);
            AppendLe(body, e.Value, 4);
        }
        auto record = Parse(c.Entries.size(), body);
        TOuterShadow shadow;
        char seen[80] = "-";
        if (GetOuterShadowOptions(*record, nullptr, shadow))
            std::snprintf(seen, sizeof seen, "%lld %.4f %06llX %.4f", static_cast<long long>(shadow.Distance),
                          shadow.Direction, static_cast<unsigned long long>(shadow.Color.GetRgb() & 0xFFFFFF),
                          ColorAlpha(shadow.Color));
        ASSERT_STREQ(seen, c.Shadow);
        if (*seen == '-') continue;

        // Written back, the options give the same offsets, colour and opacity.
        auto written = Parse(0, Body({}));
        SetOuterShadowOptions(*written, shadow, nullptr);
        for (const std::int32_t id : {0x0201, 0x0205, 0x0206})
            EXPECT_NEAR(written->GetInt(id, 0), record->GetInt(id, id == 0x0201 ? 0x808080 : 25400), 1) << id;
        EXPECT_EQ(written->GetUInt(0x0204, 0x10000), record->GetUInt(0x0204, 0x10000));
    }
}

TEST(PresetShapeNames, NamesAreTheEcmaPresetsAndReadBothWays) {
    std::set<std::u16string> names;
    for (const auto& [type, name] : ShapeTypeToPresetName())
        names.insert(name);
    EXPECT_EQ(ShapeTypeToPresetName().size(), 188u);
    EXPECT_EQ(PresetNameToShapeType().size(), 187u);
    // The preset list of ECMA-376: one element per preset under the root.
    std::FILE* f = std::fopen(
        (std::filesystem::path(SORVELIN_SOURCE_DIR) / "../shared/resources/presetShapeDefinitions.xml").c_str(), "rb");
    if (!f) GTEST_SKIP() << "preset definitions not found";
    std::string xml;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        xml.append(buffer, n);
    std::fclose(f);
    // Children of the root sit at two spaces of indentation or directly after a newline: take every
    // opening tag whose element name is followed by a closing tag at the same level.
    std::set<std::u16string> ecma;
    const std::string rootTag = "<presetShapeDefinitons>";
    std::size_t at = xml.find(rootTag);
    ASSERT_NE(at, std::string::npos);
    at += rootTag.size();
    while ((at = xml.find('<', at)) != std::string::npos) {
        if (xml.compare(at, 2, "</") == 0) break;
        const std::size_t end = xml.find_first_of(" >", at);
        const std::string tag = xml.substr(at + 1, end - at - 1);
        ecma.insert(std::u16string(tag.begin(), tag.end()));
        const std::string close = "</" + tag + ">";
        at = xml.find(close, at);
        ASSERT_NE(at, std::string::npos);
        at += close.size();
    }
    EXPECT_EQ(names, ecma);
    EXPECT_EQ(PresetShapeType(u"rightArrow"), 1021);
    EXPECT_EQ(PresetNameOfShapeType(13), u"rightArrow");
    EXPECT_EQ(PresetShapeType(u"Rect"), 0);
    EXPECT_EQ(PresetShapeType(u"rect"), 1);
    EXPECT_EQ(PresetNameOfShapeType(1008), u"");
}

/*
 * Pins down how differential formats (DXFs) and the table styles built on them are read, written,
 * compared and shared. The DXF tests feed hand-built bodies to CreateFromData or fill a record
 * directly, then save it through PropsOf to check property types and sizes, or load it again with
 * RoundTrip. The table style tests work one level up: stored styles point at DXFs by index in a
 * TWorkbookStyles, so converting to a custom style reads that shared list and converting back may
 * add to it. Adding and deleting move indexes, so the order of steps in the list tests matters.
 */
#include <gtest/gtest.h>

#include "engine/formats/DXFRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/XlsxTableStyleRecord.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

// A DXF body holding the given properties (type, data).
TBytes DxfBody(std::initializer_list<std::pair<uint16_t, TBytes>> props) {
    // The fixed part is 18 bytes and its last two hold the property count. Just the low byte is
    // filled here, so props must stay under 256 entries.
    TBytes body(18);
    body[0] = 0x8D;
    body[1] = 0x08;
    body[12] = 3;
    body[16] = static_cast<uint8_t>(props.size());
    for (const auto& [type, data] : props) {
        // The stored size counts the property's own four-byte head, so two data bytes give 6.
        const size_t size = 4 + data.size();
        body.insert(body.end(), {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                                 static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)});
        body.insert(body.end(), data.begin(), data.end());
    }
    return body;
}

// Type and size of each written property, after the record header.
std::vector<std::pair<uint16_t, uint16_t>> PropsOf(TDXFRecord& dxf, TBytes* body = nullptr) {
    TMemoryDataStream stream;
    dxf.SaveToStream(stream, TSaveData(), 0);
    // TotalSize must match the bytes really written, record header included.
    EXPECT_EQ(static_cast<int32_t>(stream.Bytes.size()), dxf.TotalSize());
    const TBytes b = SplitRecords(stream.Bytes).at(0).Body;
    if (body) *body = b;
    std::vector<std::pair<uint16_t, uint16_t>> props;
    // Steps by the stored size, which includes the four-byte head: a property of size 8 at 18 puts
    // the next one at 26. The at + 4 test keeps the head reads inside the body.
    for (size_t at = 18; at + 4 <= b.size(); at += BytesToUInt16(b, at + 2))
        props.emplace_back(BytesToUInt16(b, at), BytesToUInt16(b, at + 2));
    // The count field must agree with what the walk found, so a writer that miscounts fails even
    // when the property bytes are right.
    EXPECT_EQ(BytesToUInt16(b, 16), props.size());
    return props;
}

// Goes through PropsOf, so its size and count checks apply to round trips too.
std::unique_ptr<TDXFRecord> RoundTrip(TDXFRecord& dxf) {
    TBytes body;
    PropsOf(dxf, &body);
    return TDXFRecord::CreateFromData(body);
}

// Data of a colour property: eight bytes, the first being 7, that must read as theme colour
// Accent1.
const TBytes RedTheme = {(3 << 1) | 1, 4, 0, 0, 0, 0, 0, 0xFF};

// With no pattern stored, reading sets Solid without raising FApplyPattern. ApplyFillTo then puts
// the background colour into the cell's foreground, because a solid cell fill shows its
// foreground.
TEST(DXFRecord, BackgroundOnlyMeansASolidFillInThatColour) {
    auto dxf = TDXFRecord::CreateFromData(DxfBody({{0x02, RedTheme}}));
    EXPECT_EQ(dxf->FFill.Pattern, TDvrPatternStyle::Solid);
    EXPECT_TRUE(dxf->FApplyBgColor);
    EXPECT_FALSE(dxf->FApplyPattern || dxf->FApplyFgColor);
    TDvrFillPattern cell = TDvrFillPattern::InitDefault();
    dxf->ApplyFillTo(cell);
    EXPECT_EQ(cell.Pattern, TDvrPatternStyle::Solid);
    EXPECT_EQ(cell.FgColor, TExcelColor::FromTheme(TThemeColor::Accent1));
}

TEST(DXFRecord, FontPropertiesReadAndWriteBack) {
    // 0x0118 is 280 in twentieths of a point, so 14 points. The name stays at the default and must
    // not be written back, which the single property of 4 + 4 bytes proves.
    auto size = TDXFRecord::CreateFromData(DxfBody({{0x24, {0x18, 0x01, 0, 0}}}));
    EXPECT_EQ(size->FFont.Name, TDvrFont::InitDefault().Name);
    EXPECT_EQ(size->FFont.Size20, 280);
    EXPECT_TRUE(size->FApplyFont.Size);
    EXPECT_FALSE(size->FApplyFont.Name);
    EXPECT_EQ(PropsOf(*size), (std::vector<std::pair<uint16_t, uint16_t>>{{0x24, 8}}));

    // Underline, superscript and strikeout arrive as three separate properties; 0x21 is the single
    // accounting underline.
    auto accounting = TDXFRecord::CreateFromData(DxfBody({{0x1A, {0x21, 0}}, {0x1B, {1, 0}}, {0x1D, {1}}}));
    EXPECT_EQ(accounting->FFont.Underline, TDvrUnderline::SingleAccounting);
    auto back = RoundTrip(*accounting);
    EXPECT_EQ(back->FFont.Underline, TDvrUnderline::SingleAccounting);
    EXPECT_EQ(back->FFont.Style, TDvrFontStyle::Superscript | TDvrFontStyle::StrikeOut);
    EXPECT_TRUE(back->Equals(*accounting));

    TDvrFont cellFont = TDvrFont::InitDefault();
    cellFont.Style = TDvrFontStyle::Bold;
    // Applying adds the DXF's style bits to those the cell font already has: bold is not in the
    // DXF and must survive.
    back->ApplyFontTo(cellFont);
    EXPECT_EQ(cellFont.Style, TDvrFontStyle::Bold | TDvrFontStyle::Superscript | TDvrFontStyle::StrikeOut);
    EXPECT_EQ(cellFont.Underline, TDvrUnderline::SingleAccounting);
}

TEST(DXFRecord, ProtectionAndAlignmentProperties) {
    auto unlocked = TDXFRecord::CreateFromData(DxfBody({{0x2B, {0}}}));
    EXPECT_FALSE(unlocked->FProtection.Locked);
    TBytes body;
    EXPECT_EQ(PropsOf(*unlocked, &body), (std::vector<std::pair<uint16_t, uint16_t>>{{0x2B, 5}}));
    // The lone property starts at 18, so its data byte lies at 18 + 4 = 22, where 0 has to be
    // written explicitly to mean unlocked.
    EXPECT_EQ(body[22], 0);

    TDXFRecord aligned;
    aligned.FAlignment.HAlignment = 7;
    aligned.FAlignment.WrapText = true;
    aligned.FApplyAlignment.HAlignment = aligned.FApplyAlignment.WrapText = true;
    // Two flags yield three one-byte properties in ascending type order. Comparing the exact list
    // also catches fields written without their flag.
    EXPECT_EQ(PropsOf(aligned), (std::vector<std::pair<uint16_t, uint16_t>>{{0x0F, 5}, {0x14, 5}, {0x15, 5}}));
}

TEST(DXFRecord, GradientRoundTrips) {
    TDXFRecord dxf;
    TDvrFillPattern fill = TDvrFillPattern::InitDefault();
    fill.SetGradient(CreateLinearGradient({TGradientStop::Create(TExcelColor::FromRgb(10, 20, 30), 0),
                                           TGradientStop::Create(TExcelColor::FromTheme(TThemeColor::Accent3), 1)},
                                          45));
    // Just the pattern flag is raised: the gradient travels with the pattern, and neither plain
    // colour may come back as applied.
    dxf.SetFill(fill, true, false, false);
    // One 0x03 property describes the gradient itself and a 0x04 property follows per stop, so two
    // stops give two of 22 bytes.
    EXPECT_EQ(PropsOf(dxf), (std::vector<std::pair<uint16_t, uint16_t>>{{0x03, 48}, {0x04, 22}, {0x04, 22}}));
    auto back = RoundTrip(dxf);
    EXPECT_TRUE(back->FApplyPattern);
    EXPECT_FALSE(back->FApplyFgColor || back->FApplyBgColor);
    // Asserted rather than expected, because the lines below dereference FFill.Gradient, which
    // another pattern need not have.
    ASSERT_EQ(back->FFill.Pattern, TDvrPatternStyle::Gradient);
    EXPECT_TRUE(SameGradient(back->FFill.Gradient, fill.Gradient));
    EXPECT_DOUBLE_EQ(static_cast<const TExcelLinearGradient&>(*back->FFill.Gradient).GetAngle(), 45);
    EXPECT_TRUE(back->Equals(dxf));
}

TEST(DXFRecord, BordersRoundTrip) {
    TDXFRecord dxf;
    // Has to come before FOutsideBorders is dereferenced below.
    dxf.EnsureBorders();
    dxf.FBorders.Left = MakeBorder(TDvrBorderStyle::Medium, TExcelColor::FromIndex(3));
    dxf.FApplyBorders.Left = true;
    dxf.FOutsideBorders->FHorizontal = MakeBorder(TDvrBorderStyle::Thin, TExcelColor::FromTheme(TThemeColor::Accent2));
    // The inner horizontal border keeps its flag beside its value in FOutsideBorders, while the
    // left side has its flag in FApplyBorders. Value and flag are set separately in both places.
    dxf.FOutsideBorders->FHasHorizontal = true;
    auto back = RoundTrip(dxf);
    EXPECT_TRUE(back->Equals(dxf));
    EXPECT_EQ(back->FBorders.Left, dxf.FBorders.Left);
    TDvrBorders cell;
    cell.Init();
    // The cell starts from freshly initialised borders, so the Medium left side can only come from
    // the DXF.
    back->ApplyBordersTo(cell);
    EXPECT_EQ(cell.Left.Style, static_cast<int32_t>(TDvrBorderStyle::Medium));
}

TEST(DXFRecord, DamagedBodiesRaiseFileInvalid) {
    // The four bodies are 10 bytes, short of the 18-byte fixed part; a font size with 2 data bytes
    // instead of 4; a 0x18 property whose leading 5 promises more than the two bytes after it; and
    // a 0x06 property of 3 data bytes.
    for (const TBytes& body :
         {TBytes(10), DxfBody({{0x24, {1, 2}}}), DxfBody({{0x18, {5, 0, 'a', 0}}}), DxfBody({{0x06, {1, 2, 3}}})}) {
        try {
            TDXFRecord::CreateFromData(body);
            ADD_FAILURE();
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::FileInvalid);
        }
    }
    TBytes runsOver = DxfBody({{0x2B, {1}}});
    // The property starts at 18, so its size sits at 20 and the body ends at 23. A size of 9 would
    // run to 27.
    runsOver[20] = 9; // size past the body
    EXPECT_ENGINE_ERROR(TDXFRecord::CreateFromData(runsOver), TEngineError::FileInvalid);
    // Unknown properties are skipped.
    EXPECT_TRUE(TDXFRecord::CreateFromData(DxfBody({{0x77, {1, 2, 3}}, {0x2C, {1}}}))->FProtection.Hidden);
}

TEST(DXFRecordList, EqualityAndTheCache) {
    // Raises the pattern and background flags, so bgIndex is what tells two results apart.
    auto solid = [](uint8_t bgIndex) {
        auto dxf = std::make_unique<TDXFRecord>();
        TDvrFillPattern fill = TDvrFillPattern::InitDefault();
        fill.Pattern = TDvrPatternStyle::Solid;
        fill.BgColor = TExcelColor::FromIndex(bgIndex);
        dxf->SetFill(fill, true, false, true);
        return dxf;
    };
    // The background of a solid DXF fill is the colour shown: it makes them differ.
    EXPECT_FALSE(solid(3)->Equals(*solid(5)));
    EXPECT_TRUE(solid(3)->Equals(*solid(3)));
    // Equal records have to hash alike, or a hash lookup could miss a match.
    EXPECT_EQ(solid(3)->GetHashCode(), solid(3)->GetHashCode());

    TDXFRecordList list;
    bool existed = false;
    // Add does not merge duplicates: the colours 3, 4, 3 end up at indexes 0, 1, 2.
    for (uint8_t color : {3, 4, 3}) {
        auto dxf = solid(color);
        list.Add(std::move(dxf));
    }
    auto again = solid(3);
    // Of two equal records the later one is found, 2 rather than 0. On a match the caller keeps
    // its record, so again can be used for the next lookup.
    EXPECT_EQ(list.AddUnique(again, existed), 2);
    EXPECT_TRUE(existed);
    ASSERT_TRUE(again);
    // With index 2 gone, the lookup has to fall back to the equal record still at 0 instead of
    // reporting a miss.
    list.Delete(2);
    EXPECT_EQ(list.AddUnique(again, existed), 0);
    // Now colour 4 slides from index 1 to 0 and no 3 is left. The new 3 is therefore added at 1,
    // and the later lookup of 4 must give its shifted index 0.
    list.Delete(0);
    auto fresh = solid(3);
    EXPECT_EQ(list.AddUnique(fresh, existed), 1);
    EXPECT_FALSE(existed);
    auto four = solid(4);
    EXPECT_EQ(list.AddUnique(four, existed), 0);
}

// ---- table styles ----

TEST(TableStyles, StoredAndPublicFormsConvert) {
    TWorkbookStyles styles;
    // This becomes DXF 0, bold alone; the solid fill added below becomes DXF 1. The elements refer
    // to them by position, so the adding order matters.
    auto dxf = std::make_unique<TDXFRecord>();
    dxf->EnsureFont();
    dxf->FFont.Style = TDvrFontStyle::Bold;
    dxf->FApplyFont.StyleMask = TDvrFontStyle::Bold;
    styles.GetDXF().Add(std::move(dxf));
    auto stripe = std::make_unique<TDXFRecord>();
    TDvrFillPattern fill = TDvrFillPattern::InitDefault();
    fill.Pattern = TDvrPatternStyle::Solid;
    fill.FgColor = TExcelColor::FromIndex(5);
    stripe->SetFill(fill, true, true, false);
    styles.GetDXF().Add(std::move(stripe));

    auto stored = std::make_unique<TXlsxTableStyleRecord>(u"MyStyle", true, false);
    // The arguments are element type, size and DXF index. The repeated type 5, type 28, which is
    // outside the valid range, and the element with DXF index -1 are dropped, leaving types 0 and
    // 5.
    stored->SetElement(0, 1, 0);
    stored->SetElement(5, 2, 1);
    stored->SetElement(5, 3, 0); // the first element of a type stays
    stored->SetElement(28, 1, 0);
    stored->SetElement(6, 1, -1);
    EXPECT_EQ(stored->ElementCount(), 2);
    styles.GetXlsxTableStyles().Add(std::move(stored));

    // Names match without regard to case. The styles are passed along because the elements refer
    // to their DXFs by index.
    const auto style = styles.GetXlsxTableStyles().GetCustomStyle(u"MYSTYLE", styles);
    ASSERT_TRUE(style);
    ASSERT_TRUE(style->GetSection(0) && style->GetSection(5));
    EXPECT_EQ(style->GetSection(5)->FSize, 2);
    EXPECT_TRUE(style->GetSection(0)->FFormat.FApplyFont.Style);
    // A valid type without an element gives null, whereas type 28 below raises.
    EXPECT_EQ(style->GetSection(1), nullptr);
    // Converting back reuses equal DXFs. The fill is found again at 1, but the font no longer
    // equals DXF 0, so the count goes from 2 to 3.
    const auto back = TXlsxTableStyleRecord::FromCustomStyle(*style, styles);
    EXPECT_EQ(back->ElementCount(), 2);
    EXPECT_EQ(styles.GetDXF().Count(), 3); // the font DXF now has the name "."
    EXPECT_TRUE(back->ToCustomStyle(styles)->Equals(*style));
    try {
        style->GetSection(28);
        ADD_FAILURE();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::ParameterOutOfRange);
    }
}

TEST(TableStyles, EqualSectionsShareOneDxfAndStrikeOutAlone) {
    TWorkbookStyles styles;
    TCustomTableStyle style(u"T");
    for (int32_t type : {1, 2}) {
        TTableFormat& f = style.CreateSection(type).FFormat;
        f.FApplyFont.StrikeOut = true;
        f.FFont.Style = TDvrFontStyle::StrikeOut;
    }
    // Both sections have the same format, so the DXF added for one serves the other and the two
    // elements hold one index.
    const auto stored = TXlsxTableStyleRecord::FromCustomStyle(style, styles);
    ASSERT_EQ(styles.GetDXF().Count(), 1);
    EXPECT_EQ(stored->GetElement(1)->FDxfIndex, stored->GetElement(2)->FDxfIndex);
    const TDXFRecord& dxf = *styles.GetDXF().GetItem(0);
    // Name and size get filler values while their flags stay down, and the mask names strikeout
    // alone.
    EXPECT_EQ(dxf.FFont.Name, u".");
    EXPECT_EQ(dxf.FFont.Size20, 0);
    EXPECT_EQ(dxf.FApplyFont.StyleMask, TDvrFontStyle::StrikeOut);
    EXPECT_FALSE(dxf.FApplyFont.Name || dxf.FApplyFont.Size || dxf.FApplyFont.Color);
}

TEST(TableStyles, ListNamesReplaceRenameAndDelete) {
    TWorkbookStyles styles;
    TXlsxTableStyleRecordList& list = styles.GetXlsxTableStyles();
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        TCustomTableStyle style(name);
        // One element per style, so that a later check can tell whether Rename keeps the content.
        style.CreateSection(0);
        list.SetCustomStyle(style, styles);
    }
    // Matches B despite the case, so it replaces that style in place at index 1 and brings its own
    // spelling along.
    TCustomTableStyle replacement(u"b");
    replacement.SetPivot(true);
    list.SetCustomStyle(replacement, styles);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(1)->Name(), u"b");
    EXPECT_TRUE(list.GetItem(1)->Pivot());

    // Turns a thrown engine error into a value to compare; nullopt means nothing was thrown and
    // fails the comparison.
    auto code = [](const std::function<void()>& f) -> std::optional<TEngineError> {
        try {
            f();
        } catch (const EDevuRerException& e) {
            return e.Error();
        }
        return std::nullopt;
    };
    EXPECT_EQ(code([&] { list.SetCustomStyle(TCustomTableStyle(u""), styles); }), TEngineError::TableStyleNameEmpty);
    // Three renames that must be refused: a 256-character name, a source that is absent, and a
    // target that differs from C just in case. The steps below rely on the list being unchanged by
    // them.
    EXPECT_EQ(code([&] { list.Rename(u"A", std::u16string(256, u'x')); }), TEngineError::NameTooLong);
    EXPECT_EQ(code([&] { list.Rename(u"Z", u"Y"); }), TEngineError::TableStyleNotFound);
    EXPECT_EQ(code([&] { list.Rename(u"A", u"c"); }), TEngineError::TableStyleAlreadyExists);
    EXPECT_EQ(code([&] { list.DeleteByName(u"Z"); }), TEngineError::TableStyleNotFound);
    list.Rename(u"a", u"D");
    EXPECT_EQ(list.GetItem(0)->Name(), u"D");
    EXPECT_EQ(list.GetItem(0)->ElementCount(), 1);
    EXPECT_FALSE(list.HasStyle(u"A"));
    // Removes the style now spelled b, which leaves D and C; DeleteAt(0) then takes D.
    list.DeleteByName(u"B");
    list.DeleteAt(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.HasStyle(u"C"));
}

} // namespace
} // namespace sorvelin::engine::test

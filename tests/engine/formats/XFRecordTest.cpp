/*
 * Follows cell and style formats (XF records) into their BIFF8 bytes and back. Many tests fill a
 * TStyleBook, take SaveData from it, write one record or whole style tables, and then look at
 * single words and bits in the raw bodies. The save order explains many expected numbers: the
 * Normal style at file index 0, 14 fillers, the default cell XF at 15, then the other styles and
 * after them the other cell formats. Further tests cover the checksum, the extension records,
 * lookup in the XF lists and the limit on saving.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/ExcelString.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/StyleTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

TBytes XFBody(std::initializer_list<std::pair<size_t, uint32_t>> words) {
    // Twenty zero bytes; the pairs give an offset and a 16-bit value, stored low byte first. Bits
    // above 16 are cut off.
    TBytes body(20);
    for (const auto& [offset, value] : words) {
        body[offset] = static_cast<uint8_t>(value);
        body[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    return body;
}

TXFBody XFBodyOf(TStyleBook& b, TXFRecord& xf, const std::vector<int32_t>* map = nullptr) {
    return xf.WriteBiff8Body(b.SaveData(), b.Styles, map);
}

uint16_t Word(const TXFBody& body, size_t offset) {
    return static_cast<uint16_t>(body[offset] | (body[offset + 1] << 8));
}
uint32_t Cardinal(const TXFBody& body, size_t offset) {
    return Word(body, offset) | (static_cast<uint32_t>(Word(body, offset + 2)) << 16);
}

std::vector<TRawRecord> RecordsWithId(const TBytes& bytes, uint16_t id) {
    std::vector<TRawRecord> result;
    for (const TRawRecord& r : SplitRecords(bytes))
        if (r.Id == id) result.push_back(r);
    return result;
}

void ExpectSameFormat(const TDvrFormat& a, const TDvrFormat& b) {
    EXPECT_EQ(a.Font, b.Font);
    EXPECT_EQ(a.Borders, b.Borders);
    EXPECT_EQ(a.Borders.DiagonalStyle, b.Borders.DiagonalStyle);
    EXPECT_EQ(a.FillPattern, b.FillPattern);
    EXPECT_EQ(a.Format, b.Format);
    EXPECT_EQ(a.HAlignment, b.HAlignment);
    EXPECT_EQ(a.VAlignment, b.VAlignment);
    EXPECT_EQ(a.Indent, b.Indent);
    EXPECT_EQ(a.Rotation, b.Rotation);
    EXPECT_EQ(a.WrapText, b.WrapText);
    EXPECT_EQ(a.Locked, b.Locked);
    EXPECT_EQ(a.Hidden, b.Hidden);
    EXPECT_EQ(a.ParentStyle, b.ParentStyle);
}

// ---- the record ----

TEST(XFRecord, StyleWordReadsAndWritesBack) {
    TStyleBook b;
    auto xf = TXFRecord::CreateFromBiff8(XFRecordId, nullptr, b.Styles.GetPatterns(), b.Styles.GetBorders(),
                                         XFBody({{4, 0xFFF5}}));
    // 0xFFF5 ends in binary 0101: bit 0 is locked, bit 2 marks a style. The upper 12 bits are the
    // parent, 0xFFF or 4095, and come back unchanged.
    EXPECT_TRUE(xf->IsStyle());
    EXPECT_TRUE(xf->Protection().Locked);
    EXPECT_EQ(xf->Parent(), 4095);
    EXPECT_EQ(Word(XFBodyOf(b, *xf), 4), 0xFFF5);

    // The filler body reads and writes back byte for byte (into empty tables:
    // otherwise its missing lines share an equal entry with automatic colours).
    TStyleBook empty(false);
    const TBytes filler(FillerStyleXFBody.begin(), FillerStyleXFBody.end());
    auto read =
        TXFRecord::CreateFromBiff8(XFRecordId, nullptr, empty.Styles.GetPatterns(), empty.Styles.GetBorders(), filler);
    const TXFBody again = XFBodyOf(empty, *read);
    EXPECT_EQ(TBytes(again.begin(), again.end()), filler);
}

TEST(XFRecord, FillAndBorderColourIndexes) {
    struct Case {
        const char* Name;
        TDvrFillPattern Fill;
        uint32_t Pattern, Fore, Back;
    };
    TDvrFillPattern red = TDvrFillPattern::InitDefault();
    red.Pattern = TDvrPatternStyle::Solid;
    red.FgColor = TExcelColor::FromRgb(255, 0, 0);
    TDvrFillPattern none = TDvrFillPattern::InitDefault();
    TDvrFillPattern gradient = TDvrFillPattern::InitDefault();
    // A gradient has no place in the plain record: it is written as pattern 1 with the first stop
    // as foreground, and index 5 plus 7 gives 12.
    gradient.SetGradient(CreateLinearGradient(
        {TGradientStop::Create(TExcelColor::FromIndex(5), 0), TGradientStop::Create(TExcelColor::FromIndex(3), 1)},
        45));
    for (const Case& c :
         {Case{"solid red", red, 1, 10, 64}, Case{"none", none, 0, 64, 65}, Case{"gradient", gradient, 1, 12, 64}}) {
        TStyleBook b;
        TDvrFormat f = TDvrFormat::InitDefault();
        f.FillPattern = c.Fill;
        f.Borders.Bottom = MakeBorder(TDvrBorderStyle::Thin, TExcelColor::Automatic());
        const int32_t xf = b.AddCellFormat(f);
        const TXFBody body = XFBodyOf(b, *b.Styles.GetCellXF().GetItem(xf));
        // Bits 26 to 31 of the value at offset 14 hold the pattern, and bits 7 to 13 the bottom
        // border colour. The word at offset 18 holds the foreground in bits 0 to 6 and the
        // background in bits 7 to 13.
        EXPECT_EQ(Cardinal(body, 14) >> 26, c.Pattern) << c.Name;
        EXPECT_EQ(Word(body, 18) & 0x7F, c.Fore) << c.Name;
        EXPECT_EQ((Word(body, 18) >> 7) & 0x7F, c.Back) << c.Name;
        EXPECT_EQ((Cardinal(body, 14) >> 7) & 0x7F, 64u) << c.Name; // thin automatic bottom border
    }
}

TEST(XFRecord, IndentAboveFifteenGoesIntoTheExtension) {
    TStyleBook b;
    TDvrFormat f = TDvrFormat::InitDefault();
    f.Indent = 20;
    const int32_t xf = b.AddCellFormat(f);
    TXFRecord& record = *b.Styles.GetCellXF().GetItem(xf);
    const TXFBody body = XFBodyOf(b, record);
    // Four bits hold at most 15, so 20 is capped here and the real indent goes into the extension
    // record. Bit 25 at offset 14 tells a reader that there is one.
    EXPECT_EQ(Word(body, 8) & 0xF, 15);
    EXPECT_NE(Cardinal(body, 14) & (1u << 25), 0u);

    TMemoryDataStream stream;
    record.WriteExt(16, stream, b.SaveData(), b.Styles);
    const TRawRecord ext = SplitRecords(stream.Bytes).at(0);
    EXPECT_EQ(static_cast<int32_t>(ext.Body.size()), record.ExtSize(b.Styles));
    // The indent is the last property: type 15, size 6, value 20.
    const size_t at = ext.Body.size() - 6;
    EXPECT_EQ(BytesToUInt16(ext.Body, at), 15);
    // Type and size words come first and count towards the 6 bytes, so the value starts 4 bytes
    // in.
    EXPECT_EQ(BytesToUInt16(ext.Body, at + 4), 20);
}

TEST(XFRecord, AutomaticLinksFollowWhatDiffersFromTheParent) {
    TStyleBook b;
    TDvrFormat f = TDvrFormat::InitDefault();
    f.Font.Style = TDvrFontStyle::Bold;
    // Asks for the links to be worked out on adding: a link is kept where the format equals its
    // parent. Bold makes the font the one that differs, and the flag itself is not stored.
    f.LinkedStyle.AutomaticChoice = true;
    const int32_t xf = b.AddCellFormat(f);
    TXFRecord& record = *b.Styles.GetCellXF().GetItem(xf);
    const TLinkedStyle& links = record.Links();
    EXPECT_FALSE(links.LinkedFont);
    EXPECT_TRUE(links.LinkedNumberFormat && links.LinkedAlignment && links.LinkedBorder && links.LinkedFill &&
                links.LinkedProtection);
    EXPECT_FALSE(links.AutomaticChoice);
    // The top six bits of this word mark the attributes that are not linked; 0x0800 has a single
    // bit set, the one for the font.
    EXPECT_EQ(Word(XFBodyOf(b, record), 8) & 0xFC00, 0x0800);
    // A copy links everything again.
    TRecordPtr copy = record.DoCopyTo(nullptr);
    EXPECT_TRUE(static_cast<TXFRecord&>(*copy).Links().LinkedFont);
}

TEST(XFRecord, MissingBuiltInParentIsCreated) {
    TStyleBook b;
    TDvrFormat f = TDvrFormat::InitDefault();
    // Good is built in but not in the book yet, so adding the format creates its style XF next to
    // Normal, which makes 2.
    f.ParentStyle = u"Good";
    const int32_t xf = b.AddCellFormat(f);
    EXPECT_EQ(b.CellFormat(xf).ParentStyle, u"Good");
    EXPECT_EQ(b.Styles.GetStyleXF().Count(), 2);
    TDvrFormat user = TDvrFormat::InitDefault();
    // An unknown name that is not built in does not raise; the cell falls back to parent 0.
    user.ParentStyle = u"No such style";
    EXPECT_EQ(b.Styles.GetCellXF().GetItem(b.AddCellFormat(user))->Parent(), 0);
}

TEST(XFRecord, ShortBodiesRaise) {
    TStyleBook b;
    // One byte short in both cases: a BIFF8 body needs 20 bytes, a BIFF5 body 16.
    EXPECT_ENGINE_ERROR(
        TXFRecord::CreateFromBiff8(XFRecordId, nullptr, b.Styles.GetPatterns(), b.Styles.GetBorders(), TBytes(19)),
        TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(TXFRecord::CreateFromBiff5(XFRecordId, nullptr, nullptr, b.Styles.GetPatterns(),
                                                   b.Styles.GetBorders(), TBytes(15)),
                        TEngineError::FileInvalid);
}

TEST(XFRecord, Biff5Orientation) {
    TStyleBook b;
    for (const auto& [code, rotation] : {std::pair{0u, 0}, {1u, 255}, {2u, 90}, {3u, 180}}) {
        // The orientation code sits in byte 7, the high byte of the word at offset 6; the shift
        // puts it there. The body is then cut to the 16 bytes of BIFF5.
        TBytes body = XFBody({{6, code << 8}});
        body.resize(16);
        auto xf = TXFRecord::CreateFromBiff5(XFRecordId, nullptr, nullptr, b.Styles.GetPatterns(),
                                             b.Styles.GetBorders(), body);
        EXPECT_EQ(xf->Alignment().Rotation, rotation);
        EXPECT_EQ(xf->AlignsAs(THDvrAlignment::Right), rotation == 255);
    }
}

// ---- checksum and extensions ----

TEST(XFChecksum, TableAndExamples) {
    // Entries for single bits are 0xAF shifted: 0xAF << 1 = 0x15E and 0xAF << 7 = 0x5780. Entry
    // 0xFF is the exclusive or of the eight shifts from 0 to 7, 0x6565.
    EXPECT_EQ(XFCrcTableEntry(1), 0xAFu);
    EXPECT_EQ(XFCrcTableEntry(2), 0x15Eu);
    EXPECT_EQ(XFCrcTableEntry(0x80), 0x5780u);
    EXPECT_EQ(XFCrcTableEntry(0xFF), 0x6565u);
    uint32_t crc = 0;
    XFCrcUpdate(FillerStyleXFBody, crc);
    EXPECT_EQ(crc, 0x80B1252Eu);
    // The checksum runs on from the value passed in, so one variable can be carried from body to
    // body; starting again from 0 would repeat the first result.
    XFCrcUpdate(FillerStyleXFBody, crc);
    EXPECT_EQ(crc, 0xAB9C8092u);
}

TEST(XFExtension, ThemeTintWordRoundsHalfToEven) {
    TStyleBook b;
    TDvrFormat f = TDvrFormat::InitDefault();
    f.FillPattern.Pattern = TDvrPatternStyle::Solid;
    f.FillPattern.FgColor = TExcelColor::FromThemeWithTint(TThemeColor::Accent1, 0.5);
    TXFRecord& record = *b.Styles.GetCellXF().GetItem(b.AddCellFormat(f));
    TMemoryDataStream stream;
    record.WriteExt(16, stream, b.SaveData(), b.Styles);
    // The body starts with a 20-byte header. The first property follows: type at 20, size at 22,
    // colour type at 24, tint at 26, theme colour at 28.
    const TBytes ext = SplitRecords(stream.Bytes).at(0).Body;
    EXPECT_EQ(BytesToUInt16(ext, 20), 4);     // foreground first
    EXPECT_EQ(BytesToUInt16(ext, 24), 3);     // theme
    EXPECT_EQ(BytesToUInt16(ext, 26), 16384); // 0.5 x 32767
    EXPECT_EQ(BytesToUInt16(ext, 28), 4);     // accent 1
    // Tints outside -1 to 1 are clamped first, so -32768 is not reached.
    EXPECT_EQ(TintToWord(2), 32767);
    EXPECT_EQ(TintToWord(-2), -32767);
}

TEST(XFExtension, PaletteOnlyFormatsWriteNoExtensions) {
    // The empty book gets Normal and the default cell XF by hand, because the usual default font
    // has a theme colour, which the plain records cannot hold.
    TStyleBook b(false);
    TDvrFormat plain = TDvrFormat::InitDefault();
    plain.Font.Color = TExcelColor::Automatic();
    plain.Font.Scheme = TFontScheme::None;
    TDvrFormat style = plain;
    style.IsStyle = true;
    b.Styles.GetStyles().SetStyle(u"Normal", b.Styles.AddOrReplaceStyleXF(style, u"Normal"));
    b.Styles.GetCellXF().Add(TXFRecord::Create(plain, false, b.Styles, false));
    b.Styles.FinishLoadingStyles();
    TDvrFormat filled = plain;
    filled.FillPattern = CellFormatOf(5).FillPattern;
    b.AddCellFormat(filled);
    TSaveData save = b.SaveData();
    const TBytes bytes = WriteStyleTables(b.Styles, save);
    // Normal, 14 fillers, the default cell XF and the filled one make 17.
    EXPECT_EQ(RecordsWithId(bytes, XFRecordId).size(), 17u);
    EXPECT_TRUE(RecordsWithId(bytes, XFCRCRecordId).empty());
    EXPECT_TRUE(RecordsWithId(bytes, XFExtRecordId).empty());
}

TEST(XFExtension, TruncatedPropertiesRaiseFileInvalid) {
    TStyleBook b;
    TBytes ext(20 + 8);
    ext[18] = 1;   // one property
    ext[20] = 4;   // foreground colour
    ext[22] = 200; // said to be 200 bytes long
    // Three wrong sizes: 200 runs past the 28 bytes, 3 is less than the type and size words
    // themselves, and 8 leaves 4 bytes, which cover colour type and tint but not the colour.
    for (uint16_t size : {uint16_t(200), uint16_t(3), uint16_t(8)}) {
        ext[22] = static_cast<uint8_t>(size);
        try {
            b.Styles.GetCellXF().AddExt(0, TXFExtRecord(ext), b.Styles);
            ADD_FAILURE() << size;
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::FileInvalid) << size;
        }
    }
    EXPECT_ENGINE_ERROR(TXFExtRecord(TBytes(10)).GetPropCount(), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(TXFCRCRecord(TBytes(19)), TEngineError::FileInvalid);
}

// ---- the XF lists ----

std::unique_ptr<TXFRecord> Value(int32_t format, bool isStyle = false) {
    // Records made here differ in the number format and the style flag alone, so the format serves
    // as the identity of an entry in the list tests.
    TLinkedStyle links;
    return TXFRecord::CreateFromValues(0, links, false, 0, 0, 0, false, false, false, false, true, 2, 0, 0, isStyle, 0,
                                       0, format);
}

TEST(XFRecordList, LookupAlwaysNamesATruePosition) {
    TXFRecordList list;
    // Positions 0 to 9 get the format of the same number, except position 7, which repeats format
    // 2. The duplicate is there for the delete below.
    for (int32_t i = 0; i < 10; ++i)
        list.Add(Value(i == 7 ? 2 : i));
    int32_t position = -1;
    EXPECT_TRUE(list.Find(*Value(5), position));
    EXPECT_EQ(position, 5);
    EXPECT_FALSE(list.Find(*Value(50), position));
    EXPECT_EQ(position, -1);

    // With position 2 gone the lookup has to move to the duplicate, which has slid from 7 to 6;
    // format 9 slid from 9 to 8.
    list.Delete(2);
    ASSERT_TRUE(list.Find(*Value(2), position));
    EXPECT_EQ(position, 6);
    EXPECT_TRUE(list.Find(*Value(9), position));
    EXPECT_EQ(position, 8);

    list.SetItem(3, Value(9));
    ASSERT_TRUE(list.Find(*Value(9), position));
    EXPECT_EQ(position, 3);
    // The value that was at 3 (format 4) is gone.
    EXPECT_FALSE(list.Find(*Value(4), position));

    // An entry is changed through ModifyAt so that the lookup can follow: format 0 disappears and
    // 77 is found in its place.
    list.ModifyAt(0, [](TXFRecord& xf) { xf.SetFormatIndex(77); });
    EXPECT_TRUE(list.Find(*Value(77), position));
    EXPECT_EQ(position, 0);
    EXPECT_FALSE(list.Find(*Value(0), position));
    for (int32_t i = 0; i < list.Count(); ++i) {
        ASSERT_TRUE(list.Find(*list.GetItem(i), position));
        // With duplicates the found position may differ from i; it has to hold an equal record, no
        // more.
        EXPECT_TRUE(list.GetItem(position)->Equals(*list.GetItem(i)));
    }
}

TEST(XFRecordList, Biff8MapTranslatesFileIndexes) {
    TXFRecordList styles, cells;
    TBiff8XFMap map(styles, cells);
    // File indexes 0, 1, 2 and 20 are styles, 3 to 19 cells. Each kind is numbered on its own:
    // file index 5 is the third cell, position 2, and 20 the fourth style, position 3.
    for (int32_t i = 0; i < 21; ++i)
        map.AddXF(Value(i, i < 3 || i == 20));
    EXPECT_EQ(map.Count(), 21);
    // Asking for the wrong kind, or for an index outside the file, gives 0 and does not raise.
    EXPECT_EQ(map.GetCellXF(20), 0);
    EXPECT_EQ(map.GetStyleXF(20), 3);
    EXPECT_EQ(map.GetCellXF(0), 0);
    EXPECT_EQ(map.GetCellXF(5), 2);
    EXPECT_EQ(map.GetStyleXF(5), 0);
    EXPECT_EQ(map.GetCellXF(21), 0);
    EXPECT_EQ(map.GetStyleXF(-1), 0);
    bool isStyle = false;
    EXPECT_EQ(map.GetXF(2, isStyle), 2);
    EXPECT_TRUE(isStyle);
}

TEST(XFRecordList, FileOrderWithFillers) {
    TStyleBook b;
    b.AddCellFormat(CellFormatOf(5));
    TSaveData save = b.SaveData();
    TMemoryDataStream stream;
    b.Styles.GetStyleXF().SaveBiff8(stream, save, b.Styles.GetCellXF(), b.Styles);
    EXPECT_EQ(static_cast<int64_t>(stream.Bytes.size()),
              b.Styles.GetStyleXF().Biff8Size(b.Styles, b.Styles.GetCellXF()));
    const auto xfs = RecordsWithId(stream.Bytes, XFRecordId);
    ASSERT_EQ(xfs.size(), 17u);
    // The fillers take file indexes 1 to 14, which puts cell XF 0 at 15 and cell XF 1 at 16.
    EXPECT_EQ(save.FillerCount, 14);
    EXPECT_EQ(MapXFForSave(save, 1), 16);
    EXPECT_EQ(MapXFForSave(save, 0), 15);
    EXPECT_EQ(xfs[16].Body[18] & 0x7F, 12); // the fill of cell XF 1
    for (size_t i = 1; i <= 14; ++i)
        EXPECT_TRUE(std::equal(xfs[i].Body.begin(), xfs[i].Body.end(), FillerStyleXFBody.begin()));
}

TEST(XFRecordList, BuiltInStylesGetFileIndexesAfterTheDefaultCellXF) {
    TStyleBook b;
    for (const char16_t* name : {u"Good", u"Bad", u"Neutral"})
        TXFRecord::AddBuiltInParentStyle(name, b.Styles);
    TDvrFormat f = CellFormatOf(5);
    f.ParentStyle = u"Bad";
    b.AddCellFormat(f);
    TSaveData save = b.SaveData();
    const TBytes bytes = WriteStyleTables(b.Styles, save);
    // Normal keeps 0. The fillers and the default cell XF end at 15, so the three added styles
    // follow at 16 to 18 and the new cell format at 19.
    EXPECT_EQ(save.StyleXFMap, (std::vector<int32_t>{0, 16, 17, 18}));
    EXPECT_EQ(MapXFForSave(save, 1), 19);
    const auto xfs = RecordsWithId(bytes, XFRecordId);
    // The parent in the file is a file index: Bad is style XF 2 and was mapped to 17.
    EXPECT_EQ(BytesToUInt16(xfs[19].Body, 4) >> 4, 17); // parent Bad

    const auto styles = RecordsWithId(bytes, StyleRecordId);
    const auto exts = RecordsWithId(bytes, StyleExRecordId);
    auto good = std::find_if(styles.begin(), styles.end(), [](const TRawRecord& r) { return r.Body.size() > 4; });
    ASSERT_NE(good, styles.end());
    EXPECT_EQ(BytesToUInt16(good->Body, 0), 17);
    std::u16string name;
    ReadBiff8String(true, good->Body, 2, name);
    EXPECT_EQ(name, u"Bad"); // sorted by name: Bad, Good, Neutral, Normal
    const TRawRecord& goodExt = exts.at(1);
    EXPECT_EQ(goodExt.Body[12] & 1, 1);
    EXPECT_EQ(goodExt.Body[13], 1);
    EXPECT_EQ(goodExt.Body[14], 26);
    EXPECT_EQ(goodExt.Body[15], 0);
    // Normal is a built-in STYLE of 4 bytes with no extension.
    EXPECT_EQ(styles.size(), 4u);
    EXPECT_EQ(exts.size(), 3u);
}

TEST(XFRecordList, StyleTablesRoundTrip) {
    TStyleBook b;
    std::vector<TDvrFormat> formats;
    TDvrFormat rgb = CellFormatOf(0);
    rgb.FillPattern.FgColor = TExcelColor::FromRgb(0x12, 0x34, 0x56);
    rgb.Format = u"0.000";
    formats.push_back(rgb);
    TDvrFormat borders = TDvrFormat::InitDefault();
    // The tint is a whole number of 1/32767 steps, so it survives the rounding to a 16-bit word
    // without loss.
    borders.Borders.Left =
        MakeBorder(TDvrBorderStyle::Thick, TExcelColor::FromThemeWithTint(TThemeColor::Accent2, -8191 / 32767.0));
    borders.Borders.Diagonal = MakeBorder(TDvrBorderStyle::Dashed, TExcelColor::FromIndex(9));
    borders.Borders.DiagonalStyle = TDvrDiagonalBorder::Both;
    borders.Font.Name = u"Courier";
    borders.Font.Style = TDvrFontStyle::Italic;
    formats.push_back(borders);
    TDvrFormat aligned = TDvrFormat::InitDefault();
    aligned.Indent = 20;
    aligned.HAlignment = THDvrAlignment::Left;
    aligned.Rotation = 45;
    aligned.WrapText = true;
    aligned.Hidden = true;
    aligned.Locked = false;
    formats.push_back(aligned);
    TDvrFormat gradient = TDvrFormat::InitDefault();
    gradient.FillPattern.SetGradient(
        CreateLinearGradient({TGradientStop::Create(TExcelColor::FromRgb(255, 255, 255), 0),
                              TGradientStop::Create(TExcelColor::FromThemeWithTint(TThemeColor::Accent1, 0.4), 1)},
                             45));
    gradient.ParentStyle = u"Good";
    formats.push_back(gradient);
    std::vector<int32_t> xfs;
    for (const TDvrFormat& f : formats)
        xfs.push_back(b.AddCellFormat(f));

    TSaveData save = b.SaveData();
    const TBytes bytes = WriteStyleTables(b.Styles, save);
    ASSERT_FALSE(RecordsWithId(bytes, XFExtRecordId).empty());
    TStyleBook back(false);
    ReadStyleTables(bytes, back.Styles);
    ASSERT_EQ(back.Styles.GetCellXF().Count(), b.Styles.GetCellXF().Count());
    for (int32_t xf = 0; xf < b.Styles.GetCellXF().Count(); ++xf)
        ExpectSameFormat(back.CellFormat(xf), b.CellFormat(xf));
    // The plain record can say no more than solid for this format; Gradient can come back from the
    // extension alone.
    EXPECT_EQ(back.CellFormat(xfs[3]).FillPattern.Pattern, TDvrPatternStyle::Gradient);

    // Written again, fonts, formats and the XFs from the default cell XF on
    // are the same records (fillers read back are style XFs of their own).
    TSaveData again = back.SaveData();
    auto kept = [](const TBytes& written) {
        std::vector<std::pair<uint16_t, TBytes>> result;
        // Counts XF records alone, because the short-circuit reaches xf++ for no other id; the
        // first 15, Normal and the fillers, are skipped.
        int32_t xf = 0;
        for (const TRawRecord& r : SplitRecords(written))
            if (r.Id == FontRecordId || r.Id == FormatRecordId || (r.Id == XFRecordId && xf++ >= 15))
                result.emplace_back(r.Id, r.Body);
        return result;
    };
    EXPECT_EQ(kept(WriteStyleTables(back.Styles, again)), kept(bytes));
}

TEST(XFRecordList, AFileWithoutStyleXFsGetsTheNormalStyle) {
    TMemoryDataStream file;
    file.WriteHeader(XFRecordId, 20);
    // Locked, not a style, parent 0: a cell XF whose parent does not exist in the file.
    const TBytes cell = XFBody({{4, 0x0001}});
    file.Write(cell, 20);
    TStyleBook back(false);
    ReadStyleTables(file.Bytes, back.Styles);
    ASSERT_EQ(back.Styles.GetStyleXF().Count(), 1);
    EXPECT_EQ(back.CellFormat(0).ParentStyle, u"Normal");
    TSaveData save = back.SaveData();
    EXPECT_EQ(RecordsWithId(WriteStyleTables(back.Styles, save), XFRecordId).size(), 16u);
}

TEST(XFRecordList, AnOutlineStyleOnTheNormalXFWritesThatXFOnce) {
    TStyleBook b;
    // The outline style points at XF 0, which Normal uses already. Writing an XF per name would
    // give 17 records instead of 16.
    b.Styles.GetStyles().SetStyle(u"RowLevel_1", 0);
    TSaveData save = b.SaveData();
    TMemoryDataStream stream;
    b.Styles.GetStyleXF().SaveBiff8(stream, save, b.Styles.GetCellXF(), b.Styles);
    EXPECT_EQ(RecordsWithId(stream.Bytes, XFRecordId).size(), 16u);
    EXPECT_EQ(static_cast<int64_t>(stream.Bytes.size()),
              b.Styles.GetStyleXF().Biff8Size(b.Styles, b.Styles.GetCellXF()));
    EXPECT_EQ(save.StyleXFMap[0], 0);
}

TEST(XFRecordList, ChecksumMismatchDropsTheExtensions) {
    TStyleBook b;
    TDvrFormat f = CellFormatOf(0);
    f.FillPattern.FgColor = TExcelColor::FromRgb(0xF0, 0x10, 0x10);
    const int32_t xf = b.AddCellFormat(f);
    TSaveData save = b.SaveData();
    TBytes bytes = WriteStyleTables(b.Styles, save);
    const auto crc = RecordsWithId(bytes, XFCRCRecordId);
    ASSERT_EQ(crc.size(), 1u);
    // Offset points at the record header: 4 bytes of header, then the XF count at offset 14 of the
    // body. A count that no longer matches makes the reader ignore the extensions.
    bytes[crc[0].Offset + 4 + 14] -= 1; // one XF fewer than written

    TStyleBook back(false);
    ReadStyleTables(bytes, back.Styles);
    const TExcelColor read = back.CellFormat(xf).FillPattern.FgColor;
    EXPECT_EQ(read.ColorType, TColorType::Indexed);
    // What is left is the palette index in the XF record itself, stored as index plus 7. Record 16
    // is the format added above.
    EXPECT_EQ(read.GetIndex() + 7, bytes[RecordsWithId(bytes, XFRecordId)[16].Offset + 4 + 18] & 0x7F);
}

TEST(XFRecordList, CellFormatCapOnSave) {
    // The limits mode is global; the destructor switches it off even when a test step throws, so
    // later tests do not inherit it.
    struct TModeScope {
        explicit TModeScope(bool on) { SetXls97LimitsMode(on); }
        ~TModeScope() { SetXls97LimitsMode(false); }
    };
    for (const bool xls97 : {true, false}) {
        TModeScope mode(xls97);
        for (const int32_t total : {4000, 4001}) {
            TStyleBook b;
            // Ends with total - 1 cell XFs, which together with the Normal style XF make total:
            // 4000 is accepted, 4001 is one too many. The fillers are not counted.
            for (int32_t i = b.Styles.GetCellXF().Count() + 1; i < total; ++i)
                b.Styles.GetCellXF().Add(Value(i));
            TSaveData save = b.SaveData();
            TMemoryDataStream stream;
            const bool refused = xls97 && total > 4000;
            if (refused) {
                try {
                    b.Styles.GetStyleXF().SaveBiff8(stream, save, b.Styles.GetCellXF(), b.Styles);
                    ADD_FAILURE();
                } catch (const EDevuRerException& e) {
                    EXPECT_EQ(e.Error(), TEngineError::TooManyCellFormats);
                }
                // The refusal comes before the first byte, so no half-written table is left in the
                // stream.
                EXPECT_TRUE(stream.Bytes.empty());
            } else {
                b.Styles.GetStyleXF().SaveBiff8(stream, save, b.Styles.GetCellXF(), b.Styles);
                EXPECT_EQ(static_cast<int64_t>(stream.Bytes.size()),
                          b.Styles.GetStyleXF().Biff8Size(b.Styles, b.Styles.GetCellXF()));
            }
        }
    }
}

TEST(XFRecordList, DeletingAStyleReparentsItsCells) {
    TStyleBook b;
    TDvrFormat style = TDvrFormat::InitDefault();
    style.IsStyle = true;
    style.Font.Style = TDvrFontStyle::Bold;
    const int32_t position = b.Styles.AddOrReplaceStyleXF(style, u"Mine");
    b.Styles.GetStyles().SetStyle(u"Mine", position);
    TDvrFormat f = TDvrFormat::InitDefault();
    f.ParentStyle = u"mine";
    const int32_t xf = b.AddCellFormat(f);
    EXPECT_EQ(b.CellFormat(xf).ParentStyle, u"Mine");
    // The cell list is passed in because its XFs refer to the style; they go back to parent 0,
    // which is Normal.
    b.Styles.GetStyles().DeleteStyle(u"MINE", b.Styles.GetCellXF());
    EXPECT_EQ(b.Styles.GetCellXF().GetItem(xf)->Parent(), 0);
    EXPECT_EQ(b.CellFormat(xf).ParentStyle, u"Normal");
}

TEST(UsedColors, FreePaletteEntriesTakeTheFormatsColours) {
    TStyleBook b;
    b.AddCellFormat(CellFormatOf(3));
    b.AddCellFormat(CellFormatOf(5));
    TDvrFormat rgb1 = CellFormatOf(0), rgb2 = CellFormatOf(0);
    rgb1.FillPattern.FgColor = TExcelColor::FromRgb(1, 2, 3);
    rgb2.FillPattern.FgColor = TExcelColor::FromRgb(4, 5, 6);
    b.AddCellFormat(rgb1);
    b.AddCellFormat(rgb2);
    const std::vector<bool> used = b.Styles.GetCellXF().CollectUsedPaletteEntries(
        57, b.Styles.GetFonts(), b.Styles.GetPatterns(), b.Styles.GetBorders());
    EXPECT_TRUE(used[3] && used[5]);
    EXPECT_FALSE(used[4]);
    std::vector<int32_t> written;
    // The callback counts entries from 0, the formats from 1, hence the + 1. Entries 3 and 5 are
    // taken, so writing goes from 4 on to 6.
    b.Styles.GetCellXF().FillFreePaletteEntries(56, b.Styles, &b.Book,
                                                [&](int32_t entry, uint32_t) { written.push_back(entry + 1); });
    // The default font's theme colour is a fifth colour.
    EXPECT_EQ(written, (std::vector<int32_t>{4, 6, 7, 8, 9}));
}

} // namespace
} // namespace sorvelin::engine::test

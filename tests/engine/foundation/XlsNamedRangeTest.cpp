/*
 * Covers defined names together with small value types for headers, footers, anchors and crop
 * areas. Names are checked for validity and translated between the one-character codes of built-in
 * names and their long texts. Ranges are converted from one-based to zero-based and tested for
 * null. For headers and footers the page number and two flags decide which text applies.
 */
#include <gtest/gtest.h>

#include "engine/foundation/CropArea.h"
#include "engine/foundation/HeaderAndFooter.h"
#include "engine/foundation/XlsNamedRange.h"

using namespace sorvelin::engine;

// A name has 1 to 254 characters and must not read as a cell reference or a boolean. Some
// characters are allowed later but not first: x? is valid and ?abc is not.
TEST(XlsNamedRange, NameValidity) {
    struct Case {
        std::u16string name;
        bool valid;
    } cases[] = {
        {std::u16string(254, u'a'), true},
        {std::u16string(255, u'a'), false},
        {u"", false},
        {u"1abc", false},
        {u".abc", false},
        {u"?abc", false},
        {u"_abc", true},
        {u"\\abc", true},
        {u"A1", false},
        {u"R1C1", false},
        {u"XFD100", false},
        {u"XFE100", true}, // past the last column: no reference
        {u"r", false},
        {u"TRUE", false},
        {u"a b", false},
        {u"a-b", false},
        {u"a@b", false},
        {u"a[b", false},
        {u"a\u00a0b", false},
        {u"a\u00bbb", false},
        {u"a.b", true},
        {u"x?", true},
        {u"Sales_2024", true},
        {u"\u00e9t\u00e9", true},
        {u"\u061Fx", false},
    };
    for (const auto& c : cases) {
        // Starts as true so that the check below proves the call resets it for ordinary names,
        // valid or not.
        bool builtIn = true;
        EXPECT_EQ(TXlsNamedRange::IsValidName(c.name, builtIn), c.valid) << c.name.size();
        EXPECT_FALSE(builtIn);
    }
    bool builtIn = false;
    // A single character with a built-in code is a valid name although it is a control character.
    // Codes run from 0 to 13, so 14 is refused.
    EXPECT_TRUE(TXlsNamedRange::IsValidName(std::u16string(1, u'\x06'), builtIn));
    EXPECT_TRUE(builtIn);
    EXPECT_FALSE(TXlsNamedRange::IsValidName(std::u16string(1, u'\x0e'), builtIn));
}

TEST(XlsNamedRange, BuiltInNamesBothWays) {
    EXPECT_EQ(BuiltInNameToText(GetBuiltInName(6)), u"_xlnm.Print_Area");
    EXPECT_EQ(BuiltInNameToText(GetBuiltInName(13)), u"_xlnm._FilterDatabase");
    EXPECT_EQ(BuiltInNameToText(std::u16string(1, u'\x0e')), std::u16string(1, u'\x0e'));
    EXPECT_EQ(BuiltInNameToText(u"Sales"), u"Sales");

    bool builtIn = false;
    EXPECT_EQ(BuiltInNameFromText(u"_xlnm.Print_Titles", builtIn), GetBuiltInName(7));
    EXPECT_TRUE(builtIn);
    // Built-in texts are matched with their exact case; another spelling comes back unchanged as
    // an ordinary name.
    EXPECT_EQ(BuiltInNameFromText(u"_xlnm.print_area", builtIn), u"_xlnm.print_area");
    EXPECT_FALSE(builtIn);
    for (char16_t code = 0; code <= 13; ++code) {
        EXPECT_EQ(BuiltInNameFromText(BuiltInNameToText(GetBuiltInName(code)), builtIn), GetBuiltInName(code));
        EXPECT_TRUE(builtIn);
    }
}

TEST(XlsNamedRange, NullTestAndZeroBasedCopy) {
    TXlsNamedRange r = TXlsNamedRange::CreateForSheet(u"N", 2, 3, 5, 6, 7, 8, 0, u"");
    // Only the four cell bounds go down by one, so 5, 6, 7, 8 become 4, 5, 6, 7. The sheet and
    // name sheet keep their numbers.
    const TXlsNamedRange z = r.ToZeroBased();
    EXPECT_EQ(z.Top, 4);
    EXPECT_EQ(z.Left, 5);
    EXPECT_EQ(z.Bottom, 6);
    EXPECT_EQ(z.Right, 7);
    EXPECT_EQ(z.SheetIndex, 2);
    EXPECT_EQ(z.NameSheetIndex, 3);
    EXPECT_TRUE(r.IsNotNull());
    r.Clear();
    r.SheetIndex = 4; // sheets and texts do not count
    r.Comment = u"c";
    EXPECT_TRUE(r.IsNull());
    const TXlsNamedRange f = TXlsNamedRange::CreateFormula(u"F", 0, 32, u"=Sheet1!A1");
    EXPECT_EQ(f.SheetIndex, 1);
    EXPECT_EQ(f.Bottom, 1);
    // Option value 32 carries the built-in flag and not the procedure flag.
    EXPECT_TRUE(IsNameBuiltIn(f.OptionFlags));
    EXPECT_FALSE(IsNameProc(f.OptionFlags));
}

TEST(HeaderAndFooter, PageKindPicksTheText) {
    THeaderAndFooter hf;
    hf.DefaultHeader = u"d";
    hf.EvenHeader = u"e";
    hf.FirstHeader = u"f";
    hf.DiffEvenPages = true;
    // Page 1 uses the default text as long as the first page has no text of its own, even though
    // FirstHeader is filled in.
    EXPECT_EQ(hf.PageKind(1), THeaderAndFooterKind::Default);
    EXPECT_EQ(hf.PageKind(4), THeaderAndFooterKind::EvenPages);
    EXPECT_EQ(hf.PageKind(3), THeaderAndFooterKind::Default);
    EXPECT_EQ(hf.GetHeaderForPage(2), u"e");
    hf.DiffFirstPage = true;
    EXPECT_EQ(hf.GetHeaderForPage(1), u"f");
    // Setting one header for all pages must also switch off both flags, or page 2 would still show
    // the even text "e".
    hf.SetHeader(u"x");
    EXPECT_FALSE(hf.DiffEvenPages);
    EXPECT_FALSE(hf.DiffFirstPage);
    EXPECT_EQ(hf.GetHeaderForPage(2), u"x");
}

TEST(ApiValueTypes, AnchorAndCropArea) {
    EXPECT_EQ(THeaderOrFooterAnchor::Init(), THeaderOrFooterAnchor::Create(0, 0));
    EXPECT_FALSE(THeaderOrFooterAnchor::Init() == THeaderOrFooterAnchor::Create(0, 5));
    EXPECT_EQ(THeaderOrFooterAnchor::Create(3, 5), THeaderOrFooterAnchor::Create(3, 5));
    EXPECT_FALSE(THeaderOrFooterAnchor::Create(3, 5) == THeaderOrFooterAnchor::Create(5, 3));

    EXPECT_TRUE(TCropArea::CreateNull().IsNull());
    // A crop area is null when all four values are negative, whatever their size; a single zero
    // makes it a real one.
    EXPECT_TRUE(TCropArea::Create(-2, -1, -5, -1).IsNull());
    EXPECT_FALSE(TCropArea::Create(-1, -1, 0, -1).IsNull());
    EXPECT_FALSE(TCropArea::Init().IsNull());
}

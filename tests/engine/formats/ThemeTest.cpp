// The workbook theme: the built-in theme against the default theme part that
// openpyxl and xlsxwriter write, standard-ness, copies, colour and font schemes.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Theme.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"

namespace sorvelin::engine::test {
namespace {

// Compares the engine's default theme with theme parts on disk by turning the XML into the
// engine's own colour, fill and line types and testing those for equality. ReadColor and ReadFill
// do the conversion and understand no more than the default part uses; U16 brings pugixml's UTF-8
// strings to the engine's UTF-16. The fixture loads one part per parameter before the comparison
// runs. The later tests need no XML: they change a default theme, scheme or font step by step and
// watch when it stops being standard.
std::u16string U16(const char* utf8) {
    return ToUtf16(utf8);
}

// ---- a reader of just what the default theme part holds ----

TDrawingColor ReadColor(const pugi::xml_node& parent) {
    const pugi::xml_node node = parent.first_child();
    const std::string kind = node.name();
    TDrawingColor color;
    if (kind == "a:sysClr") {
        const std::string val = node.attribute("val").value();
        color = TDrawingColor::FromSystem(val == "window" ? TSystemColors::Window : TSystemColors::WindowText);
    } else if (kind == "a:srgbClr") {
        // Six hex digits in one number: 4F81BD is split by shifts into 0x4F, 0x81 and 0xBD.
        const auto rgb = static_cast<uint32_t>(std::stoul(node.attribute("val").value(), nullptr, 16));
        color = TDrawingColor::FromRgb(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    } else {
        // A kind not known here has to be a placeholder. EXPECT is used because ASSERT needs a
        // function that returns void; the reading goes on and the mismatch is on record.
        EXPECT_EQ(std::string(node.attribute("val").value()), "phClr");
        color = PlaceholderColor();
    }
    TColorTransformArray transforms;
    for (const pugi::xml_node& t : node.children()) {
        const std::string name = t.name();
        // Names other than tint and shade fall through to SatMod; the check below reports a name
        // that is not satMod.
        const TColorTransformType type = name == "a:tint"    ? TColorTransformType::Tint
                                         : name == "a:shade" ? TColorTransformType::Shade
                                                             : TColorTransformType::SatMod;
        EXPECT_TRUE(name == "a:tint" || name == "a:shade" || name == "a:satMod") << name;
        // The part stores fractions as whole numbers of 1/100000: 95000 becomes 0.95.
        transforms.push_back(TColorTransform::Create(type, t.attribute("val").as_double() / 100000));
    }
    return transforms.empty() ? color : TDrawingColor::WithTransforms(color, transforms);
}

// Reads a solid fill or else a gradient; a node of another kind would come out as a gradient with
// no stops.
TFillStyleRef ReadFill(const pugi::xml_node& node) {
    if (std::string(node.name()) == "a:solidFill") return CreateSolidFill(ReadColor(node));
    TDrawingGradientStops stops;
    for (const pugi::xml_node& gs : node.child("a:gsLst").children("a:gs"))
        stops.push_back(TDrawingGradientStop::Create(gs.attribute("pos").as_double() / 100000, ReadColor(gs)));
    std::unique_ptr<TDrawingGradientDef> def;
    // Angles are counted in 1/60000 degree, so 16200000 becomes 270. An absent a:lin is a null
    // node that tests false.
    if (const pugi::xml_node lin = node.child("a:lin"))
        def = std::make_unique<TDrawingLinearGradient>(lin.attribute("scaled").as_int() != 0,
                                                       lin.attribute("ang").as_double() / 60000);
    // A path gradient replaces a linear one if both nodes exist; with neither, the definition
    // stays null. The shade type is set to Circle without reading it from the node.
    if (const pugi::xml_node path = node.child("a:path")) {
        const pugi::xml_node r = path.child("a:fillToRect");
        def = std::make_unique<TDrawingPathGradient>(
            TDrawingRelativeRect::Create(r.attribute("l").as_double() / 100000, r.attribute("t").as_double() / 100000,
                                         r.attribute("r").as_double() / 100000, r.attribute("b").as_double() / 100000),
            TPathShadeType::Circle);
    }
    return CreateGradientFill(std::nullopt, node.attribute("rotWithShape").as_int() != 0, TFlipMode::None,
                              std::move(def), stops);
}

class DefaultThemePart : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string path = std::string(SORVELIN_FIXTURES) + "/engine/theme/" + GetParam();
        // A fatal failure in SetUp keeps the test body from running, so an unreadable part is
        // reported by its path and not as a row of mismatches.
        ASSERT_TRUE(Doc.load_file(path.c_str())) << path;
        Elements = Doc.child("a:theme").child("a:themeElements");
    }
    // Owns the parsed tree. Elements is just a handle into it and is valid as long as Doc lives
    // and is not reloaded.
    pugi::xml_document Doc;
    pugi::xml_node Elements;
};

TEST_P(DefaultThemePart, BuiltInThemeEqualsIt) {
    const TThemeRef theme = CreateDefaultTheme();
    EXPECT_EQ(theme->GetName(), U16(Doc.child("a:theme").attribute("name").value()));
    const TThemeElements& elements = theme->GetElements();

    // Colours: the part lists dark before light, the engine light before dark.
    const pugi::xml_node colors = Elements.child("a:clrScheme");
    EXPECT_EQ(elements.GetColorScheme().GetName(), U16(colors.attribute("name").value()));
    // Position i names the XML element for TThemeColor value i, from lt1 at 0 to folHlink at 11.
    // If the enum order changes, this table has to follow.
    const char* order[] = {"a:lt1",     "a:dk1",     "a:lt2",     "a:dk2",     "a:accent1", "a:accent2",
                           "a:accent3", "a:accent4", "a:accent5", "a:accent6", "a:hlink",   "a:folHlink"};
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(TDrawingColor::Equals(elements.GetColorScheme().GetColor(static_cast<TThemeColor>(i)),
                                          ReadColor(colors.child(order[i]))))
            << order[i];

    // Fonts, with the script fonts in the part's order.
    const pugi::xml_node fonts = Elements.child("a:fontScheme");
    EXPECT_EQ(elements.GetFontScheme().GetName(), U16(fonts.attribute("name").value()));
    for (bool major : {true, false}) {
        const pugi::xml_node node = fonts.child(major ? "a:majorFont" : "a:minorFont");
        const TThemeFont& font =
            major ? elements.GetFontScheme().GetMajorFont() : elements.GetFontScheme().GetMinorFont();
        EXPECT_EQ(font.Latin.Typeface, U16(node.child("a:latin").attribute("typeface").value()));
        EXPECT_EQ(font.EastAsian.Typeface, U16(node.child("a:ea").attribute("typeface").value()));
        EXPECT_EQ(font.ComplexScript.Typeface, U16(node.child("a:cs").attribute("typeface").value()));
        std::vector<std::u16string> scripts;
        for (const pugi::xml_node& f : node.children("a:font")) {
            scripts.push_back(U16(f.attribute("script").value()));
            EXPECT_EQ(font.GetScriptFont(scripts.back()), U16(f.attribute("typeface").value()))
                << f.attribute("script").value();
        }
        // The engine's table ends with one script the default part leaves out (Georgian).
        scripts.push_back(u"Geor");
        EXPECT_EQ(font.GetScripts(), scripts);
        EXPECT_EQ(font.GetScriptFont(u"Geor"), u"Sylfaen");
    }

    // The built-in drawing styles the empty lists stand for.
    const pugi::xml_node format = Elements.child("a:fmtScheme");
    EXPECT_EQ(elements.GetFormatScheme().GetName(), U16(format.attribute("name").value()));
    // i is both index and count. It has already moved on when the message is built, hence i - 1;
    // the check for 3 afterwards keeps an empty list from passing without a single comparison.
    int i = 0;
    for (const pugi::xml_node& fill : format.child("a:fillStyleLst").children())
        EXPECT_TRUE(IntfEquals(DefaultFillStyle(i++), ReadFill(fill))) << "fill " << i - 1;
    EXPECT_EQ(i, 3);
    i = 0;
    for (const pugi::xml_node& fill : format.child("a:bgFillStyleLst").children())
        EXPECT_TRUE(IntfEquals(DefaultBgFillStyle(i++), ReadFill(fill))) << "background " << i - 1;
    EXPECT_EQ(i, 3);
    i = 0;
    for (const pugi::xml_node& ln : format.child("a:lnStyleLst").children("a:ln")) {
        // The dash is checked here because the expected line below takes Solid for granted.
        // Alignment, cap and compound type are fixed there too; fill and width come from the part.
        EXPECT_EQ(std::string(ln.child("a:prstDash").attribute("val").value()), "solid");
        const TLineStyleRef expected = CreateLineStyleFull(
            ReadFill(ln.child("a:solidFill")), ln.attribute("w").as_int(), TPenAlignment::Center, TLineCap::Flat,
            TCompoundLineType::Single, TLineDashing::Solid, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(IntfEquals(DefaultLineStyle(i++), expected)) << "line " << i - 1;
    }
    EXPECT_EQ(i, 3);
}

INSTANTIATE_TEST_SUITE_P(Writers, DefaultThemePart, ::testing::Values("openpyxl_theme1.xml", "xlsxwriter_theme1.xml"));

// ---- the theme ----

TEST(ThemeTest, StandardByVersionOrByContent) {
    const TThemeRef theme = CreateDefaultTheme();
    EXPECT_EQ(theme->GetThemeVersion(), 124226);
    EXPECT_TRUE(theme->IsStandard());
    EXPECT_EQ(theme->GetElements().GetFormatScheme().GetFillStyles().Count(), 0);

    // The default version needs no look at the content.
    theme->GetElements().GetColorScheme().SetColor(TThemeColor::Accent1, TDrawingColor::FromRgb(1, 2, 3));
    EXPECT_TRUE(theme->IsStandard());
    // Version 0 takes the shortcut away: the changed accent now counts until it is set back, and
    // later the name alone is enough to fail.
    theme->SetThemeVersion(0);
    EXPECT_FALSE(theme->IsStandard());
    theme->GetElements().GetColorScheme().SetColor(TThemeColor::Accent1, DefaultThemeColor(TThemeColor::Accent1));
    EXPECT_TRUE(theme->IsStandard());
    theme->SetName(u"office theme");
    EXPECT_FALSE(theme->IsStandard());
}

TEST(ThemeTest, CloneIsDeepAndUnnamed) {
    const TThemeRef theme = CreateDefaultTheme();
    const TThemeRef copy = theme->Clone();
    // Name and version are left out of the copy. With version 0 the content is compared, and there
    // the empty name makes the theme non-standard while its elements still are standard.
    EXPECT_EQ(copy->GetName(), u"");
    EXPECT_EQ(copy->GetThemeVersion(), 0);
    EXPECT_FALSE(copy->IsStandard());
    EXPECT_TRUE(copy->GetElements().IsStandard());

    // One change in each of the three schemes of the copy; a scheme still shared with the original
    // would show up in it.
    copy->GetElements().GetColorScheme().SetColor(TThemeColor::Accent2, TDrawingColor::FromRgb(9, 9, 9));
    copy->GetElements().GetFontScheme().GetMinorFont().SetScriptFont(u"Thai", u"Arial");
    copy->GetElements().GetFormatScheme().GetFillStyles().Add(CreateNoFill());
    EXPECT_TRUE(theme->GetElements().IsStandard());
    EXPECT_EQ(theme->GetElements().GetFormatScheme().GetFillStyles().Count(), 0);
}

TEST(ThemeTest, FormatSchemeLooksAtFillsOnly) {
    const TThemeFormatSchemeRef scheme = CreateDefaultFormatScheme();
    // Line styles and effect text do not enter into the answer; the background fills added below
    // do.
    scheme->GetLineStyles().Add(CreateLineStyleWithWidth(CreateNoFill(), 5));
    scheme->GetEffectStyles().Text = u"<a:effectStyleLst/>";
    EXPECT_TRUE(scheme->IsStandard());
    scheme->GetBgFillStyles().Add(DefaultBgFillStyle(0));
    EXPECT_TRUE(scheme->IsStandard());
    scheme->GetBgFillStyles().Add(DefaultFillStyle(1)); // a foreground style among the backgrounds
    EXPECT_FALSE(scheme->IsStandard());
}

// ---- colour scheme ----

TEST(ThemeColorSchemeTest, IndexAndKindChecks) {
    const TThemeColorSchemeRef scheme = CreateDefaultColorScheme();
    EXPECT_EQ(ErrorOf([&] { scheme->GetColor(static_cast<TThemeColor>(12)); }), TEngineError::ColorEnumInvalid);
    EXPECT_EQ(ErrorOf([&] { scheme->GetColor(TThemeColor::None); }), TEngineError::ColorEnumInvalid);
    // A slot must not hold a theme colour, which would have to be looked up in the scheme again.
    // The refused call leaves the scheme as it was.
    EXPECT_EQ(ErrorOf([&] { scheme->SetColor(TThemeColor::Accent1, TDrawingColor::FromTheme(TThemeColor::Accent2)); }),
              TEngineError::ThemeColorThemed);
    EXPECT_TRUE(scheme->IsStandard());
    // The index is checked before the kind.
    EXPECT_EQ(ErrorOf([&] { scheme->SetColor(TThemeColor::None, TDrawingColor::FromTheme(TThemeColor::Accent2)); }),
              TEngineError::ColorEnumInvalid);

    // Five colours leave valid slots 0 to 4. Accent4 has the value 7 and is refused, so the limit
    // is the current number of colours and not a fixed 12.
    scheme->SetColors(std::vector<TDrawingColor>(5));
    EXPECT_EQ(ErrorOf([&] { scheme->GetColor(TThemeColor::Accent4); }), TEngineError::ColorEnumInvalid);
    EXPECT_FALSE(scheme->IsStandard());
    scheme->Reset();
    EXPECT_TRUE(scheme->IsStandard());
    scheme->SetName(u"office");
    EXPECT_FALSE(scheme->IsStandard());
}

// ---- font scheme ----

TEST(ThemeFontSchemeTest, StandardScripts) {
    // An empty Typeface removes the script. A missing script is still standard; a script the
    // default font does not have, or another typeface for one it has, is not.
    struct Case {
        const char* What;
        bool Major;
        std::u16string Script, Typeface;
        bool Standard;
    } cases[] = {
        {"script removed", true, u"Jpan", u"", true},
        {"unknown script", true, u"Zzzz", u"Arial", false},
        {"other typeface", false, u"Arab", u"Times New Roman", false},
        {"same typeface again", false, u"Thai", u"Tahoma", true},
    };
    for (const Case& c : cases) {
        const TThemeFontSchemeRef scheme = CreateDefaultFontScheme();
        EXPECT_TRUE(scheme->IsStandard());
        (c.Major ? scheme->GetMajorFont() : scheme->GetMinorFont()).SetScriptFont(c.Script, c.Typeface);
        EXPECT_EQ(scheme->IsStandard(), c.Standard) << c.What;
    }
    const TThemeFontSchemeRef scheme = CreateDefaultFontScheme();
    scheme->GetMinorFont().Latin.Panose = u"020F0502020204030204";
    EXPECT_FALSE(scheme->IsStandard());
    scheme->SetMinorFont(nullptr);
    EXPECT_TRUE(scheme->IsStandard());
}

TEST(ThemeFontSchemeTest, ScriptOrderAndClone) {
    std::unique_ptr<TThemeFont> font = CreateDefaultMinorFont();
    // Thai exists already, so its typeface changes in place: still 30 scripts, still position 6.
    font->SetScriptFont(u"Thai", u"Arial");
    EXPECT_EQ(font->GetScripts().size(), 30u);
    EXPECT_EQ(font->GetScripts()[6], u"Thai");
    EXPECT_EQ(font->GetScriptFont(u"Thai"), u"Arial");
    font->SetScriptFont(u"Xxxx", u""); // absent with an empty typeface: added
    EXPECT_EQ(font->GetScripts().back(), u"Xxxx");
    EXPECT_EQ(font->GetScripts().size(), 31u);
    // The same call a second time finds the script and, with the empty typeface, removes it: 31
    // goes back to 30.
    font->SetScriptFont(u"Xxxx", u"");
    EXPECT_EQ(font->GetScripts().size(), 30u);
    EXPECT_EQ(font->GetScriptFont(u"Nope"), u"");

    const std::unique_ptr<TThemeFont> copy = font->Clone();
    EXPECT_TRUE(copy->Equals(*font));
    EXPECT_EQ(copy->GetScripts(), font->GetScripts());
    // If the two shared a table, this change would reach the original as well and they would still
    // be equal.
    copy->SetScriptFont(u"Thai", u"Tahoma");
    EXPECT_FALSE(copy->Equals(*font));
}

class TThemeBook : public IThemeWorkbook {
public:
    TThemeFontSchemeRef Fonts = CreateDefaultFontScheme();
    // Uses the same numbers as ThemeFontKind: 2 for the major font, 1 for the minor, null for
    // anything else. The pointer stays owned by Fonts.
    const TThemeFont* GetThemeFont(int32_t kind) override {
        return kind == 2 ? &Fonts->GetMajorFont() : kind == 1 ? &Fonts->GetMinorFont() : nullptr;
    }
};

TEST(ThemeFontSchemeTest, ResolveThemeFontName) {
    TThemeBook book;
    // A name resolves when it matches exactly, letter case and length included: +MJ-lt, +mj- and
    // +mn-ltx come back unchanged, as does the unknown suffix xx. +mj-ea does resolve, to the
    // empty East Asian typeface.
    struct Case {
        std::u16string Name, Result;
    } cases[] = {
        {u"+mn-lt", u"Calibri"},  {u"+mj-lt", u"Cambria"}, {u"+mj-ea", u""},   {u"+mj-cs", u""}, {u"+mj-xx", u"+mj-xx"},
        {u"+MJ-lt", u"+MJ-lt"},   {u"Arial", u"Arial"},    {u"+mj-", u"+mj-"}, {u"+mn", u"+mn"}, {u"", u""},
        {u"+mn-ltx", u"+mn-ltx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveThemeFontName(c.Name, &book), c.Result) << ToUtf8(c.Name);
    EXPECT_EQ(ResolveThemeFontName(u"+mn-lt", nullptr), u"+mn-lt");
    EXPECT_EQ(ThemeFontKind(u"+mj-lt"), 2);
    EXPECT_EQ(ThemeFontKind(u"+mn-lt"), 1);
    EXPECT_EQ(ThemeFontKind(u"+mx-lt"), 0);
}

} // namespace
} // namespace sorvelin::engine::test

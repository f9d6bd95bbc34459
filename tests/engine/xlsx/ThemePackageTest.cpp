// A custom theme as the package a THEME record embeds: written here and opened
// by Python's zipfile, written by Python and read here.
#include <gtest/gtest.h>

#include "engine/formats/ThemeRecord.h"
#include "engine/xlsx/ThemePackage.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using namespace xlsxtest;

// Stands in for the DrawingML theme part code: the part is the theme's name.
class TNamePartIO : public IThemePartIO {
public:
    void ReadThemePart(TStream& part, TThemeRecord& record) override {
        record.GetTheme()->SetName(ToUtf16(Text(ReadAll(part))));
    }
    void WriteThemePart(TStream& part, const TThemeRecord& record) override {
        const std::string name = ToUtf8(record.GetTheme()->GetName());
        part.WriteBuffer(name.data(), name.size());
    }
};

constexpr const char* ListPackage = R"(/usr/bin/python3 -c '
import sys, zipfile, posixpath
z = zipfile.ZipFile(sys.argv[1])
print(sorted(z.namelist()))
ct = z.read("[Content_Types].xml").decode()
print("themeManager+xml" in ct, "theme+xml" in ct)
print(z.read("_rels/.rels").decode().split("<Relationship ")[1])
print(z.read("xl/theme/theme/_rels/themeManager.xml.rels").decode().split("<Relationship ")[1])
print(z.read("xl/theme/theme1.xml").decode())
' )";

TEST(ThemePackageTest, WrittenPackageOpensElsewhere) {
    SORVELIN_NEED_ORACLE("python3");
    TNamePartIO parts;
    TThemeRecord record;
    record.GetTheme()->SetName(u"Custom");
    record.GetTheme()->GetElements().GetColorScheme().SetColor(TThemeColor::Accent1, TDrawingColor::FromRgb(1, 2, 3));
    record.ThemeChanged();
    for (bool rId : {true, false}) {
        TXlsxThemePackage package(parts, rId);
        TThemeRecord copy;
        copy.SetTheme(record.GetTheme());
        copy.PrepareForSave(&package);
        ASSERT_GT(copy.RawData().size(), 16u);
        EXPECT_EQ(copy.RawData()[0], 0x96);
        EXPECT_EQ(copy.RawData()[1], 0x08);

        TScratchDir dir("theme");
        const fs::path file = dir.Path() / "theme.zip";
        WriteFileBytes(file, TBytes(copy.RawData().begin() + 16, copy.RawData().end()));
        std::string out;
        ASSERT_EQ(RunCommand(std::string(ListPackage) + file.string(), &out), 0);
        const std::string id = rId ? "rId1" : "flId1";
        EXPECT_NE(out.find("'xl/theme/theme/themeManager.xml', 'xl/theme/theme1.xml'"), std::string::npos) << out;
        EXPECT_NE(out.find("True True"), std::string::npos) << out;
        EXPECT_NE(out.find("Id=\"" + id + "\""), std::string::npos) << out;
        EXPECT_NE(out.find("Target=\"xl/theme/theme/themeManager.xml\""), std::string::npos) << out;
        EXPECT_NE(out.find("officeDocument/2006/relationships/officeDocument"), std::string::npos) << out;
        EXPECT_NE(out.find("Target=\"../theme1.xml\""), std::string::npos) << out;
        EXPECT_NE(out.find("officeDocument/2006/relationships/theme\""), std::string::npos) << out;
        EXPECT_NE(out.find("\nCustom"), std::string::npos) << out;

        // And back through the record reader.
        TXlsxThemePackage reader(parts, true);
        auto read = TThemeRecord::CreateFromRecord(copy.RawData(), &reader, nullptr);
        EXPECT_EQ(read->GetTheme()->GetName(), u"Custom");
        EXPECT_EQ(read->GetTheme()->GetThemeVersion(), 0);
        EXPECT_EQ(read->RawData(), copy.RawData());
    }
}

TEST(ThemePackageTest, ReadsAPackageMadeElsewhere) {
    SORVELIN_NEED_ORACLE("python3");
    TScratchDir dir("theme");
    const fs::path file = dir.Path() / "theme.zip";
    const std::string script = R"(/usr/bin/python3 -c '
import sys, zipfile
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>")
    z.writestr("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"a\" Type=\"" + rel + "officeDocument\" Target=\"theme/theme/themeManager.xml\"/></Relationships>")
    z.writestr("theme/theme/themeManager.xml", "<a:themeManager xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>")
    z.writestr("theme/theme/_rels/themeManager.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"b\" Type=\"" + rel + "theme\" Target=\"theme1.xml\"/></Relationships>")
    z.writestr("theme/theme/theme1.xml", "Elsewhere")
' )";
    ASSERT_EQ(RunCommand(script + file.string()), 0);
    TBytes body(16, 0);
    const TBytes package = ReadFileBytes(file);
    body.insert(body.end(), package.begin(), package.end());

    TNamePartIO parts;
    TXlsxThemePackage reader(parts, true);
    auto record = TThemeRecord::CreateFromRecord(body, &reader, nullptr);
    EXPECT_EQ(record->GetTheme()->GetName(), u"Elsewhere");

    // Not a zip at all: the package reader's error reaches the caller.
    TBytes bad(16, 0);
    bad.push_back('x');
    EXPECT_NE(ErrorOf([&] { TThemeRecord::CreateFromRecord(bad, &reader, nullptr); }), "<no error>");
}

} // namespace
} // namespace sorvelin::engine

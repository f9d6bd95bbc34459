// A custom theme as the package a THEME record embeds: written here and opened
// by Python's zipfile, written by Python and read here.
#include <gtest/gtest.h>

#include "engine/formats/ThemeRecord.h"
#include "engine/xlsx/ThemePackage.h"
#include "tests/support/ReadBack.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using namespace xlsxtest;

// Stands in for the DrawingML theme part code: the part is the theme's name.
class TNamePartIO : public IThemePartIO {
public:
    // Takes all bytes of the part as the UTF-8 name, so the part must hold nothing else.
    void ReadThemePart(TStream& part, TThemeRecord& record) override {
        record.GetTheme()->SetName(ToUtf16(Text(ReadAll(part))));
    }
    // Writes the bare name without a terminator, which would otherwise become part of the name
    // when it is read back.
    void WriteThemePart(TStream& part, const TThemeRecord& record) override {
        const std::string name = ToUtf8(record.GetTheme()->GetName());
        part.WriteBuffer(name.data(), name.size());
    }
};

TEST(ThemePackageTest, WrittenPackageOpensElsewhere) {
    SORVELIN_NEED_ORACLE("python3");
    TNamePartIO parts;
    TThemeRecord record;
    record.GetTheme()->SetName(u"Custom");
    record.GetTheme()->GetElements().GetColorScheme().SetColor(TThemeColor::Accent1, TDrawingColor::FromRgb(1, 2, 3));
    // The edits above went through the pointer that GetTheme hands out, so the record is told of
    // them once both are done.
    record.ThemeChanged();
    // The flag chooses the form of the relationship ids, "rId1" or "flId1". Both have to give a
    // package that opens.
    for (bool rId : {true, false}) {
        TXlsxThemePackage package(parts, rId);
        // A fresh record for each pass, so that its raw data comes from this pass's package and
        // not from the one before.
        TThemeRecord copy;
        copy.SetTheme(record.GetTheme());
        copy.PrepareForSave(&package);
        ASSERT_GT(copy.RawData().size(), 16u);
        // The record type 0x0896, low byte first. It opens a 16-byte header, and the zip package
        // starts right behind it.
        EXPECT_EQ(copy.RawData()[0], 0x96);
        EXPECT_EQ(copy.RawData()[1], 0x08);

        TScratchDir dir("theme");
        const fs::path file = dir.Path() / "theme.zip";
        WriteFileBytes(file, TBytes(copy.RawData().begin() + 16, copy.RawData().end()));
        const sorvelin::testing::TProgramRun listed = sorvelin::testing::RunProgramToEnd(
            {sorvelin::testing::kPython3,
             sorvelin::testing::ReadBackProgram("ThemePackageTest/ListPackage.py").string(), file.string()},
            sorvelin::testing::TProgramErrors::Shown);
        ASSERT_EQ(listed.ExitCode, 0);
        const std::string& out = listed.Output;
        const std::string id = rId ? "rId1" : "flId1";
        EXPECT_NE(out.find("'xl/theme/theme/themeManager.xml', 'xl/theme/theme1.xml'"), std::string::npos) << out;
        EXPECT_NE(out.find("True True"), std::string::npos) << out;
        EXPECT_NE(out.find("Id=\"" + id + "\""), std::string::npos) << out;
        EXPECT_NE(out.find("Target=\"xl/theme/theme/themeManager.xml\""), std::string::npos) << out;
        EXPECT_NE(out.find("officeDocument/2006/relationships/officeDocument"), std::string::npos) << out;
        // Relative to the folder of themeManager.xml: from xl/theme/theme, ".." leads to xl/theme
        // and so to xl/theme/theme1.xml, the second entry checked above.
        EXPECT_NE(out.find("Target=\"../theme1.xml\""), std::string::npos) << out;
        EXPECT_NE(out.find("officeDocument/2006/relationships/theme\""), std::string::npos) << out;
        EXPECT_NE(out.find("\nCustom"), std::string::npos) << out;

        // And back through the record reader.
        TXlsxThemePackage reader(parts, true);
        // The reader is made with true in both passes, so the package with "flId1" must be
        // readable too. The raw data has to stay byte for byte what was read.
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
    const sorvelin::testing::TProgramRun made = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ReadBackProgram("ThemePackageTest/PackageMadeElsewhere.py").string(), file.string()},
        sorvelin::testing::TProgramErrors::Shown);
    ASSERT_EQ(made.ExitCode, 0);
    // Sixteen zero bytes take the place of the record header, so that the package begins at the
    // offset where the reader looks for it.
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
    // The single byte after the header makes a package that is there but is no zip. The check asks
    // for some error and leaves its wording open.
    EXPECT_NE(ErrorOf([&] { TThemeRecord::CreateFromRecord(bad, &reader, nullptr); }), "<no error>");
}

} // namespace
} // namespace sorvelin::engine

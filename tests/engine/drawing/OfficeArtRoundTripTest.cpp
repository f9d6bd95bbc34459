// The drawings of xls files other programs wrote, opened and saved through the
// workbook object: their Office Art bytes, notes and pictures as other
// programs read them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/GraphicsFactory.h"
#include "tests/engine/api/SavedFileCheck.h"
#include "tests/support/Oracles.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const std::filesystem::path Script =
    std::filesystem::path(SORVELIN_SOURCE_DIR) / "tests/engine/drawing/office_art_read_back.py";

// What the read-back program prints for its arguments.
std::string ReadBack(const std::string& mode, const std::vector<std::filesystem::path>& arguments) {
    std::string command = std::string(sorvelin::testing::kPython3) + " " + Script.string() + " " + mode;
    for (const auto& argument : arguments)
        command += " '" + argument.string() + "'";
    command += " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

std::filesystem::path Fixture(const char* name) {
    return std::filesystem::path(SORVELIN_FIXTURES) / "engine/drawing" / name;
}

// Opens and saves through the workbook object; false when the engine refuses the file.
bool OpenAndSave(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error) {
    try {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        file.SaveFileDefault(ToUtf16(target.string()));
        return true;
    } catch (const Exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace

// Every drawing group and drawing comes back byte for byte, and xlrd reads the
// same notes: our fixture and the corpus files that have drawings.
TEST(OfficeArtRoundTrip, DrawingBytesAndNotesSurviveOpenAndSave) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    std::vector<std::filesystem::path> pairs;
    const std::filesystem::path fixtureSave = folder.Path / "fixture.xls";
    std::string error;
    ASSERT_TRUE(OpenAndSave(Fixture("objects.xls"), fixtureSave, error)) << error;
    pairs = {Fixture("objects.xls"), fixtureSave};
    const std::filesystem::path corpus = std::filesystem::path(SORVELIN_CORPUS) / "files";
    if (std::filesystem::exists(corpus))
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            if (entry.path().extension() != ".xls") continue;
            const std::filesystem::path saved = folder.Path / entry.path().filename();
            // Files the engine refuses as a whole are left to the loader's own tests.
            if (OpenAndSave(entry.path(), saved, error)) pairs.insert(pairs.end(), {entry.path(), saved});
        }
    const std::string report = ReadBack("compare", pairs);
    EXPECT_EQ(report.find("differ"), std::string::npos) << report;
    EXPECT_EQ(report.find("Traceback"), std::string::npos) << report;
    const std::size_t at = report.rfind("compared ");
    ASSERT_NE(at, std::string::npos) << report;
    std::printf("%s", report.c_str());
    EXPECT_GT(std::stoi(report.substr(at + 9)), 30);
}

// LibreOffice finds the same pictures in our save as in the file it wrote.
TEST(OfficeArtRoundTrip, LibreOfficeSeesThePicturesOfOurSave) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    std::string error;
    ASSERT_TRUE(OpenAndSave(Fixture("objects.xls"), saved, error)) << error;
    const std::string counts = ReadBack("media", {folder.Path, Fixture("objects.xls"), saved});
    // The two files' media counts, one a line: the same, and pictures there are.
    const std::size_t line = counts.find('\n');
    ASSERT_NE(line, std::string::npos) << counts;
    EXPECT_EQ(counts.substr(line + 1), counts.substr(0, line + 1));
    EXPECT_GT(std::stoi(counts), 0) << counts;
}

// Every shape of LibreOffice's file keeps its property set through our open
// and save, as an escher reader over the streams finds them.
TEST(OfficeArtRoundTrip, ShapesKeepTheirPropertySets) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    std::string error;
    ASSERT_TRUE(OpenAndSave(Fixture("objects.xls"), saved, error)) << error;
    const std::string before = ReadBack("opts", {Fixture("objects.xls")});
    EXPECT_NE(before.find("sheet 1 drawing 1025 [("), std::string::npos) << before;
    EXPECT_EQ(ReadBack("opts", {saved}), before);
}

// Notes the engine writes: authors cut to 54 characters, "a" for none, and
// the notes of a row in column order whatever order they were added in.
TEST(OfficeArtRoundTrip, NotesTheEngineWritesReadInXlrd) {
    // A new note's box is measured in pixels.
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const std::filesystem::path path = folder.Path / "notes.xls";
    {
        TXlsFile file;
        file.NewFileDefault();
        file.SetCellValue(1, 1, TCellValue(1.0), -1);
        const std::u16string author = std::u16string(30, u'A') + std::u16string(30, u'B');
        file.SetComment(2, 6, TRichString(u"In F"), author);
        file.SetComment(2, 3, TRichString(u"In C"), u"");
        file.SetComment(4, 2, TRichString(u"Second"), u"Ann");
        EXPECT_EQ(file.GetComment(2, 6).Value(), u"In F");
        file.SaveFileDefault(ToUtf16(path.string()));
    }
    const std::string expected = "0 1 2 'In C' 'a'\n"
                                 "0 1 5 'In F' '" +
                                 std::string(30, 'A') + std::string(24, 'B') +
                                 "'\n"
                                 "0 3 1 'Second' 'Ann'\n";
    EXPECT_EQ(ReadBack("authors", {path}), expected);
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(path.string()));
    EXPECT_EQ(reopened.GetComment(2, 3).Value(), u"In C");
    EXPECT_EQ(reopened.GetCommentAuthor(2, 3), u"a");
}

// LibreOffice's notes keep their text and shapes through our open and save.
TEST(OfficeArtRoundTrip, LibreOfficeNotesStayTiedToTheirShapes) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("notes.xls").string()));
    EXPECT_EQ(file.GetComment(2, 3).Value(), u"Note in C");
    EXPECT_EQ(file.GetComment(2, 6).Value(), u"Note in F");
    EXPECT_EQ(file.GetComment(5, 2).Value(), u"Third");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(ReadBack("authors", {saved}), ReadBack("authors", {Fixture("notes.xls")}));
}

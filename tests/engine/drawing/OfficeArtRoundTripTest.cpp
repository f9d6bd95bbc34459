// The drawings of xls files other programs wrote, opened and saved through the
// workbook object: their Office Art bytes, notes and pictures as other
// programs read them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
using sorvelin::testing::OfficeArtReadBack;

namespace {

const sorvelin::testing::TFixtureFolder OfficeArtFixture("engine/drawing");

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
    ASSERT_TRUE(OpenAndSave(OfficeArtFixture("objects.xls"), fixtureSave, error)) << error;
    pairs = {OfficeArtFixture("objects.xls"), fixtureSave};
    const std::filesystem::path corpus = std::filesystem::path(SORVELIN_CORPUS) / "files";
    if (std::filesystem::exists(corpus))
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            if (entry.path().extension() != ".xls") continue;
            const std::filesystem::path saved = folder.Path / entry.path().filename();
            // Files the engine refuses as a whole are left to the loader's own tests.
            if (OpenAndSave(entry.path(), saved, error)) pairs.insert(pairs.end(), {entry.path(), saved});
        }
    const std::string report = OfficeArtReadBack("compare", pairs);
    EXPECT_EQ(report.find("differ"), std::string::npos) << report;
    EXPECT_EQ(report.find("Traceback"), std::string::npos) << report;
    const std::size_t at = report.rfind("compared ");
    ASSERT_NE(at, std::string::npos) << report;
    std::printf("%s", report.c_str());
    // Every corpus file that holds drawings (when the corpus is there).
    if (std::filesystem::exists(corpus)) EXPECT_GT(std::stoi(report.substr(at + 9)), 30);
}

// LibreOffice finds the same pictures in our save as in the file it wrote.
TEST(OfficeArtRoundTrip, LibreOfficeSeesThePicturesOfOurSave) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    std::string error;
    ASSERT_TRUE(OpenAndSave(OfficeArtFixture("objects.xls"), saved, error)) << error;
    const std::string counts = OfficeArtReadBack("media", {folder.Path, OfficeArtFixture("objects.xls"), saved});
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
    ASSERT_TRUE(OpenAndSave(OfficeArtFixture("objects.xls"), saved, error)) << error;
    const std::string before = OfficeArtReadBack("opts", {OfficeArtFixture("objects.xls")});
    EXPECT_NE(before.find("sheet 1 drawing 1025 [("), std::string::npos) << before;
    EXPECT_EQ(OfficeArtReadBack("opts", {saved}), before);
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
    EXPECT_EQ(OfficeArtReadBack("authors", {path}), expected);
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(path.string()));
    EXPECT_EQ(reopened.GetComment(2, 3).Value(), u"In C");
    EXPECT_EQ(reopened.GetCommentAuthor(2, 3), u"a");
}

// LibreOffice's notes keep their text and shapes through our open and save.
TEST(OfficeArtRoundTrip, LibreOfficeNotesStayTiedToTheirShapes) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OfficeArtFixture("notes.xls").string()));
    EXPECT_EQ(file.GetComment(2, 3).Value(), u"Note in C");
    EXPECT_EQ(file.GetComment(2, 6).Value(), u"Note in F");
    EXPECT_EQ(file.GetComment(5, 2).Value(), u"Third");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(OfficeArtReadBack("authors", {saved}), OfficeArtReadBack("authors", {OfficeArtFixture("notes.xls")}));
}

// Objects of LibreOffice's file found by name and by shape id are the ones our save changes: a
// name two shapes carry finds neither until one of them is renamed, and a picture added after
// loading is found by its new shape id.
TEST(OfficeArtRoundTrip, ObjectsFoundByNameAndShapeIdAreTheOnesSaved) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OfficeArtFixture("objects.xls").string()));
    file.SetActiveSheetIndex(1);
    EXPECT_EQ(file.GetObjectPathByName(u"Picture 2"), u"@Picture 2");
    EXPECT_EQ(file.GetObjectPathByName(u"picture 2"), u"");
    EXPECT_EQ(file.GetObjectName(1, u"|1029"), u"Picture 3");
    EXPECT_EQ(file.GetObjectName(file.ObjectIndexFromShapeId(1028)), u"Picture 2");

    file.SetObjectName(1, u"@Picture 2", u"Picture 1");
    EXPECT_EQ(file.GetObjectPathByName(u"Picture 1"), u"");
    EXPECT_EQ(file.GetObjectPathByName(u"Picture 2"), u"");
    EXPECT_ENGINE_ERROR(file.GetObjectName(1, u"@Picture 1"), TEngineError::ObjectPathNotFound);
    file.SetObjectName(1, u"|1027", u"Renamed");
    EXPECT_EQ(file.GetObjectPathByName(u"Picture 1"), u"@Picture 1");
    EXPECT_EQ(file.GetObjectShapeId(1, u"@Picture 1"), 1028);
    EXPECT_ENGINE_ERROR(file.GetObjectName(1, u"|99999"), TEngineError::ObjectPathNotFound);

    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    const std::string opts = OfficeArtReadBack("opts", {saved});
    // The name property as the reader prints it: UTF-16 bytes with a closing zero character.
    const auto hasName = [&opts](const std::string& shape, const std::string& name) {
        const std::size_t line = opts.find("sheet 1 drawing " + shape + " ");
        if (line == std::string::npos) return false;
        std::string bytes;
        for (char c : name)
            bytes += std::string(1, c) + "\\x00";
        const std::size_t at = opts.find("(896, True, True, b'" + bytes + "\\x00\\x00')", line);
        return at != std::string::npos && at < opts.find('\n', line);
    };
    EXPECT_TRUE(hasName("1027", "Renamed")) << opts;
    EXPECT_TRUE(hasName("1028", "Picture 1")) << opts;
    EXPECT_TRUE(hasName("1029", "Picture 3")) << opts;

    // The copy of a sheet draws new shape ids; each is found by its own.
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    reopened.InsertAndCopySheets(1, 3, 1, nullptr);
    reopened.SetActiveSheetIndex(3);
    const std::int64_t copiedId = reopened.GetObjectShapeId(1, u"@Picture 1");
    EXPECT_GT(copiedId, 2050);
    EXPECT_EQ(reopened.GetObjectName(1, u"|" + ToUtf16(std::to_string(copiedId))), u"Picture 1");
}

// An OLE object an xls file embeds cannot be copied with its sheet; a sheet whose objects are
// pictures, notes and a text box can.
TEST(OfficeArtRoundTrip, EmbeddedOleObjectsRefuseToBeCopied) {
    const std::filesystem::path embedded =
        std::filesystem::path(SORVELIN_CORPUS) / "files" / "poi__excel_with_embeded.xls";
    if (!std::filesystem::exists(embedded)) GTEST_SKIP() << "no corpus";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(embedded.string()));
    try {
        file.InsertAndCopySheets(1, 2, 1, nullptr);
        ADD_FAILURE() << "copied";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::OleObjectCopy);
        EXPECT_NE(std::string(e.what()).find("Can't copy OLE objects embedded on a sheet"), std::string::npos)
            << e.what();
    }
    TXlsFile pictures;
    pictures.OpenFileDefault(ToUtf16(OfficeArtFixture("objects.xls").string()));
    EXPECT_NO_THROW(pictures.InsertAndCopySheets(1, 2, 1, nullptr));
}

// A comment box that rows inserted inside it would stretch, and rows inserted above would move, is
// read back where it lay beside its cell.
TEST(OfficeArtRoundTrip, CommentBoxesStayBesideTheirCells) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OfficeArtFixture("notes.xls").string()));
    ASSERT_NE(file.GetCommentProperties(2, 3), nullptr);
    const TClientAnchor box = file.GetCommentProperties(2, 3)->GetAnchor();
    ASSERT_GE(box.Row2, 4);
    // Rows below the note inside the box, then rows above the note.
    file.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 4, 1), 3, 1, 1, 2, 2, nullptr, 0, false);
    ASSERT_NE(file.GetCommentProperties(2, 3), nullptr);
    TClientAnchor moved = file.GetCommentProperties(2, 3)->GetAnchor();
    EXPECT_EQ(std::make_tuple(moved.Row1, moved.GetDy1(), moved.Row2, moved.GetDy2(), moved.Col1, moved.Col2),
              std::make_tuple(box.Row1, box.GetDy1(), box.Row2, box.GetDy2(), box.Col1, box.Col2));
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 3, 1), 1, 1, 1, 2, 2, nullptr, 0, false);
    ASSERT_EQ(file.GetComment(5, 3).Value(), u"Note in C");
    ASSERT_NE(file.GetCommentProperties(5, 3), nullptr);
    moved = file.GetCommentProperties(5, 3)->GetAnchor();
    EXPECT_EQ(std::make_tuple(moved.Row1, moved.Row2, moved.GetDy1(), moved.GetDy2()),
              std::make_tuple(box.Row1 + 3, box.Row2 + 3, box.GetDy1(), box.GetDy2()));
}

// Gnumeric's spin button gives its limits and steps, takes new ones, and the saved scroll data holds
// them; a drop-down added with a selection and drop lines is saved with them and its links.
TEST(OfficeArtRoundTrip, SpinAndDropDownSettingsReachTheSavedFile) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OfficeArtFixture("controls.xls").string()));
    const TSpinProperties spin = file.GetObjectSpinProperties(1);
    EXPECT_EQ(std::make_tuple(spin.Value, spin.Min, spin.Max, spin.Incr, spin.Page, spin.Horizontal, spin.Dx),
              std::make_tuple(20, 1, 53, 3, 7, false, 15));
    TSpinProperties changed = spin;
    changed.Min = 2;
    changed.Max = 40;
    changed.Incr = 4;
    changed.Page = 9;
    changed.Horizontal = true;
    file.SetObjectSpinProperties(1, u"", changed);
    // On a drop-down the limits stay those of its list; the steps change.
    file.SetObjectSpinProperties(2, u"", changed);
    // An empty record changes nothing.
    file.SetObjectSpinProperties(1, u"", TSpinProperties());
    const std::int32_t combo =
        file.AddComboBox(TClientAnchor::Create(2, 8, 0, 2, 0, 9, 0, 4, 0), u"Choice", 2, 5, u"J1:J3", u"H4");
    EXPECT_EQ(file.GetObjectInputRange(combo), u"J1:J3");
    EXPECT_EQ(file.GetObjectLinkedCell(combo), u"H4");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "controls.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(OfficeArtReadBack("controls", {saved}), "16 sbs 20 2 40 4 9 1 15\n"
                                                      "20 sbs 1 1 5 4 9 1 15 lbs 3 1 -1\n"
                                                      "20 sbs 0 0 0 1 1 0 16 lbs 0 2 5\n");
}

// Shapes of xls files written by newer spreadsheet programs keep the DrawingML they were made from
// beside their options; saved as xlsx, they take their style references, text body settings and
// geometry from it, as the xls file's writer gave them. (Shapes without it are written from their
// options alone, and are not compared here.)
TEST(OfficeArtRoundTrip, ShapesKeptAsDrawingMlInXlsReachXlsxAsTheyWere) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    for (const char* name : {"poi__ex42570-20305.xls", "poi__external_image.xls",
                             "poi__angelo.edu_content_files_19555-nsse-2011-multiyear-benchmark.xls"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path source = std::filesystem::path(SORVELIN_CORPUS) / "files" / name;
        if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        const std::filesystem::path saved = folder.Path / (std::string(name) + "x");
        file.SaveFileDefault(ToUtf16(saved.string()));
        const std::string kept = OfficeArtReadBack("drawingml", {source});
        const std::string written = OfficeArtReadBack("drawingml", {saved});
        ASSERT_NE(kept, "");
        std::istringstream lines(kept);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(written.find(line + "\n"), std::string::npos) << line << "\n" << written;
    }
}

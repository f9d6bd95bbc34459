// The sheet drawing as the workbook object uses it: an xls file with three
// pictures, a comment and a check box loads and saves with all of them; its objects follow copied, deleted and moved
// ranges; notes keep their comment boxes beside their cells; objects are found by index, path, name and shape id and
// restacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Formula.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/TableDefinition.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/CellList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const sorvelin::testing::TFixtureFolder Fixture("engine/drawing");

std::string SheetDrawingReadBack(const std::filesystem::path& file) {
    return sorvelin::testing::RunProgram({sorvelin::testing::kPython3,
                                          SORVELIN_SOURCE_DIR "/tests/engine/drawing/sheet_objects_read_back.py",
                                          file.string()});
}

TDrawing& DrawingOf(TXlsFile& file) {
    auto* drawing =
        dynamic_cast<TDrawing*>(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Drawing());
    if (!drawing) throw std::runtime_error("no drawing");
    return *drawing;
}

std::int32_t ObjectType(TDrawing& drawing, std::int32_t index) {
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(drawing.FindObject(index, u""));
    if (!shape || !shape->ClientData()) return -1;
    auto* obj = dynamic_cast<TMsObj*>(shape->ClientData()->ClientData());
    return obj ? obj->GetObjectType() : -1;
}

// "row1-row2" of every picture, in stacking order.
std::string PictureRows(TDrawing& drawing) {
    std::string out;
    for (std::int32_t i = 0; i < drawing.ObjectCount(); ++i) {
        if (ObjectType(drawing, i) != 8) continue;
        const auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(drawing.Cache()->Anchors.GetItem(i));
        const TClientAnchor a = anchor->GetAnchor();
        out += std::to_string(a.Row1) + "-" + std::to_string(a.Row2) + " ";
    }
    return out;
}

// "A1 text|" for every stored cell of rows 1..lastRow and columns 1..lastCol (up to Z), formulas as text.
std::string CellTexts(TXlsFile& file, std::int32_t lastRow, std::int32_t lastCol) {
    std::string cells;
    for (std::int32_t row = 1; row <= lastRow; ++row)
        for (std::int32_t col = 1; col <= lastCol; ++col) {
            std::int32_t xf = 0;
            const TCellValue value = file.GetCellValue(row, col, xf);
            if (value.IsEmpty()) continue;
            cells += std::string(1, char('A' + col - 1)) + std::to_string(row) + " " +
                     ToUtf8(value.IsFormula() ? value.AsFormula().Text : value.ToString()) + "|";
        }
    return cells;
}

std::vector<std::int64_t> ShapeIds(TDrawing& drawing) {
    std::vector<std::int64_t> ids;
    for (std::int32_t i = 0; i < drawing.ObjectCount(); ++i)
        ids.push_back(dynamic_cast<TEscherSpContainerRecord*>(drawing.FindObject(i, u""))->Sp()->GetShapeId());
    return ids;
}

} // namespace

// The file as Gnumeric wrote it: the check box, the comment box, then the pictures at rows 13, 9 and 5.
TEST(SheetDrawing, ObjectsOfALibreOfficeFileLoadAndSave) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const std::string original = SheetDrawingReadBack(Fixture("sheet_objects.xls"));
    ASSERT_EQ(original, "comment A4  : Note on A4\ncontrol\npicture 13 3\npicture 5 1\npicture 9 1\n"
                        "note 3 0 Ann Author: Note on A4\n");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("sheet_objects.xls").string()));
    TDrawing& drawing = DrawingOf(file);
    ASSERT_EQ(drawing.ObjectCount(), 5);
    EXPECT_EQ(ObjectType(drawing, 0), 11);
    EXPECT_EQ(ObjectType(drawing, 1), 25);
    EXPECT_TRUE(drawing.ObjectHasFormControl(0));
    EXPECT_FALSE(drawing.ObjectHasFormControl(2));
    EXPECT_TRUE(drawing.HasFormControls());
    // The note found its box and keeps it out of range edits.
    const TNoteRecord& note = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Notes().GetItem(0);
    ASSERT_NE(note.Shape, nullptr);
    EXPECT_NE(note.BoxPosition, nullptr);
    EXPECT_TRUE(dynamic_cast<TEscherImageAnchorRecord*>(drawing.Cache()->Anchors.GetItem(1))->GetNoteAnchor());

    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(SheetDrawingReadBack(saved), original);
}

// LibreOffice writes a check box's state under a second ftCbls subrecord: the file opens, the box keeps
// the state as its own ftCblsData, and the saved file has it so, for this engine and for LibreOffice.
TEST(SheetDrawing, ALibreOfficeCheckBoxOpensWithItsState) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    // The check box's state bytes (from its ftCblsData), empty without one.
    const auto stateBytes = [](TXlsFile& file) {
        TDrawing& drawing = DrawingOf(file);
        for (std::int32_t i = 0; i < drawing.ObjectCount(); ++i) {
            if (ObjectType(drawing, i) != 11) continue;
            auto* shape = dynamic_cast<TEscherSpContainerRecord*>(drawing.FindObject(i, u""));
            const TObjRecord* obj = dynamic_cast<TMsObj*>(shape->ClientData()->ClientData())->ObjRecord();
            if (const TxObjSubrecord* data = obj->FindRawSubrecord(TObjFt::CblsData)) return data->Bytes();
        }
        return std::vector<std::uint8_t>();
    };
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("lo_checkbox.xls").string()));
    const std::vector<std::uint8_t> state = stateBytes(file);
    ASSERT_EQ(state, (std::vector<std::uint8_t>{0x12, 0, 8, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(stateBytes(again), state);
    EXPECT_NE(SheetDrawingReadBack(saved).find("control\n"), std::string::npos);
}

TEST(SheetDrawing, RangeEditsCopyRemoveAndMoveObjects) {
    struct TCase {
        const char* Name;
        std::function<void(TXlsFile&)> Change;
        const char* Pictures;
        std::int32_t Objects;
    } cases[] = {
        // Rows 6-7 hold the red picture (rows 5-6 0-based): three copies at row 10 land at 9, 11 and 13.
        {"three copies of rows 6-7 at row 10",
         [](TXlsFile& f) {
             f.InsertAndCopyRange(TXlsCellRange::Create(6, 1, 7, 1), 10, 1, 3, 2, TRangeCopyMode::All, nullptr, 0,
                                  false);
         },
         "19-21 15-16 5-6 9-10 11-12 13-14 ", 8},
        {"copy mode 2 copies nothing",
         [](TXlsFile& f) {
             f.InsertAndCopyRange(TXlsCellRange::Create(6, 1, 7, 1), 10, 1, 3, 2, TRangeCopyMode::None, nullptr, 0,
                                  false);
         },
         "19-21 15-16 5-6 ", 5},
        {"copy mode 3 copies nothing either",
         [](TXlsFile& f) {
             f.InsertAndCopyRange(TXlsCellRange::Create(6, 1, 7, 1), 10, 1, 1, 2,
                                  TRangeCopyMode::OnlyFormulasAndNoObjects, nullptr, 0, false);
         },
         "15-17 11-12 5-6 ", 5},
        // Rows 10-14 (9-13 0-based): the green picture lies inside and goes, the blue one reaches row 15 and
        // shrinks.
        {"a delete removes a contained picture and shrinks an overlapping one",
         [](TXlsFile& f) { f.DeleteRange(TXlsCellRange::Create(10, 1, 14, 1), 2); }, "9-10 5-6 ", 4},
        {"moving cells onto a picture removes it; a picture inside the moved cells moves",
         [](TXlsFile& f) { f.MoveRange(TXlsCellRange::Create(6, 2, 7, 2), 10, 2, 0, false); }, "13-15 9-10 ", 4},
        // The comment of A4 goes with its row, and its box with it (the box lies beside the row).
        {"deleting a row removes its comments with their boxes",
         [](TXlsFile& f) { f.DeleteRange(TXlsCellRange::Create(4, 1, 4, 1), 2); }, "12-14 8-9 4-5 ", 4},
        {"clearing cells removes what lies wholly in them, and the comments of their cells with their boxes",
         [](TXlsFile& f) { f.DeleteRangeOnSheets(1, 1, TXlsCellRange::Create(1, 1, 12, 2), 0, true); }, "13-15 ", 2},
    };
    for (const TCase& c : cases) {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Fixture("sheet_objects.xls").string()));
        c.Change(file);
        TDrawing& drawing = DrawingOf(file);
        EXPECT_EQ(PictureRows(drawing), c.Pictures) << c.Name;
        EXPECT_EQ(drawing.ObjectCount(), c.Objects) << c.Name;
        // Copies have shape ids of their own.
        std::vector<std::int64_t> ids = ShapeIds(drawing);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << c.Name;
    }
}

TEST(SheetDrawing, CopiedPicturesSaveAsPicturesOfTheirOwn) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("sheet_objects.xls").string()));
    file.InsertAndCopyRange(TXlsCellRange::Create(6, 1, 7, 1), 10, 1, 3, 2, TRangeCopyMode::All, nullptr, 0, false);
    const std::filesystem::path saved = folder.Path / "copied.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(SheetDrawingReadBack(saved),
              "comment A4  : Note on A4\ncontrol\npicture 11 1\npicture 13 1\npicture 15 1\n"
              "picture 19 3\npicture 5 1\npicture 9 1\nnote 3 0 Ann Author: Note on A4\n");
}

// Rows inserted above the comment and the pictures of a file LibreOffice wrote: both outside readers see
// everything two rows down, the comment box beside its cell.
TEST(SheetDrawing, InsertedRowsMoveTheCommentAndThePicturesInTheSavedFile) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("lo_objects.xls").string()));
    const auto* box = dynamic_cast<TEscherImageAnchorRecord*>(DrawingOf(file).Cache()->Anchors.GetItem(0));
    const TClientAnchor before = box->GetAnchor();
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, 2, TRangeCopyMode::None, nullptr, 0, false);
    const std::filesystem::path saved = folder.Path / "inserted.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    const TClientAnchor after = box->GetAnchor();
    EXPECT_EQ(after.Row1, before.Row1 + 2);
    EXPECT_EQ(after.Row2, before.Row2 + 2);
    EXPECT_EQ(after.Col1, before.Col1);
    EXPECT_EQ(SheetDrawingReadBack(saved), "comment A6  : Note on A4\npicture 11 1\npicture 15 3\npicture 7 1\n"
                                           "note 5 0  : Note on A4\n");
}

TEST(SheetDrawing, ObjectPathsNamesAndShapeIds) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("sheet_objects.xls").string()));
    TDrawing& drawing = DrawingOf(file);
    const std::vector<std::int64_t> ids = ShapeIds(drawing);
    // "\N" holds its own 1-based index; "|id" finds the shape at any depth.
    EXPECT_EQ(drawing.FindObject(0, u"\\3"), drawing.FindObject(2, u""));
    EXPECT_EQ(drawing.FindObject(0, u"|" + ToUtf16(std::to_string(ids[4]))), drawing.FindObject(4, u""));
    EXPECT_EQ(drawing.FindObjectByShapeId(ids[3]), 3);
    EXPECT_EQ(drawing.FindObjectByShapeId(999999), -2);
    // Inside an object the positions count every child record: 0 is the Sp record, no container.
    for (const char16_t* bad : {u"\\9", u"\\x", u"|77777", u"|x", u"\\1\\0", u"\\1\\99", u"@nobody"}) {
        try {
            drawing.FindObject(0, bad);
            ADD_FAILURE() << ToUtf8(bad);
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::ObjectPathNotFound) << ToUtf8(bad);
        }
    }
    EXPECT_ENGINE_ERROR(drawing.FindObject(5, u""), TEngineError::ObjectPathNotFound);

    // A name two objects carry names neither; once one is renamed both names are found.
    drawing.SetObjectName(2, u"", u"Twin");
    drawing.SetObjectName(3, u"", u"Twin");
    EXPECT_EQ(drawing.GetObjectPathByName(u"Twin"), u"");
    EXPECT_ENGINE_ERROR(drawing.FindObject(0, u"@Twin"), TEngineError::ObjectPathNotFound);
    drawing.SetObjectName(3, u"", u"Other");
    EXPECT_EQ(drawing.GetObjectPathByName(u"Twin"), u"@Twin");
    EXPECT_EQ(drawing.FindObject(0, u"@Twin"), drawing.FindObject(2, u""));
    EXPECT_EQ(drawing.GetObjectName(0, u"@Other"), u"Other");
}

TEST(SheetDrawing, StackingOrder) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("sheet_objects.xls").string()));
    TDrawing& drawing = DrawingOf(file);
    const std::vector<std::int64_t> start = ShapeIds(drawing);
    auto order = [&] {
        std::string out;
        for (std::int64_t id : ShapeIds(drawing))
            out += std::to_string(std::find(start.begin(), start.end(), id) - start.begin());
        return out;
    };
    drawing.BringToFront(4);
    drawing.SendToBack(0);
    drawing.SendBackward(0);
    drawing.BringForward(4);
    EXPECT_EQ(order(), "01234");
    drawing.BringToFront(3);
    EXPECT_EQ(order(), "01243");
    drawing.SendToBack(3);
    EXPECT_EQ(order(), "40123");
    drawing.SwapObjects(0, 9);
    EXPECT_EQ(order(), "40123");
    // The tree follows: the patriarch's children are in the new order.
    const TEscherRecordList& children = drawing.Cache()->Patriarch->Children();
    EXPECT_EQ(children.GetItem(1), drawing.FindObject(0, u""));
    drawing.DeleteObject(0);
    EXPECT_EQ(order(), "0123");
}

// A copied sheet's shapes take ids from its own drawing's cluster; its note keeps its box.
TEST(SheetDrawing, ACopiedSheetHasShapeIdsOfItsOwn) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("sheet_objects.xls").string()));
    file.InsertAndCopySheets(1, 2, 1, nullptr);
    auto* copy =
        dynamic_cast<TDrawing*>(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(1).Drawing());
    ASSERT_NE(copy, nullptr);
    std::vector<std::int64_t> source = ShapeIds(DrawingOf(file));
    std::vector<std::int64_t> copied = ShapeIds(*copy);
    ASSERT_EQ(copied.size(), source.size());
    for (std::int64_t id : copied) {
        EXPECT_EQ(std::find(source.begin(), source.end(), id), source.end()) << id;
        EXPECT_EQ(id / 1024, copied[0] / 1024) << id;
    }
    file.SetActiveSheetIndex(2);
    EXPECT_EQ(file.GetComment(4, 1).Value(), u"Note on A4");
}

// A note the engine adds has its box among the drawing's anchors, tied to the note: a copy of the rows copies
// no box, and saving after rows were inserted above puts the box beside the note again.
TEST(SheetDrawing, ANewNoteBoxFollowsItsNote) {
    // A new note's box is measured in pixels.
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    TempFolder folder;
    TXlsFile file;
    file.NewFileDefault();
    file.SetComment(5, 2, TRichString(u"Mine"), u"Me");
    auto* drawing =
        dynamic_cast<TDrawing*>(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Drawing());
    ASSERT_NE(drawing, nullptr);
    ASSERT_EQ(drawing->ObjectCount(), 1);
    const auto* box = dynamic_cast<TEscherImageAnchorRecord*>(drawing->Cache()->Anchors.GetItem(0));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->GetNoteAnchor());
    const std::int32_t row = box->GetAnchor().Row1;
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 3, 1), 1, 1, 1, 2, TRangeCopyMode::All, nullptr, 0, false);
    EXPECT_EQ(drawing->ObjectCount(), 1);
    file.SaveFileDefault(ToUtf16((folder.Path / "note.xls").string()));
    EXPECT_EQ(box->GetAnchor().Row1, row + 3);
    EXPECT_EQ(file.GetComment(8, 2).Value(), u"Mine");
}

namespace {

// "link ROW COL URL" for each hyperlink xlrd reads from the first sheet (0-based cells).
std::string LinksReadBack(const std::filesystem::path& file) {
    return sorvelin::testing::PythonReadBack("SheetDrawingTest/Links.py", file);
}

} // namespace

// A block copied over cells of another workbook, or of its own sheet, brings its comment and link along, and
// its pictures, which LibreOffice anchors neither to move nor to size, when the copy mode takes such objects too.
// Copied notes have no author (saved as "a").
TEST(SheetDrawing, CopiedBlockBringsItsObjectsCommentsAndLinks) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    TXlsFile source;
    source.OpenFileDefault(ToUtf16(Fixture("lo_copy_source.xls").string()));
    const TXlsCellRange block = TXlsCellRange::Create(1, 1, 6, 5);
    struct TCase {
        const char* Name;
        bool OtherWorkbook;
        std::int32_t CopyMode;
        const char* Objects;
        const char* Links;
    };
    const char* link = "link 11 2 http://example.com/inside\n";
    // The block lands at C10 in a new workbook, or at A21 below itself.
    const TCase cases[] = {
        {"all", true, TRangeCopyMode::All, "comment C11  : Inside the block\nnote 10 2  : Inside the block\n", link},
        {"fixed_too", true, TRangeCopyMode::AllIncludingDontMoveAndSizeObjects,
         "comment C11  : Inside the block\npicture 10 3\npicture 12 5\nnote 10 2  : Inside the block\n", link},
        {"no_objects", true, TRangeCopyMode::OnlyFormulasAndNoObjects,
         "comment C11  : Inside the block\nnote 10 2  : Inside the block\n", link},
        {"same", false, TRangeCopyMode::AllIncludingDontMoveAndSizeObjects,
         "comment A12  : Outside the block\ncomment A2  : Inside the block\ncomment A22  : Inside the block\n"
         "picture 1 1\npicture 11 1\npicture 21 1\npicture 23 3\npicture 3 3\n"
         "note 1 0  : Inside the block\nnote 11 0  : Outside the block\nnote 21 0  : Inside the block\n",
         "link 2 0 http://example.com/inside\nlink 22 0 http://example.com/inside\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        if (c.OtherWorkbook) {
            file.NewFileDefault();
            file.InsertAndCopyRange(block, 10, 3, 1, 0, c.CopyMode, &source, 1, false);
        } else {
            file.OpenFileDefault(ToUtf16(Fixture("lo_copy_source.xls").string()));
            file.InsertAndCopyRange(block, 21, 1, 1, 0, c.CopyMode, nullptr, 0, false);
        }
        const auto saved = folder.Path / (std::string(c.Name) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(SheetDrawingReadBack(saved), c.Objects);
        EXPECT_EQ(LinksReadBack(saved), c.Links);
    }
    // The source is left as it was.
    EXPECT_EQ(DrawingOf(source).ObjectCount(), 5);
}

// Copies of a block onto cells it covers bring what the block held, whatever earlier copies and the clearing
// of the destination did to its cells: values, formulas, links, comments and pictures, two copies down from
// within the block and one up.
TEST(SheetDrawing, CopiesOverlappingTheirBlockReadItAsItWas) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    struct TCase {
        const char* Name;
        TXlsCellRange Block;
        std::int32_t DestRow, Count;
        const char* Cells;
        const char* Objects;
        const char* Links;
    };
    const TCase cases[] = {
        {"down", TXlsCellRange::Create(1, 1, 6, 5), 3, 2,
         "A1 block|A2 noted|A3 block|A4 noted|A5 link|B7 =B8*2|B8 5|A9 block|A10 noted|A11 link|B13 =B14*2|B14 5|",
         // A12's comment goes with its cell: the second copy lands over it.
         "comment A10  : Inside the block\n"
         "comment A2  : Inside the block\ncomment A4  : Inside the block\n"
         "picture 1 1\npicture 11 1\npicture 11 3\npicture 3 1\npicture 3 3\npicture 5 3\npicture 9 1\n"
         "note 1 0  : Inside the block\n"
         "note 3 0  : Inside the block\nnote 9 0  : Inside the block\n",
         "link 10 0 http://example.com/inside\nlink 4 0 http://example.com/inside\n"},
        {"up", TXlsCellRange::Create(2, 1, 7, 5), 1, 1, "A1 noted|A2 link|B4 =B5*2|B5 5|A12 outside|",
         // The comment of A2 moves up with its cell; A2 takes A3's cell, which had none.
         "comment A1  : Inside the block\ncomment A12  : Outside the block\n"
         "picture 0 1\npicture 1 1\npicture 11 1\npicture 2 3\npicture 3 3\n"
         "note 0 0  : Inside the block\n"
         "note 11 0  : Outside the block\n",
         "link 1 0 http://example.com/inside\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Fixture("lo_copy_source.xls").string()));
        file.SetCellValue(6, 2, TCellValue(5.0), -1);
        file.SetCellValue(5, 2, TCellValue(TFormula::Create(u"=B6*2")), -1);
        // The fixture's pictures are anchored neither to move nor to size: mode 4 copies them.
        file.InsertAndCopyRange(c.Block, c.DestRow, 1, c.Count, 0, TRangeCopyMode::AllIncludingDontMoveAndSizeObjects,
                                nullptr, 0, false);
        EXPECT_EQ(CellTexts(file, 14, 2), c.Cells);
        const auto saved = folder.Path / (std::string(c.Name) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(SheetDrawingReadBack(saved), c.Objects);
        EXPECT_EQ(LinksReadBack(saved), c.Links);
    }
}

// Cells cleared of everything, and cells a copy lands on, lose their comments with their boxes; a copy of
// formats only keeps them. LibreOffice and xlrd read the saved file.
TEST(SheetDrawing, ClearedAndOverwrittenCellsLoseTheirComments) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    struct TCase {
        const char* Name;
        std::function<void(TXlsFile&)> Edit;
        std::string Objects;
    };
    // The pictures stand neither moving nor sizing with their cells: a clear leaves them.
    const std::string pictures = "picture 1 1\npicture 11 1\npicture 3 3\n";
    const TCase cases[] = {
        {"cleared", [](TXlsFile& file) { file.DeleteRange(TXlsCellRange::Create(10, 1, 12, 2), 0); },
         "comment A2  : Inside the block\n" + pictures + "note 1 0  : Inside the block\n"},
        {"copied over",
         [](TXlsFile& file) {
             file.InsertAndCopyRange(TXlsCellRange::Create(20, 1, 21, 1), 1, 1, 1, 0, 0, nullptr, 0, false);
         },
         "comment A12  : Outside the block\n" + pictures + "note 11 0  : Outside the block\n"},
        {"formats",
         [](TXlsFile& file) {
             file.InsertAndCopyRange(TXlsCellRange::Create(20, 1, 21, 1), 1, 1, 1, 0, TRangeCopyMode::Formats, nullptr,
                                     0, false);
         },
         "comment A12  : Outside the block\ncomment A2  : Inside the block\n" + pictures +
             "note 1 0  : Inside the block\nnote 11 0  : Outside the block\n"},
    };
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Fixture("lo_copy_source.xls").string()));
        c.Edit(file);
        const auto saved = folder.Path / (std::string(c.Name) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(SheetDrawingReadBack(saved), c.Objects);
    }
}

// Cells inserted beside a block, beginning inside its columns, push on part of it; the copies put in the room
// are still the block as it was: values, formulas, merged ranges, comments, links and pictures of the part
// that moved and of the part that stayed. LibreOffice and xlrd read the saved file.
TEST(SheetDrawing, InsertedCopiesOfABlockTheirRoomTearsApartCopyItWhole) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("lo_copy_source.xls").string()));
    file.SetCellValue(6, 2, TCellValue(5.0), -1);
    file.SetCellValue(5, 2, TCellValue(TFormula::Create(u"=B6*2")), -1);
    file.SetCellValue(5, 4, TCellValue(TFormula::Create(u"=B6*3")), -1);
    file.MergeCells(4, 1, 4, 2);
    file.MergeCells(6, 4, 6, 5);
    // A picture that moves with its cells, in a column the room pushes on.
    std::ifstream png(std::filesystem::path(SORVELIN_FIXTURES) / "engine/images/picture.png", std::ios::binary);
    TImageProperties moving;
    moving.SetAnchor(TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 3, 0, 5, 0, 5, 0, 5, 200));
    file.AddImageBytes({std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>()}, moving);
    // Room for A1:E6 at C1, cells shifted down: columns C to E of the block move 6 rows down, A and B stay.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 6, 5), 1, 3, 1, 4,
                            TRangeCopyMode::AllIncludingDontMoveAndSizeObjects, nullptr, 0, false);
    EXPECT_EQ(CellTexts(file, 14, 7),
              "A1 block|C1 block|A2 noted|C2 noted|A3 link|C3 link|B5 =B6*2|D5 =D6*2|F5 =D6*3|B6 5|D6 5|"
              "D11 =B6*3|A12 outside|");
    EXPECT_EQ(file.GetCellMergedBounds(4, 4), TXlsCellRange::Create(4, 3, 4, 4));
    EXPECT_EQ(file.GetCellMergedBounds(6, 7), TXlsCellRange::Create(6, 6, 6, 7));
    EXPECT_EQ(file.GetCellMergedBounds(12, 4), TXlsCellRange::Create(12, 4, 12, 5));
    EXPECT_EQ(file.GetCellMergedBounds(4, 1), TXlsCellRange::Create(4, 1, 4, 2));
    const auto saved = folder.Path / "torn.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    // The fixture's pictures stay where they are when cells move (B2, D4); the copies land at D2 and F4. The
    // added one moved from E3 to E9 and its copy is at G3.
    EXPECT_EQ(SheetDrawingReadBack(saved),
              "comment A12  : Outside the block\ncomment A2  : Inside the block\n"
              "comment C2  : Inside the block\npicture 1 1\npicture 1 3\npicture 11 1\n"
              "picture 2 6\npicture 3 3\npicture 3 5\npicture 8 4\nnote 1 0  : Inside the block\n"
              "note 1 2  : Inside the block\nnote 11 0  : Outside the block\n");
    EXPECT_EQ(LinksReadBack(saved), "link 2 0 http://example.com/inside\nlink 2 2 http://example.com/inside\n");
}

namespace {

// What a range edit may change on the first sheet: its cells near the top and at the last row and column, its
// merged ranges, its tables, its objects and its comments.
std::string SheetState(TXlsFile& file) {
    std::string state = CellTexts(file, 12, 6);
    for (const auto& [row, col] : {std::pair{MaxRowCount(), 1}, std::pair{1, MaxColCount()}}) {
        std::int32_t xf = 0;
        state += ToUtf8(file.GetCellValue(row, col, xf).ToString()) + "|";
    }
    for (std::int32_t i = 1; i <= file.GetMergedCellCount(); ++i) {
        const TXlsCellRange r = file.GetMergedCell(i);
        state += " merged " + std::to_string(r.Top) + "," + std::to_string(r.Left) + ":" + std::to_string(r.Bottom) +
                 "," + std::to_string(r.Right);
    }
    for (std::int32_t i = 1; i <= file.GetTableCount(); ++i) {
        const TXlsCellRange r = file.GetTable(i)->Range;
        state += " table " + std::to_string(r.Top) + "," + std::to_string(r.Left) + ":" + std::to_string(r.Bottom) +
                 "," + std::to_string(r.Right);
    }
    TDrawing& drawing = DrawingOf(file);
    state += " pictures " + PictureRows(drawing) + "objects " + std::to_string(drawing.ObjectCount());
    state += " comment rows " + std::to_string(file.GetCommentRowCount());
    return state;
}

} // namespace

// A range edit that would put a merged range or stored cells past the last row or column fails before it changes
// anything: the same error as ever, and the sheet as it was (cells, merged ranges, tables, objects, comments).
TEST(SheetDrawing, EditsThatOverflowTheSheetFailBeforeChangingIt) {
    struct TCase {
        const char* Name;
        std::function<void(TXlsFile&)> Edit;
        TEngineError Error;
    };
    const TXlsCellRange block = TXlsCellRange::Create(1, 1, 1, 3);
    const TCase cases[] = {
        {"merged range copied past the last column",
         [&](TXlsFile& f) {
             f.InsertAndCopyRange(block, 3, MaxColCount() - 1, 1, 0, TRangeCopyMode::All, nullptr, 0, false);
         },
         TEngineError::TooManyColumns},
        {"rows inserted push the last row's cells off the sheet",
         [&](TXlsFile& f) { f.InsertAndCopyRange(block, 2, 1, 1, 2, TRangeCopyMode::All, nullptr, 0, false); },
         TEngineError::TooManyRows},
        {"cells inserted down push the last row's cells off the sheet",
         [&](TXlsFile& f) {
             f.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 3, 1, 2, 4, TRangeCopyMode::All, nullptr, 0,
                                  false);
         },
         TEngineError::TooManyRows},
        {"columns inserted push the last column's cells off the sheet",
         [&](TXlsFile& f) {
             f.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 2, 1, 3, TRangeCopyMode::All, nullptr, 0,
                                  false);
         },
         TEngineError::TooManyColumns},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Fixture("sheet_objects.xls").string()));
        file.SetCellValue(1, 1, TCellValue(u"a"), -1);
        file.SetCellValue(1, 2, TCellValue(u"b"), -1);
        file.MergeCells(1, 2, 1, 3);
        file.SetCellValue(2, 5, TCellValue(u"Name"), -1);
        file.SetCellValue(2, 6, TCellValue(u"Qty"), -1);
        file.SetCellValue(3, 5, TCellValue(u"x"), -1);
        file.SetCellValue(3, 6, TCellValue(1.0), -1);
        TTableDefinition table;
        table.Name = u"Stock";
        table.Range = TXlsCellRange::Create(2, 5, 3, 6);
        table.HasHeaderRow = true;
        file.AddTable(table);
        file.SetCellValue(MaxRowCount(), 1, TCellValue(u"last row"), -1);
        file.SetCellValue(1, MaxColCount(), TCellValue(u"last column"), -1);
        const std::string before = SheetState(file);
        try {
            c.Edit(file);
            ADD_FAILURE() << "no error";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), c.Error);
        }
        EXPECT_EQ(SheetState(file), before);
    }
}

// Cells shifted down or right push on only the cells of their own columns or rows: a value at the last row or
// column beside them stays where it is and the edit goes through (and saves); one in their way fails it before
// anything changes. Whole rows push on every stored row.
TEST(SheetDrawing, ShiftedCellsPushOnlyWhatLiesInTheirWay) {
    struct TCase {
        const char* Name;
        std::int32_t InsertMode; // 2 rows, 4 cells down, 5 cells right
        std::int32_t EdgeRow, EdgeCol;
        std::optional<TEngineError> Error; // none: the edit goes through
        const char* Cells;                 // A1:G4 afterwards
    };
    const char* const unchanged = "A1 a|B1 b|C1 c|A2 a2|";
    const TCase cases[] = {
        {"cells down beside the last row's value", 4, MaxRowCount(), 3, std::nullopt,
         "A1 a|B1 b|C1 c|A2 a|B2 b|A3 a|B3 b|A4 a2|"},
        {"cells down onto the last row's value", 4, MaxRowCount(), 2, TEngineError::TooManyRows, unchanged},
        {"cells right beside the last column's value", 5, 2, MaxColCount(), std::nullopt,
         "A1 a|B1 b|C1 a|D1 b|E1 a|F1 b|G1 c|A2 a2|"},
        {"cells right onto the last column's value", 5, 1, MaxColCount(), TEngineError::TooManyColumns, unchanged},
        {"whole rows", 2, MaxRowCount(), 3, TEngineError::TooManyRows, unchanged},
    };
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.NewFile(1, TExcelFileFormat::v2019);
        file.SetCellValue(1, 1, TCellValue(u"a"), -1);
        file.SetCellValue(1, 2, TCellValue(u"b"), -1);
        file.SetCellValue(1, 3, TCellValue(u"c"), -1);
        file.SetCellValue(2, 1, TCellValue(u"a2"), -1);
        file.SetCellValue(c.EdgeRow, c.EdgeCol, TCellValue(u"edge"), -1);
        try {
            file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 2), 1, 1, 2, c.InsertMode, TRangeCopyMode::All,
                                    nullptr, 0, false);
            EXPECT_FALSE(c.Error) << "no error";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), c.Error);
        }
        TXlsFile saved;
        const auto path = folder.Path / (std::string(c.Name) + ".xlsx");
        file.SaveFileDefault(ToUtf16(path.string()));
        saved.OpenFileDefault(ToUtf16(path.string()));
        for (TXlsFile* f : {&file, &saved}) {
            std::int32_t xf = 0;
            EXPECT_EQ(CellTexts(*f, 4, 7), c.Cells);
            EXPECT_EQ(f->GetCellValue(c.EdgeRow, c.EdgeCol, xf).ToString(), u"edge");
        }
    }
}

// Copies of a commented cell put in rooms inserted for them: each copy has the comment once, with one box beside
// it, for the engine, xlrd and LibreOffice alike; whole rows and cells shifted down.
TEST(SheetDrawing, InsertedCopiesHaveTheirCommentOnceWithOneBox) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    struct TCase {
        const char* Name;
        std::int32_t InsertMode;
        const char* Objects;
    };
    // The sheet's pictures below the inserted rows move two rows down; those right of the inserted cells stay.
    const TCase cases[] = {
        {"rows", 2,
         "comment A4  : Note on A4\ncomment A6  : Note on A4\ncomment A7  : Note on A4\ncontrol\npicture 11 1\n"
         "picture 15 3\npicture 7 1\nnote 3 0 Ann Author: Note on A4\nnote 5 0 Ann Author: Note on A4\n"
         "note 6 0 Ann Author: Note on A4\n"},
        {"cells", 4,
         "comment A4  : Note on A4\ncomment A6  : Note on A4\ncomment A7  : Note on A4\ncontrol\npicture 13 3\n"
         "picture 5 1\npicture 9 1\nnote 3 0 Ann Author: Note on A4\nnote 5 0 Ann Author: Note on A4\n"
         "note 6 0 Ann Author: Note on A4\n"},
    };
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Fixture("sheet_objects.xls").string()));
        file.InsertAndCopyRange(TXlsCellRange::Create(4, 1, 4, 1), 6, 1, 2, c.InsertMode, TRangeCopyMode::All, nullptr,
                                0, false);
        std::string comments;
        for (std::int32_t row = 1; row <= file.GetCommentRowCount(); ++row)
            for (std::int32_t i = 1; i <= file.GetCommentCountInRow(row); ++i)
                comments += std::to_string(row) + "," + std::to_string(file.GetCommentCol(row, i)) + " " +
                            ToUtf8(file.GetCommentText(row, i).Value()) + "|";
        EXPECT_EQ(comments, "4,1 Note on A4|6,1 Note on A4|7,1 Note on A4|");
        std::int32_t boxes = 0;
        TDrawing& drawing = DrawingOf(file);
        for (std::int32_t i = 0; i < drawing.ObjectCount(); ++i)
            boxes += ObjectType(drawing, i) == 25;
        EXPECT_EQ(boxes, 3);
        const auto saved = folder.Path / (std::string(c.Name) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(SheetDrawingReadBack(saved), c.Objects);
    }
}

// A rectangle inside a group inside a group of a file LibreOffice wrote answers where it lies on the sheet, as a
// rectangle LibreOffice placed at the same spot outside any group does; moved there and one row down, it stays
// in its group, the groups keep their places, and it is there again after an xls round trip.
TEST(SheetDrawing, AnObjectInsideNestedGroupsIsPlacedOnTheSheet) {
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    const std::u16string bottom = u"\\1\\2\\2"; // Outer, then Inner (position 2), then Bottom (position 2)
    // The sheet's rows and columns are all of one size: corners measured in 255ths of a row and 1024ths of a
    // column may differ by about a pixel (the groups' boxes are whole units).
    auto near = [](const TClientAnchor& a, const TClientAnchor& b) {
        auto row = [](std::int32_t r, std::int32_t dy) { return r * 255 + dy; };
        auto col = [](std::int32_t c, std::int32_t dx) { return c * 1024 + dx; };
        return std::abs(row(a.Row1, a.GetDy1()) - row(b.Row1, b.GetDy1())) <= 16 &&
               std::abs(row(a.Row2, a.GetDy2()) - row(b.Row2, b.GetDy2())) <= 16 &&
               std::abs(col(a.Col1, a.GetDx1()) - col(b.Col1, b.GetDx1())) <= 16 &&
               std::abs(col(a.Col2, a.GetDx2()) - col(b.Col2, b.GetDx2())) <= 16;
    };
    auto text = [](const TClientAnchor& a) {
        return std::to_string(a.Row1) + "/" + std::to_string(a.GetDy1()) + " " + std::to_string(a.Col1) + "/" +
               std::to_string(a.GetDx1()) + " - " + std::to_string(a.Row2) + "/" + std::to_string(a.GetDy2()) + " " +
               std::to_string(a.Col2) + "/" + std::to_string(a.GetDx2());
    };
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("lo_nested_groups.xls").string()));
    ASSERT_EQ(file.GetObjectCount(), 2);
    const TClientAnchor twin = file.GetObjectAnchor(2);
    const TClientAnchor outer = file.GetObjectAnchor(1);
    EXPECT_TRUE(near(file.GetObjectAnchor(1, bottom), twin))
        << text(file.GetObjectAnchor(1, bottom)) << " vs " << text(twin);
    // The group's own shape, at position 0, stands for the group.
    EXPECT_TRUE(near(file.GetObjectAnchor(1, u"\\1\\2\\0"), file.GetObjectAnchor(1, u"\\1\\2")));

    TClientAnchor lower = twin;
    lower.Row1 += 1;
    lower.Row2 += 1;
    file.SetObjectAnchor(1, bottom, lower);
    EXPECT_TRUE(near(file.GetObjectAnchor(1, bottom), lower)) << text(file.GetObjectAnchor(1, bottom));
    EXPECT_TRUE(TClientAnchor::Equals(file.GetObjectAnchor(1), outer));
    EXPECT_TRUE(near(file.GetObjectAnchor(2), twin));
    const auto saved = folder.Path / "moved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_TRUE(near(again.GetObjectAnchor(1, bottom), lower)) << text(again.GetObjectAnchor(1, bottom));
    EXPECT_TRUE(TClientAnchor::Equals(again.GetObjectAnchor(1), outer));
}

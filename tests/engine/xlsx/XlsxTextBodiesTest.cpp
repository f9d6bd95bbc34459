// The text bodies of xlsx text boxes written back from the model: the first paragraph follows the alignment of the
// box's text object, and a text rebuilt from the text object keeps the properties its runs were read with where
// they still apply. The boxes are xlsxwriter's, made for each test; the saved files are read back with lxml.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/TXO.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

// xlsxwriter's boxes (see MakeTextBoxes.py): "TextBox 1" left, "TextBox 2" centred and bold, "TextBox 3" right with
// left and top insets of 0, "TextBox 4" linked to A1 with the stored text "stale".
fs::path MadeTextBoxes(const fs::path& folder) {
    const fs::path path = folder / "boxes.xlsx";
    sorvelin::testing::PythonReadBack("XlsxTextBodiesTest/MakeTextBoxes.py", path);
    return path;
}

std::string TextBodies(const fs::path& book) {
    return sorvelin::testing::PythonReadBack("XlsxTextBodiesTest/TextBodies.py", book);
}

// The text object of the sheet's object at that 0-based index.
TTXO& TextObjectOf(TXlsFile& file, std::int32_t index) {
    auto* drawing = dynamic_cast<TDrawing*>(TXlsFileInside::Workbook(file).Sheets().GetItem(0).Drawing());
    TEscherContainerRecord* object = drawing ? drawing->FindObject(index, u"") : nullptr;
    TTXO* txo = object ? ObjectTextObject(*object) : nullptr;
    if (!txo) throw std::runtime_error("no text object");
    return *txo;
}

} // namespace

// The first paragraph takes the alignment the box's text object has, when that differs from the one it was read
// with; the other paragraphs and the runs stay as they were. A box saved unchanged is written as read. A box of an
// xls file, which holds no DrawingML text, writes its text aligned as its text object says.
TEST(XlsxTextBodies, TheFirstParagraphFollowsTheTextObjectsAlignment) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::string asRead = "TextBox 1 | - \"Left box\" en-US/None | - \"second line\" en-US/None\n"
                               "TextBox 2 | ctr \"Centred box\" en-US/None | ctr \"second line\" en-US/None\n"
                               "TextBox 3 | r \"Right box\" en-US/None\n";
    const std::string linked = "TextBox 4 | - \"linked text\" de-DE/en-US\n";
    struct {
        const char* Name;
        std::function<void(TXlsFile&)> Edit;
        bool ThroughXls;
        std::string Bodies;
    } cases[] = {
        {"saved unchanged", [](TXlsFile&) {}, false, asRead + linked},
        {"left box centred",
         [](TXlsFile& file) {
             TTXO& txo = TextObjectOf(file, 0);
             txo.SetLayout(2, txo.GetVAlign(), 0, true);
         },
         false,
         "TextBox 1 | ctr \"Left box\" en-US/None | - \"second line\" en-US/None\n"
         "TextBox 2 | ctr \"Centred box\" en-US/None | ctr \"second line\" en-US/None\n"
         "TextBox 3 | r \"Right box\" en-US/None\n" +
             linked},
        {"centred box and linked box right aligned",
         [](TXlsFile& file) {
             TextObjectOf(file, 1).SetLayout(3, 0, 0, true);
             TextObjectOf(file, 3).SetLayout(3, 0, 0, true);
         },
         false,
         "TextBox 1 | - \"Left box\" en-US/None | - \"second line\" en-US/None\n"
         "TextBox 2 | r \"Centred box\" en-US/None | ctr \"second line\" en-US/None\n"
         "TextBox 3 | r \"Right box\" en-US/None\n"
         "TextBox 4 | r \"linked text\" de-DE/en-US\n"},
        {"through xls", [](TXlsFile&) {}, true,
         "TextBox 1 | - \"Left box\" None/None | - \"second line\" None/None\n"
         "TextBox 2 | ctr \"Centred box\" None/None | ctr \"second line\" None/None\n"
         "TextBox 3 | r \"Right box\" None/None\n"
         "TextBox 4 | - \"linked text\" None/None\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFolder temp;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(MadeTextBoxes(temp.Path).string()));
        c.Edit(file);
        if (c.ThroughXls) {
            const fs::path xls = temp.Path / "boxes.xls";
            file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
            file.OpenFileDefault(ToUtf16(xls.string()));
        }
        const fs::path saved = temp.Path / "saved.xlsx";
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(TextBodies(saved), c.Bodies);
    }
}

// A text rebuilt from the text object (its text set through the API, or a linked cell showing another text) keeps
// each run's language and the other attributes the runs were read with, paragraph by paragraph. Before, the runs
// of a rebuilt text lost their lang and altLang.
TEST(XlsxTextBodies, RebuiltTextsKeepTheirRunsAttributes) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(MadeTextBoxes(temp.Path).string()));
    file.SetObjectText(2, u"", TRichString::Create(u"Centred again\nand more\nand a third"));
    std::int32_t xf = 0;
    file.GetCellValue(1, 1, xf);
    file.SetCellValue(1, 1, TCellValue(u"now this"), xf);
    const fs::path saved = temp.Path / "saved.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(TextBodies(saved), "TextBox 1 | - \"Left box\" en-US/None | - \"second line\" en-US/None\n"
                                 "TextBox 2 | ctr \"Centred again\" en-US/None | ctr \"and more\" en-US/None | ctr "
                                 "\"and a third\" en-US/None\n"
                                 "TextBox 3 | r \"Right box\" en-US/None\n"
                                 "TextBox 4 | - \"now this\" de-DE/en-US\n");
    // The bold box stays bold, the linked box's run stays kept from proofing.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxTextBodiesTest/RunFlags.py", saved),
              "None/None None/None 1/None 1/None 1/None None/None None/1\n");
}

// Text margins set through the API on boxes read from xlsx reach the saved xlsx, beside the body properties the
// boxes were read with (a margin the box was read with takes its new value); a box whose margins were not set
// keeps its body as read. Before, the body properties as read were written whatever the margins had become.
TEST(XlsxTextBodies, MarginsSetThroughTheApiReachTheXlsx) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(MadeTextBoxes(temp.Path).string()));
    file.SetObjectShapeOptionInt(1, u"", 0x0081, 200000);
    file.SetObjectShapeOptionInt(1, u"", 0x0084, 0);
    file.SetObjectShapeOptionInt(3, u"", 0x0082, 12700);
    const fs::path saved = temp.Path / "saved.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxTextBodiesTest/BodyInsets.py", saved), "TextBox 1 200000 - - 0\n"
                                                                                            "TextBox 2 - - - -\n"
                                                                                            "TextBox 3 0 12700 - -\n"
                                                                                            "TextBox 4 - - - -\n");
}

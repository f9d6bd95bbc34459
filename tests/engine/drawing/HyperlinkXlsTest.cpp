// Hyperlinks of every kind written into an xls file, as xlrd reads them, and
// after rows were inserted above them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

// The script's output has one line per link: first row, first column, last row, last column, kind,
// address, description, location and screen tip, separated by bars. Rows and columns count from 0
// there, while TXlsCellRange counts from 1.
std::string XlrdLinks(const std::filesystem::path& file) {
    const std::filesystem::path script =
        std::filesystem::path(SORVELIN_SOURCE_DIR) / "tests/engine/drawing/hyperlink_read_back.py";
    return sorvelin::testing::RunProgram({sorvelin::testing::kPython3, script.string(), file.string()});
}

} // namespace

TEST(HyperlinkXls, XlrdReadsEveryKindAndSeesThemMoveWithInsertedRows) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    TXlsFile file;
    file.NewFileDefault();
    // The first argument of Create is the kind: 0 comes back from xlrd as url, 1 as local file, 2
    // as unc and 3 as workbook. This link is added first but has the lowest row, so it is expected
    // last.
    file.AddHyperLink(TXlsCellRange::Create(6, 1, 6, 1),
                      THyperLink::Create(0, u"http://example.com/a", u"Web", u"", u""));
    // The one link over several cells, B2:C3, so that both corners are checked: it reads back as
    // 1|1|2|2.
    file.AddHyperLink(TXlsCellRange::Create(2, 2, 3, 3), THyperLink::Create(1, u"..\\data\\b.xls", u"File", u"", u""));
    file.AddHyperLink(TXlsCellRange::Create(3, 1, 3, 1),
                      THyperLink::Create(2, u"\\\\server\\share\\c.xls", u"Unc", u"", u""));
    file.AddHyperLink(TXlsCellRange::Create(4, 1, 4, 1), THyperLink::Create(3, u"", u"Here", u"", u"Sheet2!B3"));
    file.AddHyperLink(TXlsCellRange::Create(5, 1, 5, 1),
                      THyperLink::CreateFull(0, u"http://example.com/t", u"Tip", u"", u"", u"A screen tip"));
    const std::filesystem::path first = folder.Path / "links.xls";
    file.SaveFileDefault(ToUtf16(first.string()));
    // xlrd gives an 8-bit file path as its bytes.
    EXPECT_EQ(XlrdLinks(first), "1|1|2|2|local file|b'..\\\\data\\\\b.xls'|File|None|None\n"
                                "2|0|2|0|unc|\\\\server\\share\\c.xls|Unc|None|None\n"
                                "3|0|3|0|workbook|None|Here|Sheet2!B3|None\n"
                                "4|0|4|0|url|http://example.com/t|Tip|None|A screen tip\n"
                                "5|0|5|0|url|http://example.com/a|Web|None|None\n");

    // A second workbook object makes the move start from links read out of the file, not from
    // those just created in memory.
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(first.string()));
    ASSERT_EQ(reopened.GetHyperLinkCount(), 5);
    EXPECT_EQ(reopened.GetHyperLink(4).ToolTip, u"A screen tip");
    // Two rows above everything.
    reopened.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, 2, 2, nullptr, 0, false);
    const std::filesystem::path second = folder.Path / "moved.xls";
    reopened.SaveFileDefault(ToUtf16(second.string()));
    const std::string moved = XlrdLinks(second);
    // Row 6 is 5 when counted from 0, and the two inserted rows make it 7.
    EXPECT_NE(moved.find("7|0|7|0|url|http://example.com/a|Web"), std::string::npos) << moved;
    // Both corners move down by two, rows 1 and 2 to 3 and 4, while columns 1 and 2 stay.
    EXPECT_NE(moved.find("3|1|4|2|local file"), std::string::npos) << moved;
}

// LibreOffice's hyperlinks come back as xlrd read them from its file.
TEST(HyperlinkXls, LibreOfficeLinksSurviveOpenAndSave) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    const std::filesystem::path source = std::filesystem::path(SORVELIN_FIXTURES) / "engine/drawing/links.xls";
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    ASSERT_EQ(file.GetHyperLinkCount(), 4);
    EXPECT_EQ(file.GetHyperLink(3).Location, u"Other!B3");
    // The file moniker's "..\" count comes back before the path.
    EXPECT_EQ(file.GetHyperLink(2).Address, u"..\\data/book.xls");
    file.SaveFileDefault(ToUtf16(saved.string()));
    std::string before = XlrdLinks(source);
    // LibreOffice adds the path in UTF-16, which xlrd takes without the "..\" count; ours is the 8-bit path alone.
    const std::string theirs = "local file|data/book.xls", ours = "local file|b'..\\\\data/book.xls'";
    // The search has to succeed before the replacement, since replacing at npos would throw
    // instead of showing what xlrd read.
    const std::size_t at = before.find(theirs);
    ASSERT_NE(at, std::string::npos) << before;
    // This one address is the only difference allowed; the rest of the saved file's links must
    // match the source's character for character.
    before.replace(at, theirs.size(), ours);
    EXPECT_EQ(XlrdLinks(saved), before);
}

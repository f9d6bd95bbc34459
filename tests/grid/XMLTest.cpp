#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "grid/StringGrid.h"
#include "tests/support/GridTestSupport.h"

using namespace sorvelin::grid;
namespace fs = std::filesystem;

namespace {
using sorvelin::testing::FillCells;
using sorvelin::testing::Rows;
using sorvelin::testing::TTable;

class GridXML : public sorvelin::testing::TTempFolderTest {
protected:
    GridXML() : TTempFolderTest("sorvelin_xml_") {}
};

std::u16string Fixture(const char* name) {
    return (fs::path(SORVELIN_FIXTURES) / "xml" / name).u16string();
}

// A grid as the main window's work grid is before a read: one cell, nothing fixed.
std::unique_ptr<TStringGrid> WorkGrid() {
    auto g = std::make_unique<TStringGrid>();
    g->SetFixedCols(0);
    g->SetColCount(1);
    g->SetRowCount(1);
    return g;
}
} // namespace

TEST_F(GridXML, WritesOneElementPerRowAndCell) {
    TStringGrid g; // one fixed row, saved with the rest
    FillCells(g, {{u"a", u"b"}, {u"1", u"x&y"}});
    const std::vector<std::u16string> descr{u"a", u"b"};
    g.SaveToXML(Path("out.xml"), u"ListDescr", u"RecordDescr", &descr, false);
    EXPECT_EQ(ReadBytes("out.xml"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
                                    "<ListDescr>\r\n"
                                    "<RecordDescr>\r\n<a>a</a>\r\n<b>b</b>\r\n</RecordDescr>\r\n"
                                    "<RecordDescr>\r\n<a>1</a>\r\n<b>x&amp;y</b>\r\n</RecordDescr>\r\n"
                                    "</ListDescr>\r\n");
}

TEST_F(GridXML, FieldNamesFallBackToFieldAndTheIndex) {
    TStringGrid g;
    g.SaveFixedCells = false; // the fixed column and row stay out; fields count from the first saved column
    FillCells(g, {{u"", u"h1", u"h2", u"h3", u"h4"}, {u"k", u"1", u"2", u"3", u"4"}});
    // Too short a list, and names no reader could take: each such column is FIELD and its index.
    const std::vector<std::u16string> descr{u"first name", u"ok", u"\u0418\u043c\u044f"};
    g.SaveToXML(Path("a.xml"), u"L", u"R", &descr, false);
    EXPECT_EQ(ReadBytes("a.xml"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<L>\r\n<R>\r\n"
                                  "<FIELD0>1</FIELD0>\r\n<ok>2</ok>\r\n<FIELD2>3</FIELD2>\r\n<FIELD3>4</FIELD3>\r\n"
                                  "</R>\r\n</L>\r\n");
    g.SaveToXML(Path("b.xml"), u"L", u"R", nullptr, false);
    EXPECT_NE(ReadBytes("b.xml").find("<FIELD0>1</FIELD0>\r\n<FIELD1>2</FIELD1>"), std::string::npos);

    // A list or record description no reader could take falls back to the default names.
    g.SaveToXML(Path("c.xml"), u"a b", u"<r>", nullptr, false);
    EXPECT_EQ(ReadBytes("c.xml").rfind(
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<ListDescr>\r\n<RecordDescr>\r\n", 0),
              0u);
    EXPECT_NE(ReadBytes("c.xml").find("</RecordDescr>\r\n</ListDescr>\r\n"), std::string::npos);

    const std::pair<std::u16string, bool> names[] = {
        {u"name", true}, {u"_x-1.2", true}, {u"\u00e9t\u00e9", true}, {u"\u20acuro", true},
        {u"", false},    {u"1st", false},   {u"a b", false},          {u"x:y", false},
        {u"-a", false},  {u"a&b", false},   {u"\u65e5", false}, // no Windows-1252 byte
    };
    for (const auto& [name, valid] : names)
        EXPECT_EQ(TStringGrid::IsXMLElementName(name), valid) << std::string(name.begin(), name.end());
}

TEST_F(GridXML, EscapesTextAndWritesOtherCharactersAsReferences) {
    TStringGrid g;
    g.SetFixedRows(0);
    g.SetFixedCols(0);
    FillCells(g, {{u"<\"&'>", u"\u00e9\u20ac\u65e5\U0001F600", u"a\u0001b", u""}});
    g.SaveToXML(Path("out.xml"), u"L", u"R", nullptr, true);
    const std::string bytes = ReadBytes("out.xml");
    EXPECT_NE(bytes.find("<FIELD0>&lt;&quot;&amp;'&gt;</FIELD0>"), std::string::npos);
    // Windows-1252 holds e-acute as the same byte ISO-8859-1 has; the euro sign's byte is a control
    // character in the declared ISO-8859-1, so it goes as a reference like the characters neither
    // holds; a control character XML cannot carry is a question mark, and an empty cell two quotes.
    EXPECT_NE(bytes.find("<FIELD1>\xE9&#8364;&#26085;&#128512;</FIELD1>"), std::string::npos);
    EXPECT_NE(bytes.find("<FIELD2>a?b</FIELD2>"), std::string::npos);
    EXPECT_NE(bytes.find("<FIELD3>&quot;&quot;</FIELD3>"), std::string::npos);

    // What was written reads back as it was (the empty cell empty again).
    auto back = WorkGrid();
    back->LoadFromXML(Path("out.xml"), false, true);
    EXPECT_EQ(Rows(*back), (TTable{{u"<\"&'>", u"\u00e9\u20ac\u65e5\U0001F600", u"a?b", u""}}));

    // Without ExportEmptyCells an empty cell is left out of a record; only the first record holds
    // it, as an empty element, so that its column keeps its place for a reader placing by name.
    FillCells(g, {{u"a", u"", u"c"}, {u"", u"", u"z"}});
    g.SaveToXML(Path("out.xml"), u"L", u"R", nullptr, false);
    EXPECT_EQ(ReadBytes("out.xml"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<L>\r\n"
                                    "<R>\r\n<FIELD0>a</FIELD0>\r\n<FIELD1></FIELD1>\r\n<FIELD2>c</FIELD2>\r\n</R>\r\n"
                                    "<R>\r\n<FIELD2>z</FIELD2>\r\n</R>\r\n</L>\r\n");

    EXPECT_THROW(
        try { g.SaveToXML(FDir.u16string(), u"L", u"R", nullptr, false); } catch (const EGridError& e) {
            EXPECT_EQ(e.Message(), u"Cannot Create file " + FDir.u16string() + u": Is a directory");
            throw;
        },
        EGridError);
}

TEST_F(GridXML, ReadsBackWhatItWroteWithOrWithoutAFixedRow) {
    // Empty cells are left out of the records; each value reads back under its element's name.
    TStringGrid g;
    FillCells(g, {{u"a", u"b", u"c"}, {u"1", u"", u"x&y"}, {u"", u"z", u""}});
    const std::vector<std::u16string> descr{u"a", u"b"};
    g.SaveToXML(Path("ab.xml"), u"L", u"R", &descr, false);
    g.SaveToXML(Path("fields.xml"), u"L", u"R", nullptr, false);

    // No fixed row: the first record's values overwrite the element names in row 0.
    for (const char* file : {"ab.xml", "fields.xml"}) {
        auto plain = WorkGrid();
        plain->LoadFromXML(Path(file), false, true);
        EXPECT_EQ(Rows(*plain), Rows(g)) << file;
    }

    // One fixed row: the element names fill it and the records follow.
    for (const char* file : {"ab.xml", "fields.xml"}) {
        TStringGrid fixed;
        fixed.LoadFromXML(Path(file), false, true);
        const std::u16string h0 = file[0] == 'a' ? u"a" : u"FIELD0", h1 = file[0] == 'a' ? u"b" : u"FIELD1";
        EXPECT_EQ(Rows(fixed), (TTable{{h0, h1, u"FIELD2"}, {u"a", u"b", u"c"}, {u"1", u"", u"x&y"}, {u"", u"z", u""}}))
            << file;
    }
}

TEST_F(GridXML, BlankHeadersAndHolesKeepEveryColumnInItsPlace) {
    // A title over blank header cells; each column empty in some record, the last one in the
    // second record only.
    TStringGrid g;
    FillCells(g, {{u"Sample Excel Worksheet", u"", u"", u"", u""},
                  {u"1", u"Alpha", u"", u"x", u"Formatted 1"},
                  {u"2", u"", u"Beta", u"", u"Formatted 2"},
                  {u"3", u"Gamma", u"Delta", u"y", u""}});
    const std::vector<std::u16string> titles{u"Sample Excel Worksheet", u"", u"", u"", u""};
    g.SaveToXML(Path("blank.xml"), u"L", u"R", &titles, false);
    auto back = WorkGrid();
    back->LoadFromXML(Path("blank.xml"), false, true);
    EXPECT_EQ(Rows(*back), Rows(g));
    // Read into a grid whose fixed row takes the names, the columns come in the same order.
    TStringGrid fixed;
    fixed.LoadFromXML(Path("blank.xml"), false, true);
    TTable want = Rows(g);
    want.insert(want.begin(), {u"FIELD0", u"FIELD1", u"FIELD2", u"FIELD3", u"FIELD4"});
    EXPECT_EQ(Rows(fixed), want);
}

TEST_F(GridXML, ReadsFilesWrittenByAnotherProgram) {
    // Written by Python's ElementTree (make_fixtures.py) in four encodings; entity
    // references are decoded once, so a text written as "a &amp;amp; b" reads "a &amp; b".
    // The first record is data: the element names head the columns and every record follows.
    const TTable expected = {
        {u"id", u"name", u"note", u"extra"},
        {u"1", u"Zo\u00eb", u"caf\u00e9 & cr\u00e8me", u"<b>\"quoted\"</b>"},
        {u"2", u"\u65e5\u672c", u"\u20ac 5 \U0001F600", u""},
        {u"3", u"a &amp; b", u"tab\there", u"x"},
    };
    for (const char* file : {"records_utf8.xml", "records_latin1.xml", "records_utf16.xml", "records_ascii.xml"}) {
        auto g = WorkGrid();
        g->LoadFromXML(Fixture(file), false, true);
        EXPECT_EQ(Rows(*g), expected) << file;

        TStringGrid fixed;
        fixed.LoadFromXML(Fixture(file), false, true);
        ASSERT_EQ(fixed.RowCount(), 4) << file;
        EXPECT_EQ(Rows(fixed)[0], (std::vector<std::u16string>{u"id", u"name", u"note", u"extra"})) << file;
    }
}

TEST_F(GridXML, DecodesTheDeclaredEncodingAndRefusesBytesThatAreNotText) {
    // Written through Python's codecs (make_fixtures.py, encodings/).
    const std::pair<const char*, std::vector<std::u16string>> good[] = {
        {"windows-1250.xml", {u"\u0141\u00f3d\u017a", u"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd"}},
        {"iso-8859-15.xml", {u"\u20ac 12", u"\u0153uvre \u0160 \u0178"}},
        {"shift_jis.xml", {u"\u65e5\u672c\u8a9e", u"\uff76\uff80\uff76\uff85 \u3042"}},
    };
    for (const auto& [file, row] : good) {
        auto g = WorkGrid();
        g->LoadFromXML(Fixture((std::string("encodings/") + file).c_str()), false, true);
        EXPECT_EQ(Rows(*g), (TTable{{u"city", u"note"}, row})) << file;
    }
    // Never a replacement character: the open stops with the parse error at the bad byte's line.
    const std::pair<const char*, std::u16string> bad[] = {
        {"bad_utf8.xml", u"XMLDOM Parsing error 17 on line 2"},
        {"bad_shift_jis.xml", u"XMLDOM Parsing error 17 on line 4"},
    };
    for (const auto& [file, message] : bad) {
        auto g = WorkGrid();
        FillCells(*g, {{u"keep"}});
        try {
            g->LoadFromXML(Fixture((std::string("encodings/") + file).c_str()), false, true);
            ADD_FAILURE() << "no error for " << file;
        } catch (const EGridError& e) {
            EXPECT_EQ(e.Message(), message) << file;
        }
        EXPECT_EQ(Rows(*g), (TTable{{u"keep"}})) << file;
    }
    WriteBytes("unknown.xml", "<?xml version='1.0' encoding='x-no-such-set'?><l><r><a>1</a></r></l>");
    auto g = WorkGrid();
    EXPECT_THROW(g->LoadFromXML(Path("unknown.xml"), false, true), EGridError);
}

TEST_F(GridXML, LineBreaksInACellSurviveWritingAndReading) {
    TStringGrid g;
    FillCells(g, {{u"city", u"n"}, {u"New\r\nYork", u"a\rb\nc"}});
    g.SaveToXML(Path("lines.xml"), u"L", u"R", nullptr, false);
    // A CR travels as a reference: bare, any parser would make CR LF an LF.
    EXPECT_NE(ReadBytes("lines.xml").find("New&#13;\nYork"), std::string::npos);
    auto back = WorkGrid();
    back->LoadFromXML(Path("lines.xml"), false, true);
    EXPECT_EQ(Rows(*back), (TTable{{u"city", u"n"}, {u"New\r\nYork", u"a\rb\nc"}}));
}

TEST_F(GridXML, WalksNestedElementsAttributesFirst) {
    // order 17 holds a group of items (walked in order on its row), the second order one
    // field, the third an attribute, a field and an empty element.
    TStringGrid g;
    g.LoadFromXML(Fixture("nested.xml"), false, true);
    // Values go by name: the second order's one field is a customer too.
    EXPECT_EQ(Rows(g), (TTable{{u"no", u"customer", u"item", u"item"},
                               {u"17", u"Ann", u"pen", u"ink"},
                               {u"", u"Bob", u"", u""},
                               {u"19", u"Cy", u"", u""}}));

    // Without field descriptions the records start at row 0, fixed row or not.
    TStringGrid noNames;
    noNames.LoadFromXML(Fixture("nested.xml"), false, false);
    EXPECT_EQ(Rows(noNames),
              (TTable{{u"17", u"Ann", u"pen", u"ink"}, {u"", u"Bob", u"", u""}, {u"19", u"Cy", u"", u""}}));
}

TEST_F(GridXML, QuotedEmptyValuesAndLoadHandler) {
    WriteBytes("q.xml", "<l><r><a>\"\"</a><b>v</b></r></l>");
    auto g = WorkGrid();
    g->OnLoadCell = [](TStringGrid&, int32_t col, int32_t, std::u16string& text) {
        text += u"!" + std::u16string(1, char16_t(u'0' + col));
    };
    g->LoadFromXML(Path("q.xml"), false, true);
    EXPECT_EQ(Rows(*g), (TTable{{u"a", u"b"}, {u"!0", u"v!1"}}));

    g->OnLoadCell = nullptr;
    g->QuoteEmptyCells = false;
    g->LoadFromXML(Path("q.xml"), false, true);
    EXPECT_EQ(g->Cells(0, 1), u"\"\"");
}

TEST_F(GridXML, LevelToRowNeverWritesAboveTheGrid) {
    // A first record without attributes starts at row -1; its single field has nowhere to go.
    WriteBytes("l.xml", "<l><r><x>p</x></r></l>");
    auto g = WorkGrid();
    g->LoadFromXML(Path("l.xml"), true, false);
    EXPECT_EQ(Rows(*g), (TTable{{u""}}));
    // Groups walked in and out, levels a row each.
    g->LoadFromXML(Fixture("nested.xml"), true, false);
    EXPECT_EQ(g->Cells(0, 0), u"17");
}

TEST_F(GridXML, ErrorsLeaveTheGridAsItWas) {
    auto g = WorkGrid();
    FillCells(*g, {{u"keep", u"me"}});
    const std::pair<std::string, std::u16string> cases[] = {
        {"<a>\n<b>\n</a>", u"XMLDOM Parsing error 14 on line 3"},
        {"<a>\r\n<b x='1' x>", u"XMLDOM Parsing error 12 on line 2"},
        {"", u"XMLDOM Parsing error 16 on line 1"},
        {"<?xml version='1.0'?>\n<!-- only a comment -->\n", u"XMLDOM Parsing error 16 on line 3"},
    };
    for (const auto& [bytes, message] : cases) {
        WriteBytes("bad.xml", bytes);
        try {
            g->LoadFromXML(Path("bad.xml"), false, true);
            ADD_FAILURE() << "no error for " << bytes;
        } catch (const EGridError& e) {
            EXPECT_EQ(e.Message(), message) << bytes;
        }
    }
    try {
        g->LoadFromXML(Path("missing.xml"), false, true);
        ADD_FAILURE();
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), u"XML file not found");
    }
    EXPECT_EQ(Rows(*g), (TTable{{u"keep", u"me"}}));
}

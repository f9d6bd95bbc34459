// The Qt program's views, on the offscreen platform: the main window opens files as the user
// would (the dialog answered by the test's user interface), and the views are grabbed and
// read pixel by pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Form1.h"
#include "engine/api/TextMeasure.h"
#include "grid/StringGrid.h"
#include "gui/GridModel.h"
#include "gui/GridView.h"
#include "gui/MainWindow.h"
#include "gui/QtGraphicsFactory.h"
#include "gui/TextMeasure.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/PlatformTestSupport.h"

using namespace sorvelin;
namespace fs = std::filesystem;

namespace {

class MainWindowView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // The statistics hit sent when the window shows goes nowhere at once.
        setenv("SORVELIN_STATS_URL", "http://127.0.0.1:1", 1);
        static int argc = 1;
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
    void SetUp() override {
        // As the program starts: texts measured and workbooks sized with the window's font.
        gui::InstallTextMeasure(QApplication::font());
        engine::SetCurrentGraphicsFactory(gui::CreateQtGraphicsFactory());
    }
    void TearDown() override {
        grid::TStringGrid::SetTextMeasure(nullptr);
        engine::SetCurrentGraphicsFactory(nullptr);
    }

    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    static void ClickButton(gui::TMainWindow& window, const QString& text) {
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == text) {
                b->click();
                Settle();
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }
};

// Where the grid line at the right of a cell is painted, in the grabbed view.
int LineRightOf(const QRect& cell) {
    return cell.right() + 1;
}

TEST_F(MainWindowView, MergedRangesPaintAsOneCellAndTheHeaderRowStays) {
    const sorvelin::testing::TScratchDir scratch;
    const fs::path csv = fs::path(scratch.Path()) / "rows.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        out << "id,name\r\n";
        for (int i = 1; i <= 200; ++i)
            out << i << ",name " << i << "\r\n";
    }
    const fs::path merged = fs::path(SORVELIN_FIXTURES) / "open" / "merged.xlsx";

    sorvelin::testing::TFakeUI ui;
    app::TForm1 form;
    gui::TMainWindow window(form);
    window.show();
    Settle();
    ui.OpenAnswers.push_back({merged.u16string(), csv.u16string()});
    ClickButton(window, "Open");
    ASSERT_EQ(form.GridWorkbook.SheetCount(), 2);
    auto* view = window.findChild<gui::TGridView*>("GridWorkbookGrid");
    auto* tabs = window.findChild<QTabBar*>("GridWorkbook");
    ASSERT_TRUE(view && tabs);

    // The workbook's B2:D2 is one cell: one rectangle over three columns, and no grid line
    // painted inside it where the row below has one.
    tabs->setCurrentIndex(0);
    Settle();
    ASSERT_EQ(form.GridWorkbook.ActiveSheet(), 0);
    const QRect span = view->CellRect(1, 1);
    const QRect b3 = view->CellRect(2, 1), c3 = view->CellRect(2, 2), d3 = view->CellRect(2, 3);
    ASSERT_FALSE(span.isEmpty() || b3.isEmpty() || c3.isEmpty() || d3.isEmpty());
    EXPECT_EQ(span.left(), b3.left());
    EXPECT_EQ(span.right(), d3.right());
    const QImage shot = view->grab().toImage();
    for (const QRect& cell : {b3, c3}) {
        const int x = LineRightOf(cell);
        const int below = b3.center().y(), inside = span.center().y();
        // Below the range the line is there: it differs from the cell's background beside it.
        EXPECT_NE(shot.pixel(x, below), shot.pixel(x - 3, below)) << x;
        EXPECT_EQ(shot.pixel(x, inside), shot.pixel(x - 3, inside)) << x;
    }

    // The CSV's header row is painted at the top before and after scrolling to the last row.
    tabs->setCurrentIndex(1);
    Settle();
    ASSERT_EQ(form.GridWorkbook.ActiveSheet(), 1);
    const QRect header = view->CellRect(0, 0).united(view->CellRect(0, 1));
    ASSERT_FALSE(header.isEmpty());
    EXPECT_EQ(header.top(), 0);
    const QImage before = view->grab().toImage();
    ASSERT_FALSE(view->CellRect(1, 0).isEmpty());
    ASSERT_TRUE(view->CellRect(200, 0).isEmpty());
    view->Body()->scrollToBottom();
    Settle();
    EXPECT_TRUE(view->CellRect(1, 0).isEmpty());
    const QRect last = view->CellRect(200, 0);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_GE(last.top(), header.bottom());
    EXPECT_EQ(view->CellRect(0, 0).united(view->CellRect(0, 1)), header);
    const QImage after = view->grab().toImage();
    EXPECT_EQ(before.copy(header), after.copy(header));
    // What lies under the header did move.
    const QRect underHeader(header.left(), header.bottom() + 1, header.width(), header.height());
    EXPECT_NE(before.copy(underHeader), after.copy(underHeader));
}

// What the painter is given for each cell: its lines, the whole text on hovering, and the
// font, colours and alignment the grid holds for it.
TEST_F(MainWindowView, CellsShowTheLookTheGridHolds) {
    grid::TStringGrid g;
    g.SetColCount(3);
    g.SetRowCount(4);
    g.SetFixedRows(1);
    g.FixedFontBold = true;
    g.VAlignment = grid::TVAlignment::vtaBottom;
    g.SetCells(0, 0, u"head");
    g.SetCells(0, 1, u"one\r\ntwo\rthree");
    g.SetCells(1, 1, u"plain");
    grid::TCellProperties& p = g.CellPropertiesForWrite(1, 2);
    p.FontBold = p.FontItalic = p.FontUnderline = true;
    p.FontName = u"Courier";
    p.FontSize = 14;
    p.FontColor = 0x0000FF;  // red, as BGR
    p.BrushColor = 0xFF0000; // blue
    p.Alignment = grid::TAlignment::taCenter;
    p.HasAlignment = true;
    p.VAlignment = grid::TVAlignment::vtaCenter;
    g.SetColumnAlignment(2, grid::TAlignment::taRightJustify);
    g.SetRowColor(3, 0x00FF00);
    g.SetRowFontColor(3, platform::clWindowText);
    gui::TGridModel model(g);
    auto at = [&](int row, int col, int role) { return model.data(model.index(row, col), role); };

    EXPECT_EQ(at(1, 0, Qt::DisplayRole).toString(), "one\ntwo\nthree");
    EXPECT_EQ(at(1, 0, Qt::ToolTipRole).toString(), "one\ntwo\nthree");
    EXPECT_FALSE(at(1, 1, Qt::ToolTipRole).isValid());
    EXPECT_EQ(at(1, 0, Qt::EditRole).toString(), "one\r\ntwo\rthree");

    EXPECT_TRUE(at(0, 0, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(at(1, 1, Qt::FontRole).isValid());
    const QFont f = at(2, 1, Qt::FontRole).value<QFont>();
    EXPECT_TRUE(f.bold() && f.italic() && f.underline() && !f.strikeOut());
    EXPECT_EQ(f.family(), "Courier");
    EXPECT_EQ(f.pointSize(), 14);

    EXPECT_EQ(at(2, 1, Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_EQ(at(2, 1, Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 0, 255));
    EXPECT_EQ(at(3, 0, Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
    const uint32_t text = platform::ColorToRGB(platform::clWindowText);
    EXPECT_EQ(at(3, 0, Qt::ForegroundRole).value<QBrush>().color(),
              QColor(text & 0xFF, (text >> 8) & 0xFF, (text >> 16) & 0xFF));
    EXPECT_TRUE(at(0, 1, Qt::BackgroundRole).isValid()); // the fixed row is shaded
    EXPECT_FALSE(at(1, 1, Qt::BackgroundRole).isValid());

    const struct {
        int Row, Col;
        int Alignment;
    } alignments[] = {
        {1, 0, Qt::AlignLeft | Qt::AlignBottom},     // the grid's own
        {2, 1, Qt::AlignHCenter | Qt::AlignVCenter}, // the cell's
        {1, 2, Qt::AlignRight | Qt::AlignBottom},    // the column's
    };
    for (const auto& a : alignments)
        EXPECT_EQ(at(a.Row, a.Col, Qt::TextAlignmentRole).toInt(), a.Alignment) << a.Row << "," << a.Col;
}

} // namespace

// Open, merge, remove, export and "Save Excel" do their heavy work beside the window: the steps
// come back one by one, with the busy cursor held, the progress shown, the actions that would
// change the tabs refused meanwhile, and the messages in the order of the actions done at once.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <thread>

#include "FakeUserInterface.h"
#include "app/Form1.h"
#include "engine/model/GraphicsFactory.h"
#include "tests/app/AppTestSupport.h"

using namespace sorvelin;
using sorvelin::testing::Click;
using sorvelin::testing::Rows;
using sorvelin::testing::TTable;

namespace {

// Keeps the work handed to the background until the test lets it run, on a thread of its own
// as in the program's window.
class TDeferringUI : public sorvelin::testing::TFakeUI {
public:
    std::deque<std::pair<std::function<void()>, std::function<void()>>> Pending;
    std::vector<std::u16string> Progress;

    void RunInBackground(std::function<void()> work, std::function<void()> done) override {
        Pending.emplace_back(std::move(work), std::move(done));
    }
    void ShowProgress(std::u16string_view text) override { Progress.emplace_back(text); }
    void RunStep() {
        auto [work, done] = std::move(Pending.front());
        Pending.pop_front();
        std::thread(work).join();
        done();
    }
    void RunAll() {
        while (!Pending.empty())
            RunStep();
    }
};

class ActionsBesideTheWindow : public sorvelin::testing::TTempFolderTest {
protected:
    ActionsBesideTheWindow() : TTempFolderTest("sorvelin_beside_") {}
    std::u16string File(const char* name, const std::string& bytes) const {
        WriteBytes(name, bytes);
        return Path(name);
    }
};

} // namespace

TEST_F(ActionsBesideTheWindow, StepsComeBackInOrderAndOtherActionsWait) {
    TDeferringUI ui;
    app::TForm1 f;
    const std::vector<std::u16string> files = {File("a.csv", "h1,h2\r\nx,y\r\n"), File("broken.csv", "\xEF\xBB\xBF"),
                                               File("b.csv", "k1,k2\r\np,q\r\n")};
    ui.OpenAnswers.push_back(files);
    ASSERT_TRUE(Click(f.bbtOpen));
    // The dialog was answered and the old tabs are gone; the files come later.
    EXPECT_TRUE(f.ActionRunning());
    EXPECT_EQ(ui.BusyDepth, 1);
    EXPECT_EQ(f.GridWorkbook.SheetCount(), 0);
    EXPECT_TRUE(ui.Messages.empty());

    // Meanwhile the actions are refused: no dialog is shown, nothing changes.
    f.bbtRemove.Enabled = f.bbtMerge.Enabled = f.bbtSaveExcel.Enabled = f.bbtSave.Enabled = true;
    ui.OpenAnswers.push_back(files);
    for (app::TButton* b : {&f.bbtOpen, &f.bbtRemove, &f.bbtMerge, &f.bbtSaveExcel, &f.bbtSave})
        EXPECT_TRUE(Click(*b));
    EXPECT_EQ(ui.OpenDialogs, 1);
    EXPECT_EQ(ui.SaveDialogs, 0);
    EXPECT_EQ(ui.Pending.size(), 1u);
    ui.OpenAnswers.clear();

    ui.RunStep();
    EXPECT_EQ(f.GridWorkbook.SheetCount(), 1);
    EXPECT_TRUE(f.ActionRunning());
    ui.RunStep(); // the broken file: reported, no tab, the open goes on
    EXPECT_EQ(ui.Errors, std::vector<std::u16string>{u"broken.csv: File is empty"});
    EXPECT_TRUE(ui.Messages.empty());
    ui.RunAll();
    EXPECT_FALSE(f.ActionRunning());
    EXPECT_EQ(ui.BusyDepth, 0);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded"});
    ASSERT_EQ(f.GridWorkbook.SheetCount(), 2);
    EXPECT_EQ(f.GridWorkbook.SheetName(1), u"b.csv");
    EXPECT_EQ(Rows(f.GridWorkbookGrid()), (TTable{{u"k1", u"k2"}, {u"p", u"q"}}));
    ASSERT_FALSE(ui.Progress.empty());
    EXPECT_EQ(ui.Progress.front().substr(0, 17), u"File 1 of 3: a.cs");
    EXPECT_EQ(ui.Progress.back(), u""); // hidden at the end

    // Merge: the output grid is emptied at once and filled when the work comes back, the tabs
    // untouched meanwhile; then the last tab is the active one, as after a merge done at once.
    f.GridWorkbook.SetActiveSheet(0);
    f.StringGrid.SetCells(0, 0, u"old");
    ASSERT_TRUE(Click(f.bbtMerge));
    EXPECT_EQ(f.StringGrid.Cells(0, 0), u"");
    EXPECT_EQ(f.GridWorkbook.ActiveSheet(), 0);
    ui.RunAll();
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"h1", u"h2"}, {u"x", u"y"}, {u"p", u"q"}}));
    EXPECT_EQ(f.FColumns.size(), 2u);
    EXPECT_EQ(f.GridWorkbook.ActiveSheet(), 1);
    EXPECT_EQ(ui.MessageTexts().back(), u"Merge is done.");
    EXPECT_EQ(ui.BusyDepth, 0);

    // "Save Excel": written beside the window, the file there when the action ends.
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    const std::filesystem::path out = FDir / "out.xlsx";
    ui.SaveAnswers.push_back(out.u16string());
    ASSERT_TRUE(Click(f.bbtSaveExcel));
    EXPECT_TRUE(f.ActionRunning());
    EXPECT_FALSE(std::filesystem::exists(out));
    ui.RunAll();
    EXPECT_FALSE(f.ActionRunning());
    EXPECT_TRUE(std::filesystem::is_regular_file(out));
    EXPECT_EQ(ui.Errors.size(), 1u);
    engine::SetCurrentGraphicsFactory(nullptr);
}

// The form waits for work still running beside the window when it goes, and the steps that
// would have followed are dropped.
TEST_F(ActionsBesideTheWindow, AFormClosedMidActionWaitsForItsWork) {
    TDeferringUI ui;
    std::function<void()> done;
    {
        app::TForm1 f;
        ui.OpenAnswers.push_back({File("a.csv", "h\r\n1\r\n")});
        ASSERT_TRUE(Click(f.bbtOpen));
        ASSERT_EQ(ui.Pending.size(), 1u);
        auto [work, then] = std::move(ui.Pending.front());
        ui.Pending.clear();
        std::thread(work).join();
        done = then;
    }
    done(); // after the form is gone: does nothing
    EXPECT_TRUE(ui.Messages.empty());
}

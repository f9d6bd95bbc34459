// Open, merge, remove, export and "Save Excel" do their heavy work beside the window: the steps
// come back one by one, with the busy cursor held, the progress shown, the actions that would
// change the tabs refused meanwhile, and the messages in the order of the actions done at once.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <thread>

#include "app/Form1.h"
#include "app/frmExport.h"
#include "app/frmRemove.h"
#include "engine/api/TextMeasure.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/FormAnswers.h"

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
    std::function<platform::TModalResult(platform::TModalForm&)> Modal;
    // Called as each message box would open.
    std::function<void(std::u16string_view)> OnMessage;
    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType type, uint32_t buttons) override {
        if (OnMessage) OnMessage(text);
        return TFakeUI::MessageDlg(text, type, buttons);
    }

    std::vector<std::u16string> Opened; // files opened for viewing, each after the messages before it
    std::vector<size_t> OpenedAfter;

    void ShowProgress(std::u16string_view text) override { Progress.emplace_back(text); }
    bool ShellOpen(std::u16string_view target) override {
        Opened.emplace_back(target);
        OpenedAfter.push_back(Messages.size());
        return true;
    }
    platform::TModalResult ShowModal(platform::TModalForm& form) override {
        return form.ModalResult = Modal ? Modal(form) : platform::TModalResult::mrCancel;
    }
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

// The texts as the window shows them: a text given again in a row changes nothing.
std::vector<std::u16string> Shown(const std::vector<std::u16string>& texts) {
    std::vector<std::u16string> shown;
    for (const std::u16string& t : texts)
        if (shown.empty() || shown.back() != t) shown.push_back(t);
    return shown;
}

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

// Every long action shows its steps while it runs, the last one naming what the action did last
// (for "Save Excel", the file written after its rows), hides them when it ends, and gives its
// message, if it has one, after its work.
TEST_F(ActionsBesideTheWindow, EachActionShowsItsStepsUpToItsLast) {
    TDeferringUI ui;
    app::TForm1 f;
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    const std::u16string a = File("a.csv", "h1,h2\r\nx,y\r\n"), b = File("b.csv", "k1,k2\r\np,q\r\nr,s\r\n");
    const auto removeSecondColumn = sorvelin::testing::RemoveSecondColumn();
    const auto exportAs = [](int32_t format) { return sorvelin::testing::ExportAs(format); };
    // The RTF writer asks before it overwrites a file: that comes before the work, the rest after.
    WriteBytes("out.rtf", "old");
    const std::u16string question = u"File already exists\rOk to overwrite ?";
    const std::vector<std::u16string> both = {a, b};
    struct TCase {
        const char* Action;
        app::TButton& Button;
        std::function<void()> Answers;
        std::u16string Last;                  // the last step shown starts so
        std::vector<std::u16string> Asked;    // the messages before the work is done
        std::vector<std::u16string> Messages; // the messages the action ends with
    };
    const auto exportTo = [&](int32_t format, const char* name) {
        return [&, format, name] {
            ui.Modal = exportAs(format);
            ui.SaveAnswers.push_back(Path(name));
        };
    };
    const std::vector<TCase> cases = {
        {"open", f.bbtOpen, [&] { ui.OpenAnswers.push_back(both); }, u"File 2 of 2: b.csv", {}, {u"Files are loaded"}},
        {"remove", f.bbtRemove, [&] { ui.Modal = removeSecondColumn; }, u"Tab 2 of 2", {}, {}},
        {"merge", f.bbtMerge, [] {}, u"Tab 2 of 2", {}, {u"Merge is done."}},
        {"save excel",
         f.bbtSaveExcel,
         [&] { ui.SaveAnswers.push_back(Path("out.xlsx")); },
         u"Writing out.xlsx",
         {},
         {}},
        {"export",
         f.bbtSave,
         exportTo(app::TfrmExport::efCSV, "out.csv"),
         u"Exporting out.csv",
         {},
         {u"File is saved."}},
        {"export html",
         f.bbtSave,
         exportTo(app::TfrmExport::efHTML, "out.html"),
         u"Exporting out.html",
         {},
         {u"File is saved."}},
        {"export rtf",
         f.bbtSave,
         exportTo(app::TfrmExport::efRTF, "out.rtf"),
         u"Exporting out.rtf",
         {question},
         {question, u"File is saved."}},
    };
    f.StringGrid.HTMLSettings.AutoPreview = true;
    for (const TCase& c : cases) {
        ui.Progress.clear();
        ui.Messages.clear();
        const size_t opened = ui.Opened.size();
        c.Answers();
        ASSERT_TRUE(Click(c.Button)) << c.Action;
        EXPECT_EQ(ui.MessageTexts(), c.Asked) << c.Action << ": the messages before the work was done";
        EXPECT_EQ(ui.Opened.size(), opened) << c.Action << ": a file opened before it was written";
        ui.RunAll();
        ui.Modal = nullptr;
        EXPECT_FALSE(f.ActionRunning()) << c.Action;
        EXPECT_EQ(ui.MessageTexts(), c.Messages) << c.Action;
        const std::vector<std::u16string> shown = Shown(ui.Progress);
        ASSERT_GE(shown.size(), 2u) << c.Action;
        EXPECT_EQ(shown.back(), u"") << c.Action;
        const std::u16string& last = shown[shown.size() - 2];
        EXPECT_EQ(last.substr(0, c.Last.size()), c.Last) << c.Action;
    }
    EXPECT_TRUE(ui.Errors.empty());
    // The HTML file, written with its preview asked for, is opened once written, before its message;
    // the grid keeps asking for it.
    EXPECT_EQ(ui.Opened, std::vector<std::u16string>{Path("out.html")});
    EXPECT_EQ(ui.OpenedAfter, std::vector<size_t>{0});
    EXPECT_TRUE(f.StringGrid.HTMLSettings.AutoPreview);
    EXPECT_NE(ReadBytes("out.rtf"), "old");
    // The rows of "Save Excel" count as the sheet numbers them, the header being row 1.
    ui.Progress.clear();
    ui.SaveAnswers.push_back(Path("again.xlsx"));
    ASSERT_TRUE(Click(f.bbtSaveExcel));
    ui.RunAll();
    EXPECT_EQ(Shown(ui.Progress), (std::vector<std::u16string>{u"Row 1 of 4 written", u"Writing again.xlsx", u""}));
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"h1"}, {u"x"}, {u"p"}, {u"r"}}));
    engine::SetCurrentGraphicsFactory(nullptr);
}

// An action's closing message never opens over the about box opened while the action ran: it
// waits until the box is closed. A merge's message comes once the window shows the tabs as the
// merge left them.
TEST_F(ActionsBesideTheWindow, ClosingMessagesWaitForTheAboutBoxAndFollowTheWindow) {
    TDeferringUI ui;
    app::TForm1 f;
    std::vector<int32_t> activeShown; // the active tab each time the window was brought up to date
    f.OnStateChanged = [&] { activeShown.push_back(f.GridWorkbook.ActiveSheet()); };
    size_t messagesWhileOpen = 0;
    ui.Modal = [&](platform::TModalForm&) {
        ui.RunAll(); // the action ends while the box is up
        messagesWhileOpen = ui.Messages.size();
        return platform::TModalResult::mrOk;
    };
    ui.OpenAnswers.push_back({File("a.csv", "h\r\n1\r\n"), File("b.csv", "h\r\n2\r\n")});
    ASSERT_TRUE(Click(f.bbtOpen));
    ASSERT_TRUE(Click(f.BitBtn1));
    EXPECT_EQ(messagesWhileOpen, 0u);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded"});
    EXPECT_TRUE(f.bbtMerge.Enabled);

    ui.Messages.clear();
    f.GridWorkbook.SetActiveSheet(0);
    ASSERT_TRUE(Click(f.bbtMerge));
    ASSERT_TRUE(Click(f.BitBtn1));
    EXPECT_EQ(messagesWhileOpen, 0u);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Merge is done."});
    EXPECT_EQ(f.PageControl.ActivePage(), &f.tshOut);

    // Without the box, the window shows the last tab active before the message comes.
    ui.Messages.clear();
    f.GridWorkbook.SetActiveSheet(0);
    int32_t shownAtMessage = -1;
    ui.OnMessage = [&](std::u16string_view) { shownAtMessage = activeShown.empty() ? -1 : activeShown.back(); };
    ASSERT_TRUE(Click(f.bbtMerge));
    ui.RunAll();
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Merge is done."});
    EXPECT_EQ(shownAtMessage, 1);
}

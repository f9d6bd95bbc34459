/*
 * Runs the HTML settings dialog without a window. The fixture installs a scripted user interface
 * whose ShowModal hands the form to a lambda and then returns the form's ModalResult, so Execute
 * sees the same outcome as after real clicks. A test sets OnShow, calls Execute and then checks
 * the grid's HTMLSettings, the recorded file dialogs or the list of opened files. Two tests work
 * on Dialog.Form() directly, since ranges and file buttons need no modal run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "grid/FileStringList.h"
#include "grid/GridHTMLSettingsDialog.h"
#include "grid/StringGrid.h"
#include "platform/TextCodec.h"
#include "platform/UserInterface.h"
#include "tests/support/GridTestSupport.h"
#include "tests/support/PlatformTestSupport.h"

using namespace sorvelin;
using namespace sorvelin::grid;
using platform::TModalResult;

namespace {

namespace fs = std::filesystem;
using Form = TGridHTMLSettingsForm;

// Plays the user: ShowModal runs the script on the form; file dialogs and the shell are recorded.
struct TScriptedUI : sorvelin::testing::TQuietUI {
    // May stay empty: ShowModal then returns the ModalResult it finds, which plays a form closed
    // without any button.
    std::function<void(Form&)> OnShow;
    std::vector<platform::TFileDialogOptions> OpenDialogs;
    std::u16string ChosenFile; // empty: the open dialog is cancelled

    bool OpenFileDialog(const platform::TFileDialogOptions& o, std::vector<std::u16string>& files) override {
        // Recorded before the check for a cancel, so a cancelled dialog counts too; the file
        // button test reads such an entry as OpenDialogs[1].
        OpenDialogs.push_back(o);
        if (ChosenFile.empty()) return false;
        files = {ChosenFile};
        return true;
    }
    TModalResult ShowModal(platform::TModalForm& form) override {
        // A cast to a reference throws std::bad_cast for any other form, so a wrong form cannot
        // pass unnoticed.
        auto& f = dynamic_cast<Form&>(form);
        EXPECT_STREQ(form.FormClassName(), "TGridHTMLSettingsForm");
        if (OnShow) OnShow(f);
        return f.ModalResult;
    }
};

// Installs the scripted interface and points the temporary folder at a fresh one.
class HTMLSettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the path, so two tests of this fixture do not share a
        // folder.
        FTemp =
            sorvelin::testing::TempPath("htmldlg_", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by an earlier run must go first, because the preview test counts the entries
        // of this folder.
        fs::remove_all(FTemp);
        fs::create_directories(FTemp);
        // Set only once the folder exists. The optional lets the variable's object begin here and
        // end in TearDown, before the folder is deleted.
        FTmpDir.emplace("TMPDIR", FTemp.c_str());
        platform::SetUserInterface(&UI);
        Grid.SetColCount(2);
        Grid.SetRowCount(2);
        Grid.SetCells(0, 0, u"h");
        Grid.SetCells(1, 1, u"v");
        Dialog.Grid = &Grid;
    }
    void TearDown() override {
        // The interface is a member of the fixture, so its pointer has to be withdrawn before the
        // fixture is destroyed.
        platform::SetUserInterface(nullptr);
        FTmpDir.reset();
        fs::remove_all(FTemp);
    }
    TScriptedUI UI;
    // Declared before Dialog, which points to it: members are destroyed in reverse order, so the
    // grid outlives the dialog.
    TStringGrid Grid;
    TGridHTMLSettingsDialog Dialog;
    fs::path FTemp;
    std::optional<sorvelin::testing::TEnvVar> FTmpDir;
};

} // namespace

TEST_F(HTMLSettingsDialog, WithoutAGridExecuteRaises) {
    // A new dialog is needed here, because SetUp has already given the fixture's one a grid.
    TGridHTMLSettingsDialog d;
    try {
        d.Execute();
        FAIL() << "no error";
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), u"The dialog does not have a grid component assigned.");
    }
}

TEST_F(HTMLSettingsDialog, ControlsShowTheSettingsAndOKWritesThemBack) {
    // A reference into the grid, so the checks after Execute read what OK wrote there.
    THTMLSettings& s = Grid.HTMLSettings;
    s.Width = 60;
    s.SaveColor = false;
    s.ConvertSpecialChars = true;
    s.BorderSize = 2;
    s.ImageFolder = u"pics";
    s.HeaderFile = u"/h.htm";
    UI.OnShow = [](Form& f) {
        EXPECT_EQ(f.TableWidthSpinEdit.Value, 60);
        EXPECT_FALSE(f.TableColorsCheckBox.Checked);
        // Not set above: this and the image base name show that fields left at their defaults
        // reach the controls as well.
        EXPECT_TRUE(f.TableFontsCheckBox.Checked);
        EXPECT_TRUE(f.ConvertChar.Checked);
        EXPECT_EQ(f.BorderSizeSpinEdit.Value, 2);
        EXPECT_TRUE(f.ExportImg.Checked);
        EXPECT_EQ(f.ImgFolder.Text, u"pics");
        EXPECT_EQ(f.ImgBaseName.Text, u"img");
        EXPECT_EQ(f.HeaderEdit.Text, u"/h.htm");
        // Each value entered from here on differs from the one the control was loaded with, so a
        // field that is not written back fails its check below.
        f.TableWidthSpinEdit.SetValue(75);
        f.TableColorsCheckBox.Checked = true;
        f.TableFontsCheckBox.Checked = false;
        f.ConvertChar.Checked = false;
        f.ExportNonBreaking.Checked = true;
        f.AutoShow.Checked = true;
        f.BorderSizeSpinEdit.SetValue(4);
        f.CellSpacingSpinEdit.SetValue(5);
        f.CellPaddingSpinEdit.SetValue(6);
        f.ExportImg.Checked = false;
        f.ImgFolder.Text = u"img2";
        f.ImgBaseName.Text = u"pic";
        f.PrefixEdit.Text = u"<div>";
        f.SuffixEdit.Text = u"</div>";
        f.TableStyleEdit.Text = u"id=\"t\"";
        f.HeaderEdit.Text = u"/head.htm";
        f.FooterEdit.Text = u"/foot.htm";
        f.OKButtonClick();
    };
    EXPECT_TRUE(Dialog.Execute());
    EXPECT_EQ(s.Width, 75);
    EXPECT_TRUE(s.SaveColor);
    EXPECT_FALSE(s.SaveFonts);
    EXPECT_FALSE(s.ConvertSpecialChars);
    EXPECT_TRUE(s.NonBreakingText);
    EXPECT_TRUE(s.AutoPreview);
    EXPECT_EQ(s.BorderSize, 4);
    EXPECT_EQ(s.CellSpacing, 5);
    EXPECT_EQ(s.CellPadding, 6);
    EXPECT_FALSE(s.ExportImages);
    EXPECT_EQ(s.ImageFolder, u"img2");
    EXPECT_EQ(s.ImageBaseName, u"pic");
    EXPECT_EQ(s.PrefixTag, u"<div>");
    EXPECT_EQ(s.SuffixTag, u"</div>");
    EXPECT_EQ(s.TableStyle, u"id=\"t\"");
    EXPECT_EQ(s.HeaderFile, u"/head.htm");
    EXPECT_EQ(s.FooterFile, u"/foot.htm");
}

TEST_F(HTMLSettingsDialog, CancelKeepsTheSettingsButNotWhatAPreviewWrote) {
    UI.OnShow = [](Form& f) {
        f.BorderSizeSpinEdit.SetValue(7);
        f.CancelButtonClick();
    };
    EXPECT_FALSE(Dialog.Execute());
    // 1 is the default, so the 7 typed before the cancel was dropped.
    EXPECT_EQ(Grid.HTMLSettings.BorderSize, 1);

    UI.OnShow = [](Form& f) {
        f.BorderSizeSpinEdit.SetValue(7);
        // The preview stores the controls in the grid's settings at once. The cancel therefore
        // discards only the later 9, and 7 remains.
        f.PreviewClick();
        f.BorderSizeSpinEdit.SetValue(9);
        f.CancelButtonClick();
    };
    EXPECT_FALSE(Dialog.Execute());
    EXPECT_EQ(Grid.HTMLSettings.BorderSize, 7);
    // Closing without any button is no "OK" either.
    UI.OnShow = nullptr;
    EXPECT_FALSE(Dialog.Execute());
}

TEST_F(HTMLSettingsDialog, PreviewWritesTheSameTemporaryFileAndOpensItOnce) {
    const std::u16string preview = platform::Utf8ToUtf16((FTemp / "temp001.htm").string());
    EXPECT_EQ(Form::PreviewFileName(), preview);
    UI.OnShow = [](Form& f) {
        f.AutoShow.Checked = true; // opening it once already, whatever AutoPreview says
        f.PreviewClick();
        f.BorderSizeSpinEdit.SetValue(3);
        f.PreviewClick();
        f.OKButtonClick();
    };
    EXPECT_TRUE(Dialog.Execute());
    // One entry for each of the two previews: AutoShow does not double them, and OK adds none.
    EXPECT_EQ(UI.Opened, (std::vector<std::u16string>{preview, preview}));
    const std::string html = ReadFileBytes(preview);
    EXPECT_EQ(html.substr(0, 3), "\xEF\xBB\xBF"); // written as Unicode
    // Border 3 was entered between the two previews, so the second one replaced the first one's
    // content.
    EXPECT_NE(html.find("<table border=\"3\""), std::string::npos);
    // Both previews went to one file and left nothing else in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(FTemp), fs::directory_iterator{}), 1);
}

TEST_F(HTMLSettingsDialog, OptionsEnableTheirGroupsAndImagesStayEnabled) {
    struct Case {
        TGridHTMLOptions options;
        bool general, cells, tags, files;
    } cases[] = {
        {AllGridHTMLOptions, true, true, true, true},
        {0, false, false, false, false},
        {hoGeneral | hoFiles, true, false, false, true},
        {hoCells | hoTags, false, true, true, false},
    };
    for (const auto& c : cases) {
        // The same dialog serves all cases, so groups must be switched on again as well as off:
        // the general group goes from on to off, on and off.
        Dialog.Options = c.options;
        UI.OnShow = [&c](Form& f) {
            // GroupBox1 is expected to be enabled in every case, even with no option set.
            const std::pair<Form::TGroupBox*, bool> groups[] = {{&f.GeneralGroupBox, c.general},
                                                                {&f.CellsGroupBox, c.cells},
                                                                {&f.TagsGroupBox, c.tags},
                                                                {&f.FilesGroupBox, c.files},
                                                                {&f.GroupBox1, true}};
            for (const auto& [box, on] : groups) {
                EXPECT_EQ(box->Enabled, on) << platform::Utf16ToUtf8(box->Caption);
                // Without this an empty control list would let the loop below pass without
                // checking anything. The assertion leaves only the lambda, not the whole test.
                ASSERT_FALSE(box->Controls.empty());
                for (const Form::TControl* ctl : box->Controls)
                    EXPECT_EQ(ctl->Enabled, on);
            }
        };
        // The script clicks no button, and the result does not matter here; only the state of the
        // form while shown is checked.
        Dialog.Execute();
    }
}

TEST_F(HTMLSettingsDialog, SpinEditsOfferTheirRanges) {
    Form& f = Dialog.Form();
    const std::pair<Form::TSpinEdit*, int> spins[] = {{&f.TableWidthSpinEdit, 100},
                                                      {&f.BorderSizeSpinEdit, 10},
                                                      {&f.CellSpacingSpinEdit, 10},
                                                      {&f.CellPaddingSpinEdit, 10}};
    for (const auto& [spin, max] : spins) {
        EXPECT_EQ(spin->MinValue, 0);
        EXPECT_EQ(spin->MaxValue, max);
        // SetValue clamps instead of refusing: for the table width 101 becomes 100, and -1 becomes
        // 0.
        spin->SetValue(max + 1);
        EXPECT_EQ(spin->Value, max);
        spin->SetValue(-1);
        EXPECT_EQ(spin->Value, 0);
    }
    EXPECT_EQ(f.Caption, u"HTML Settings");
    EXPECT_EQ(f.ClientWidth, 434);
    EXPECT_EQ(f.ClientHeight, 334);
    EXPECT_TRUE(f.OKButton.Default);
    EXPECT_TRUE(f.CancelButton.Cancel);
}

TEST_F(HTMLSettingsDialog, FileButtonsStartAtTheirEditsFileAndTakeTheChoice) {
    Form& f = Dialog.Form();
    f.HeaderEdit.Text = u"/old/head.htm";
    f.FooterEdit.Text = u"/old/foot.htm";
    UI.ChosenFile = u"/new/foot.html";
    // One handler serves both buttons and picks the edit from the button it is given. The footer
    // button must start from the footer's file and leave the header edit alone.
    f.HeaderButtonClick(f.FooterButton);
    // An assertion and not an expectation, since the lines below index the first entry.
    ASSERT_EQ(UI.OpenDialogs.size(), 1u);
    EXPECT_EQ(UI.OpenDialogs[0].FileName, u"/old/foot.htm");
    EXPECT_EQ(UI.OpenDialogs[0].DefaultExt, u".htm");
    ASSERT_EQ(UI.OpenDialogs[0].Filter.size(), 2u);
    EXPECT_EQ(UI.OpenDialogs[0].Filter[0].Text, u"HTML Files (*.htm, *.html)");
    EXPECT_EQ(UI.OpenDialogs[0].Filter[1].Text, u"All Files (*.*)");
    EXPECT_EQ(f.FooterEdit.Text, u"/new/foot.html");
    EXPECT_EQ(f.HeaderEdit.Text, u"/old/head.htm");
    // A cancelled dialog changes nothing.
    UI.ChosenFile.clear();
    f.HeaderButtonClick(f.HeaderButton);
    EXPECT_EQ(UI.OpenDialogs[1].FileName, u"/old/head.htm");
    EXPECT_EQ(f.HeaderEdit.Text, u"/old/head.htm");
}

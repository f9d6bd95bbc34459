/*
 * Tests the about box against a local HTTP server in place of the web host: how version texts are
 * parsed and compared, what the box shows, what it downloads and which pages it opens. The box
 * tests except the last start with a TAboutWorld, whose variables point at the server and at
 * scratch folders and whose UI records messages, forms and opened targets. The world and the
 * version file must be ready before the form is built, since building it starts the version check.
 * The last test holds that check back and runs it by hand.
 */
#include "app/Application.h"
#include "app/Form1.h"
#include "app/frmAbout102.h"
#include "platform/BuildInfo.h"
#include "platform/Download.h"
#include "platform/TextCodec.h"
#include "tests/support/AboutTestUI.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/DownloadTestServer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace sorvelin::app;
using sorvelin::platform::TModalForm;
using sorvelin::platform::TMsgDlgType;
using sorvelin::testing::TEnvVar;
using sorvelin::testing::TLocalHttpServer;
using sorvelin::testing::TRecordingUI;
using sorvelin::testing::TScratchDir;

namespace {

std::string VersionString(const TVersionParts& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// The server, a private temporary folder and Downloads folder, and the web host pointing at the server.
struct TAboutWorld {
    // Members are built in this order: the server and the folders come before the variables that
    // name them, and are destroyed after them.
    TLocalHttpServer Server;
    TScratchDir Temp;
    TScratchDir Downloads;
    TEnvVar WebUrl{"SORVELIN_WEB_URL", (Server.BaseUrl() + "/").c_str()};
    TEnvVar TmpDir{"TMPDIR", Temp.Path().c_str()};
    TScratchDir Config;
    TEnvVar ConfigHome{"XDG_CONFIG_HOME", Config.Path().c_str()};
    TRecordingUI UI;

    TAboutWorld() {
        // The user's Downloads folder, as the desktop's user-dirs file names it.
        std::ofstream(Config.Path() + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << Downloads.Path() << "\"\n";
    }

    std::string FilesPath(const std::string& name) const { return "/files/" + sorvelin::platform::PercentEncode(name); }
    void ServeInf(const std::string& text) { Server.Serve(FilesPath(GetExeFileName() + ".INF"), {200, text}); }
};

using sorvelin::testing::ReadFile;

} // namespace

// A part that is no number counts as 0 without spoiling the others, and blanks around a part are
// ignored. Only the first three dots split the text, so "1.2.3.4.5" leaves "4.5" for the fourth
// part. Negative numbers wrap too: -1 becomes 65535.
TEST(AboutVersion, ParsesTheVersionText) {
    const std::pair<std::u16string, TVersionParts> cases[] = {
        {u"2.1.3.4", {2, 1, 3, 4}},
        {u"2.1", {2, 0, 0, 1}}, // the last text is always the fourth part
        {u"7", {0, 0, 0, 7}},
        {u"", {0, 0, 0, 0}},
        {u" 1 . 6 .2019.313 ", {1, 6, 2019, 313}},
        {u"1.x.3.4", {1, 0, 3, 4}},
        {u"1.2.3.4.5", {1, 2, 3, 0}},   // "4.5" is not a number
        {u"65537.1.1.1", {1, 1, 1, 1}}, // modulo 65536
        {u"-1.0.0.0", {65535, 0, 0, 0}},
        {u"99999999999.1.1.1", {0, 1, 1, 1}}, // too large to be a number
        {u"1.2.3.4x", {1, 2, 3, 0}},
    };
    for (const auto& [text, parts] : cases)
        EXPECT_EQ(ParseVersionText(text), parts) << sorvelin::platform::Utf16ToUtf8(text);
}

TEST(AboutVersion, NewerOnlyWhenTheFirstDifferingPartIsGreater) {
    const TVersionParts running = ParseVersionText(u"1.6.2019.312");
    const std::pair<std::u16string, bool> cases[] = {
        {u"1.6.2019.313", true},   {u"1.6.2019.312", false}, {u"1.7.0.0", true},
        {u"1.5.9999.9999", false}, {u"2.0.0.0", true},       {u"0.65535.65535.65535", false},
    };
    for (const auto& [text, newer] : cases)
        EXPECT_EQ(IsNewerVersion(ParseVersionText(text), running), newer) << sorvelin::platform::Utf16ToUtf8(text);
    EXPECT_EQ(VersionString(GetFileVersionParts()), sorvelin::platform::Utf16ToUtf8(GetFileVersionText()));
}

TEST(AboutBox, ShowsTheProgramAndBuildFacts) {
    TAboutWorld world;
    Application().Title = kDisplayTitle;
    TfrmAbout102 form;
    EXPECT_EQ(form.FormClassName(), std::string("TfrmAbout102"));
    EXPECT_EQ(form.Caption, u"About");
    EXPECT_EQ(form.lblApplicationTitle.Caption, u"Sorvelin");
    namespace b = sorvelin::platform::build;
    EXPECT_EQ(form.lblVersion.Caption, sorvelin::platform::AsciiToUtf16("Version " + std::to_string(b::kVersionMajor) +
                                                                        "." + std::to_string(b::kVersionMinor) + "." +
                                                                        std::to_string(b::kVersionPatch) + "." +
                                                                        std::to_string(b::kVersionTweak)));
    // The rest of the text is left open: it must start this way and contain the compiler version
    // of the build.
    EXPECT_TRUE(form.lblCompilerVersion.Caption.starts_with(u"Compiled with "));
    EXPECT_TRUE(form.lblCompilerVersion.Caption.find(sorvelin::platform::AsciiToUtf16(b::kCompilerVersion)) !=
                std::u16string::npos);
    EXPECT_FALSE(form.lblWindowsVersion.Caption.empty());
    EXPECT_FALSE(form.imgBug.Visible);
    EXPECT_EQ(form.imgBug.Hint, u"Version debug !!!");
}

TEST(AboutBox, AnnouncesOnlyANewerVersion) {
    const TVersionParts running = GetFileVersionParts();
    // Keeps the two changes below in range: the first part can go down by one without passing 0,
    // the last can go up by one without passing 65535.
    ASSERT_GT(running[0], 0);
    ASSERT_LT(running[3], 65535);
    TVersionParts newer = running, older = running;
    newer[3]++;
    older[0]--;
    older[1] = older[2] = older[3] = 9999;

    struct TCase {
        std::string version;
        bool announced;
    };
    for (const TCase& c : {TCase{VersionString(newer), true}, TCase{VersionString(running), false},
                           TCase{VersionString(older), false}}) {
        SCOPED_TRACE(c.version);
        // A new world for each case, so the request list checked below holds one form's requests.
        // In the literal the e after \x9F stands apart, because the hex escape would take it as a
        // further digit.
        TAboutWorld world;
        // A byte-order mark, CR LF lines, a comment and look-alike keys in other sections.
        world.ServeInf("\xEF\xBB\xBF; version file\r\n[update]\r\nnewversion=0.0.0.0\r\n"
                       "Descr = Line one\\nLine two\\NGr\xC3\xB6\xC3\x9F"
                       "e\r\n"
                       "[FILE1]\r\nNewVersion=" +
                       c.version + "\r\n[action]\r\nrunbefore=C:\\setup\\sorvelin-setup.exe\r\n");
        TfrmAbout102 form;
        EXPECT_EQ(form.FNewVersionAvalaible, c.announced);
        EXPECT_EQ(form.lblNewVersion.Visible, c.announced);
        EXPECT_EQ(form.lblNewVersion.Caption, u"New version available");
        // The file holds a backslash followed by n or N, two characters each time, and the box
        // makes a line break of either.
        EXPECT_EQ(form.memNews.Text, u"Line one\nLine two\nGr\u00f6\u00dfe");
        EXPECT_TRUE(form.menSetup.Enabled);
        EXPECT_TRUE(world.UI.Messages.empty());
        EXPECT_EQ(world.Server.Requests(), std::vector<std::string>{world.FilesPath(GetExeFileName() + ".INF")});
        EXPECT_TRUE(world.Temp.Entries().empty());
    }
}

TEST(AboutBox, WithoutAVersionFileShowsNothingAndSaysNothing) {
    struct TCase {
        const char* what;
        int status; // 0: nobody listening
        std::string body;
    };
    // The last body has its length given, 3 bytes and 8 characters, because it starts with a zero
    // byte that would end a plain C string at once.
    const TCase cases[] = {
        {"no server", 0, ""},
        {"no file", 404, ""},
        {"empty file", 200, ""},
        {"not a version file", 200, std::string("\x00\xff\xfe garbage", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TAboutWorld world;
        std::unique_ptr<TEnvVar> deadHost;
        // Set after the world, so it replaces the server's address the world has put in the
        // variable. The box must take a failed connection as quietly as an empty answer.
        if (c.status == 0)
            deadHost = std::make_unique<TEnvVar>("SORVELIN_WEB_URL", "http://127.0.0.1:1");
        else
            world.ServeInf(c.body);
        TfrmAbout102 form;
        EXPECT_FALSE(form.lblNewVersion.Visible);
        EXPECT_EQ(form.memNews.Text, u"");
        EXPECT_FALSE(form.menSetup.Enabled);
        EXPECT_TRUE(world.UI.Messages.empty());
        EXPECT_TRUE(world.Temp.Entries().empty());
    }
}

TEST(AboutBox, DownloadsTheNewVersionIntoTheDownloadsFolder) {
    TAboutWorld world;
    world.ServeInf("[file1]\nnewversion=9.0.0.0\n[action]\nrunbefore=\n");
    world.Server.Serve(world.FilesPath("setup 2.exe"), {200, "SETUP"});
    world.Server.Serve(world.FilesPath(GetExeFileName() + ".CAB"), {200, "CAB"});
    TfrmAbout102 form;
    // An empty runbefore leaves no setup program to fetch; the CAB entry does not need one.
    EXPECT_FALSE(form.menSetup.Enabled);
    EXPECT_TRUE(form.menCAB.Enabled);

    // The setup program's name comes from the remote file: only its last component is used.
    struct TCase {
        std::u16string runBefore;
        std::string saved; // empty: nothing happens
    };
    const TCase cases[] = {
        {u"", ""},
        {u"C:\\Program Files\\setup 2.exe", "setup 2.exe"},
        {u"../../setup 2.exe", "setup 2.exe"},
        {u"..", ""},
        {u"C:\\setup\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sorvelin::platform::Utf16ToUtf8(c.runBefore));
        // One form serves all the cases, so what the case before recorded and saved is cleared
        // first.
        world.UI.Messages.clear();
        world.UI.Opened.clear();
        std::filesystem::remove(world.Downloads.Path() + "/setup 2.exe");
        // Set directly instead of through another version file. Both kinds of slash end a folder
        // name, so "../../setup 2.exe" is saved as "setup 2.exe", while ".." or a trailing
        // backslash leaves no name to download.
        form.FExeSetup = c.runBefore;
        world.UI.Answers = {true};
        form.menNewVersionClick(form.menSetup);
        if (c.saved.empty()) {
            // Neither a message nor a file: the click is ignored, not reported as a failed
            // download.
            EXPECT_TRUE(world.UI.Messages.empty());
            EXPECT_TRUE(world.Downloads.Entries().empty());
            continue;
        }
        EXPECT_EQ(world.Downloads.Entries(), std::vector<std::string>{c.saved});
        EXPECT_EQ(ReadFile(world.Downloads.Path() + "/" + c.saved), "SETUP");
        ASSERT_EQ(world.UI.Messages.size(), 1u);
        EXPECT_EQ(world.UI.Messages[0].Text, u"File downloaded successfuly.\nOpen the download folder ?");
        EXPECT_EQ(world.UI.Messages[0].Type, TMsgDlgType::mtConfirmation);
        EXPECT_EQ(world.UI.Opened,
                  std::vector<std::u16string>{sorvelin::platform::Utf8ToUtf16(world.Downloads.Path() + "/")});
    }
    std::filesystem::remove(world.Downloads.Path() + "/setup 2.exe");

    // The executable alone, declining to open the folder.
    world.UI.Messages.clear();
    world.UI.Opened.clear();
    world.UI.Answers = {false};
    form.menCAB.Click();
    EXPECT_EQ(world.Downloads.Entries(), std::vector<std::string>{GetExeFileName() + ".CAB"});
    EXPECT_EQ(world.UI.Messages.size(), 1u);
    EXPECT_TRUE(world.UI.Opened.empty());

    // Any other sender does nothing.
    world.UI.Messages.clear();
    TMenuItem other;
    for (int tag : {0, 3}) {
        other.Tag = tag;
        form.menNewVersionClick(other);
    }
    EXPECT_TRUE(world.UI.Messages.empty());
}

// Neither missing.exe nor the CAB file is served, so both downloads fail. Each click must give one
// error, leave no partial file in Downloads and not offer to open the folder.
TEST(AboutBox, ReportsAFailedDownloadOfTheNewVersion) {
    TAboutWorld world;
    world.ServeInf("[action]\nrunbefore=missing.exe\n");
    TfrmAbout102 form;
    form.menSetup.Click();
    form.menCAB.Click();
    ASSERT_EQ(world.UI.Messages.size(), 2u);
    for (const auto& m : world.UI.Messages) {
        EXPECT_EQ(m.Text, u"Unable to download the new version");
        EXPECT_EQ(m.Type, TMsgDlgType::mtError);
    }
    EXPECT_TRUE(world.Downloads.Entries().empty());
    EXPECT_TRUE(world.UI.Opened.empty());
}

TEST(AboutBox, WebLinksOpenTheMakersPages) {
    TAboutWorld world;
    TfrmAbout102 form;
    const std::string base = world.Server.BaseUrl();
    // The variable holds the base with a slash at its end; the caption drops it, and the addresses
    // below have a single slash after the base.
    EXPECT_EQ(form.lblWebSite.Caption, sorvelin::platform::Utf8ToUtf16(base));
    form.lblWebSite.OnClick();
    form.imgDonate.OnClick();
    form.bbtEula.Click();
    TLabel other;
    // Tags outside the three links open nothing, which the count of 3 below confirms.
    for (int tag : {0, 4}) {
        other.Tag = tag;
        form.WebLinkClick(other);
    }
    ASSERT_EQ(world.UI.Opened.size(), 3u);
    EXPECT_EQ(world.UI.Opened[0], sorvelin::platform::Utf8ToUtf16(base + "/wiki/doku.php"));
    EXPECT_TRUE(world.UI.Opened[1].starts_with(sorvelin::platform::Utf8ToUtf16(base + "/")));
    EXPECT_EQ(world.UI.Opened[2], sorvelin::platform::Utf8ToUtf16(base + "/wiki/doku.php?id=start:utils:eula"));
}

TEST(AboutBox, ShowAboutBoxShowsTheCheckedBoxModally) {
    TAboutWorld world;
    world.ServeInf("[file1]\nnewversion=9.0.0.0\n");
    bool announced = false;
    // Acts as the user while the box is shown. The cast throws if another form comes up, and
    // announced stays false if none does.
    world.UI.OnShowModal = [&](TModalForm& f) {
        auto& about = dynamic_cast<TfrmAbout102&>(f);
        announced = about.lblNewVersion.Visible;
        about.BitBtn1.Click();
    };
    ShowAboutBox();
    EXPECT_EQ(world.UI.Forms, std::vector<std::string>{"TfrmAbout102"});
    EXPECT_TRUE(announced);
}

TEST(AboutBox, MainWindowAboutButtonOpensIt) {
    TAboutWorld world;
    TForm1 main;
    ASSERT_TRUE(main.BitBtn1.Enabled);
    main.BitBtn1.Click();
    EXPECT_EQ(world.UI.Forms, std::vector<std::string>{"TfrmAbout102"});
    // One request in all, the version check of the box: building the main window asks for nothing.
    EXPECT_EQ(world.Server.Requests().size(), 1u);
}

namespace {
// Keeps background work for the test to run later: the program's window does not wait for it.
struct TAboutDeferringUI : TRecordingUI {
    std::vector<std::pair<std::function<void()>, std::function<void()>>> Pending;
    void RunInBackground(std::function<void()> work, std::function<void()> done) override {
        Pending.emplace_back(std::move(work), std::move(done));
    }
    void RunPending() {
        // The list is emptied before anything runs, so work handed in meanwhile waits for the next
        // call and cannot disturb the loop.
        for (auto& [work, done] : std::exchange(Pending, {})) {
            if (work) work();
            if (done) done();
        }
    }
};
} // namespace

// Builds its surroundings piece by piece, because TAboutWorld brings a plain TRecordingUI and this
// test needs one that defers.
TEST(AboutBox, ShowsAtOnceAndFillsTheAnswerWhenItComes) {
    TLocalHttpServer server;
    TScratchDir temp;
    TEnvVar webUrl{"SORVELIN_WEB_URL", (server.BaseUrl() + "/").c_str()};
    TEnvVar tmpDir{"TMPDIR", temp.Path().c_str()};
    server.Serve("/files/" + sorvelin::platform::PercentEncode(GetExeFileName() + ".INF"),
                 {200, "[file1]\nnewversion=60000.0.0.0\n[update]\ndescr=news\n[action]\nrunbefore=setup.exe\n"});
    TAboutDeferringUI ui;
    {
        TfrmAbout102 form;
        int shown = 0;
        form.OnVersionChecked = [&] { ++shown; };
        // Nothing asked yet: the box is complete without the answer.
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_FALSE(form.lblNewVersion.Visible);
        EXPECT_FALSE(form.menSetup.Enabled);
        EXPECT_EQ(form.lblVersion.Caption, u"Version " + GetFileVersionText());
        ui.RunPending();
        EXPECT_TRUE(form.lblNewVersion.Visible);
        EXPECT_EQ(form.memNews.Text, u"news");
        EXPECT_TRUE(form.menSetup.Enabled);
        EXPECT_EQ(shown, 1);
    }
    // An answer that arrives after the box was closed is dropped.
    {
        auto form = std::make_unique<TfrmAbout102>();
        // The form goes while its check is still pending, so done runs without a form to fill and
        // must not touch it.
        form.reset();
        ui.RunPending();
    }
    EXPECT_TRUE(temp.Entries().empty());

    // The usage statistics too go beside the window.
    TEnvVar statsUrl{"SORVELIN_STATS_URL", server.BaseUrl().c_str()};
    // Compared as a difference, because the checks above have already asked the server.
    const size_t before = server.Requests().size();
    TForm1 main;
    main.FormShow();
    EXPECT_EQ(server.Requests().size(), before);
    ui.RunPending();
    EXPECT_EQ(server.Requests().size(), before + 1);
    EXPECT_TRUE(temp.Entries().empty());
}

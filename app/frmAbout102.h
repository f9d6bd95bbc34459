#pragma once
// The about box: title, version, version history, operating system and compiler, links to the maker's pages, and
// the check for a newer version with the download of its setup program or executable.
#include "app/Controls.h"
#include "platform/UserInterface.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sorvelin::app {

// A version as four 16-bit parts, major first.
using TVersionParts = std::array<uint16_t, 4>;

// The running program's version, "major.minor.release.build".
std::u16string GetFileVersionText();
TVersionParts GetFileVersionParts();

// Reads a version text as the version-description file gives it: up to three leading parts each end at a ".", the
// remaining text is the fourth part ("2.1" gives 2.0.0.1); a part that is not a number counts 0; modulo 65536.
TVersionParts ParseVersionText(std::u16string_view text);
// True when candidate is greater than running at the first part where they differ.
bool IsNewerVersion(const TVersionParts& candidate, const TVersionParts& running);

// The three keys the about box reads from a downloaded version-description file (INI style; a
// missing key reads as empty): [file1] newversion, [update] descr, [action] runbefore.
struct TVersionDescription {
    std::u16string NewVersion;
    std::u16string News;
    std::u16string ExeSetup;
};
TVersionDescription ReadVersionDescription(std::string_view bytes);

// The running executable's file name without its folder (UTF-8).
std::string GetExeFileName();
// The maker's web host: $SORVELIN_WEB_URL when set, else the build's value; no trailing slash.
std::string GetWebBaseUrl();
// The operating system's name and version, for the about box.
std::u16string GetOSVersionText();

class TfrmAbout102 : public platform::TModalForm, public TControlOwner {
public:
    // Creates the components with their design settings, then runs FormCreate, which checks for a newer version.
    TfrmAbout102();
    ~TfrmAbout102() override;
    const char* FormClassName() const override { return "TfrmAbout102"; }

    void FormCreate();
    void BitBtn1Click();
    // The items of pmNewVersion: the sender's tag chooses the setup program (1) or the executable (2).
    void menNewVersionClick(const TControl& Sender);
    // The web-site label (tag 1), the donation picture (2), the licence button (3).
    void WebLinkClick(const TControl& Sender);
    // Starts the check beside the window: the box shows at once, and the answer fills
    // FNewVersionAvalaible, FNews and FExeSetup and the controls that show them when it comes.
    void CheckNewVersion();
    // The version check's controls from the fields: the label, the history, the setup item.
    void ShowVersionCheck();
    // Called after the answer of the check has been shown (the window layer repaints then).
    std::function<void()> OnVersionChecked;

    std::u16string Caption;
    TLabel lblApplicationTitle{this, u"lblApplicationTitle"};
    TLabel lblVersion{this, u"lblVersion"};
    TLabel lblVersionHistory{this, u"lblVersionHistory"};
    TMemo memNews{this, u"memNews"};
    // A click pops up pmNewVersion, which the window layer shows with menSetup and menCAB.
    TLabel lblNewVersion{this, u"lblNewVersion"};
    TLabel lblWindowsVersion{this, u"lblWindowsVersion"};
    TLabel lblCompilerVersion{this, u"lblCompilerVersion"};
    TLabel lblWebSite{this, u"lblWebSite"};
    TImage imgDonate{this, u"imgDonate"};
    TButton bbtEula{this, u"bbtEula"};
    TButton BitBtn1{this, u"BitBtn1"};
    TImage imgBug{this, u"imgBug"};
    TMenuItem menSetup{this, u"menSetup"};
    TMenuItem menCAB{this, u"menCAB"};

    bool FNewVersionAvalaible = false;
    std::u16string FNews;
    std::u16string FExeSetup;

private:
    // False once the box is gone: an answer arriving later is dropped.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Creates the about box, shows it modally and frees it.
void ShowAboutBox();

} // namespace sorvelin::app

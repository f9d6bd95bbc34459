#pragma once
// The about box: title, version, version history, operating system and compiler, links to the maker's pages, and
// the check for a newer version with the download of its setup program or executable.
#include "platform/UserInterface.h"

#include <array>
#include <cstdint>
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

// The running executable's file name without its folder (UTF-8).
std::string GetExeFileName();
// The maker's web host: $SORVELIN_WEB_URL when set, else the build's value; no trailing slash.
std::string GetWebBaseUrl();
// The operating system's name and version, for the about box.
std::u16string GetOSVersionText();

class TfrmAbout102 : public platform::TModalForm {
public:
    // Plain state of the box's components, shown by the window layer.
    struct TLabel {
        std::u16string Caption;
        int Tag = 0;
        bool Visible = true;
    };
    struct TImage {
        std::u16string Hint;
        int Tag = 0;
        bool Visible = true;
    };
    struct TButton {
        std::u16string Caption;
        int Tag = 0;
    };
    struct TMenuItem {
        std::u16string Caption;
        int Tag = 0;
        bool Enabled = true;
    };
    struct TMemo {
        std::u16string Text; // lines separated by LF
        bool ReadOnly = true;
    };

    // Creating the box checks for a newer version.
    TfrmAbout102();
    const char* FormClassName() const override { return "TfrmAbout102"; }

    void FormCreate();
    void BitBtn1Click();
    // The items of pmNewVersion; the sender's tag chooses the setup program (1) or the executable (2).
    void menNewVersionClick(int senderTag);
    // The web-site label (1), the donation picture (2), the licence button (3).
    void WebLinkClick(int senderTag);
    void CheckNewVersion();

    std::u16string Caption = u"About";
    TLabel lblApplicationTitle;
    TLabel lblVersion;
    TLabel lblVersionHistory{u"Version History"};
    TMemo memNews;
    TLabel lblNewVersion{u"New version available"};
    TLabel lblWindowsVersion;
    TLabel lblCompilerVersion;
    TLabel lblWebSite{u"", 1};
    TImage imgDonate{u"", 2};
    TButton bbtEula{u"E.U.L.A.", 3};
    TButton BitBtn1{u"&Close"};
    TImage imgBug{u"Version debug !!!"};
    TMenuItem menSetup{u"Installation program", 1};
    TMenuItem menCAB{u"Executable only", 2};

    bool FNewVersionAvalaible = false;
    std::u16string FNews;
    std::u16string FExeSetup;
};

// Creates the about box, shows it modally and frees it.
void ShowAboutBox();

} // namespace sorvelin::app

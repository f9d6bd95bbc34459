/*
 * Fills and runs the About box: version, system, compiler, links and the check for a newer
 * version. The constructor wires the controls, then FormCreate shows the local facts and starts
 * the check, which fetches a small INI-style description named after the executable beside the
 * window. Its answer passes through ReadVersionDescription and ParseVersionText into FNews,
 * FExeSetup and FNewVersionAvalaible, which ShowVersionCheck puts on the controls.
 * menNewVersionClick later uses FExeSetup to name the setup file to download. The box can be gone
 * before the answer arrives, so FAlive guards the way back.
 */
#include "app/frmAbout102.h"

#include "app/Application.h"
#include "app/ShellKnownPath.h"
#include "platform/BuildInfo.h"
#include "platform/Download.h"
#include "platform/TempFiles.h"
#include "platform/TextCodec.h"
#include "platform/TextEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sys/utsname.h>
#include <unistd.h>

namespace sorvelin::app {

namespace {

using platform::AsciiToUtf16;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// These paths start with "/" because GetWebBaseUrl strips the slashes at the end of the base
// address.
constexpr std::string_view kWikiPath = "/wiki/doku.php";
constexpr std::string_view kEulaPath = "/wiki/doku.php?id=start:utils:eula";
constexpr std::string_view kDonatePath = "/donate";
// A version-description file is a few lines; anything larger is not one.
constexpr std::streamsize kMaxInfSize = 1 << 20;

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string_view AboutTrim(std::u16string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds A to Z only, whatever the locale; accented letters must match exactly.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A whole decimal integer that fits 32 bits, spaces around allowed; anything else is not a number.
bool TryParseInt(std::u16string_view s, int32_t& value) {
    s = AboutTrim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    int64_t v = 0;
    for (const char16_t c : s) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        // Checked after each digit, so a long run of digits cannot overflow v. The limit is one
        // above the 32-bit maximum to let -2147483648 through; the positive 2147483648 is turned
        // away after the sign is applied.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Text that is not a number counts as 0. Only the low 16 bits are kept, so "65537" gives 1.
uint16_t VersionPart(std::u16string_view s) {
    int32_t v = 0;
    return TryParseInt(s, v) ? static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF) : 0;
}

// The first value of key in section, names compared without case; empty when either is missing.
std::u16string ReadIniValue(std::u16string_view text, std::u16string_view section, std::u16string_view key) {
    bool inSection = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        // Either character ends a line, so CRLF yields an extra empty line, which is skipped
        // below. At the end of the text pos becomes size + 1 and the loop stops.
        size_t end = text.find_first_of(u"\r\n", pos);
        if (end == std::u16string_view::npos) end = text.size();
        const std::u16string_view line = AboutTrim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            const size_t close = line.find(u']');
            // A header without "]" closes the current section and opens none. A section that
            // appears twice is searched in both places.
            inSection = close != std::u16string_view::npos && SameText(AboutTrim(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        const size_t eq = line.find(u'=');
        if (eq != std::u16string_view::npos && SameText(AboutTrim(line.substr(0, eq)), key))
            return std::u16string(AboutTrim(line.substr(eq + 1)));
    }
    return {};
}

// The two characters backslash and n (either case) stand for a line break.
std::u16string ExpandLineBreaks(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'n' || s[i + 1] == u'N')) {
            out += u'\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The name after the last folder separator of either kind; "." and ".." name no file.
std::u16string FileNamePart(std::u16string_view path) {
    // The colon counts as a separator too, so "C:setup.exe" gives "setup.exe". The caller appends
    // the result to the download folder, so no folder part may remain in it.
    const size_t sep = path.find_last_of(u"/\\:");
    std::u16string name(sep == std::u16string_view::npos ? path : path.substr(sep + 1));
    if (name == u"." || name == u"..") name.clear();
    return name;
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // One byte more than the limit is asked for, which tells a file of exactly the limit
    // (accepted) from a larger one (treated as empty).
    std::string bytes(static_cast<size_t>(kMaxInfSize) + 1, '\0');
    in.read(bytes.data(), kMaxInfSize + 1);
    // A file shorter than the buffer puts the stream in a failed state, so the byte count is what
    // tells how much arrived.
    const auto got = in.gcount();
    if (got > kMaxInfSize) return {};
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

std::string DownloadFolderUrl() {
    return GetWebBaseUrl() + "/files/";
}

} // namespace

TVersionParts GetFileVersionParts() {
    namespace b = platform::build;
    return {static_cast<uint16_t>(b::kVersionMajor), static_cast<uint16_t>(b::kVersionMinor),
            static_cast<uint16_t>(b::kVersionPatch), static_cast<uint16_t>(b::kVersionTweak)};
}

std::u16string GetFileVersionText() {
    const auto v = GetFileVersionParts();
    // Four parts of at most 5 digits, three dots and the closing zero take 24 bytes.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    return AsciiToUtf16(buf);
}

TVersionParts ParseVersionText(std::u16string_view text) {
    TVersionParts parts{0, 0, 0, 0};
    for (size_t i = 0; i < 3; ++i) {
        const size_t dot = text.find(u'.');
        if (dot == std::u16string_view::npos) break;
        parts[i] = VersionPart(text.substr(0, dot));
        text.remove_prefix(dot + 1);
    }
    parts[3] = VersionPart(text);
    return parts;
}

bool IsNewerVersion(const TVersionParts& candidate, const TVersionParts& running) {
    for (size_t i = 0; i < candidate.size(); ++i)
        if (candidate[i] != running[i]) return candidate[i] > running[i];
    return false;
}

std::string GetExeFileName() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink writes no closing zero and cuts a long path silently, so a completely filled buffer
    // may be a cut path and the C library's short program name is used instead.
    if (n > 0 && static_cast<size_t>(n) < path.size()) {
        path.resize(static_cast<size_t>(n));
        return path.substr(path.rfind('/') + 1);
    }
    return program_invocation_short_name;
}

std::string GetWebBaseUrl() {
    const char* env = std::getenv("SORVELIN_WEB_URL");
    // A variable that is set but empty counts as unset.
    std::string url = env && *env ? env : platform::build::kWebUrl;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::u16string GetOSVersionText() {
    std::string name;
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        // The first non-empty PRETTY_NAME ends the search; the second file is read only when the
        // first gave none.
        for (std::string line; name.empty() && std::getline(in, line);) {
            if (!line.starts_with("PRETTY_NAME=")) continue;
            std::string value = line.substr(12);
            // Quotes go only as a matching pair, and backslashes are dropped so that escaped
            // characters show plainly.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            for (char c : value)
                if (c != '\\') name += c;
        }
        if (!name.empty()) break;
    }
    utsname u{};
    std::string kernel;
    if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    if (name.empty()) return Utf8ToUtf16(kernel.empty() ? "Linux" : kernel);
    return Utf8ToUtf16(kernel.empty() ? name : name + " (" + kernel + ")");
}

// The tags choose the action in the shared handlers. Links and menu entries are numbered
// separately: 1 means the wiki in WebLinkClick but the setup program in menNewVersionClick.
// FormCreate comes last, once the controls are set up.
TfrmAbout102::TfrmAbout102() {
    Caption = u"About";
    lblVersionHistory.Caption = u"Version History";
    memNews.ReadOnly = true;
    lblNewVersion.Caption = u"New version available";
    lblWebSite.Tag = 1;
    lblWebSite.OnClick = [this] { WebLinkClick(lblWebSite); };
    imgDonate.Tag = 2;
    imgDonate.OnClick = [this] { WebLinkClick(imgDonate); };
    bbtEula.Caption = u"E.U.L.A.";
    bbtEula.Tag = 3;
    bbtEula.OnClick = [this] { WebLinkClick(bbtEula); };
    BitBtn1.Caption = u"&Close";
    BitBtn1.OnClick = [this] { BitBtn1Click(); };
    imgBug.Hint = u"Version debug !!!";
    menSetup.Caption = u"Installation program";
    menSetup.Tag = 1;
    menSetup.OnClick = [this] { menNewVersionClick(menSetup); };
    menCAB.Caption = u"Executable only";
    menCAB.Tag = 2;
    menCAB.OnClick = [this] { menNewVersionClick(menCAB); };

    FormCreate();
}

void TfrmAbout102::FormCreate() {
    imgBug.Visible = false;
    lblApplicationTitle.Caption = Application().Title;
    lblVersion.Caption = u"Version " + GetFileVersionText();

    // The check clears its fields before it starts, so the call after it shows the "nothing new"
    // state until an answer comes.
    CheckNewVersion();
    ShowVersionCheck();

    lblWindowsVersion.Caption = GetOSVersionText();
    const std::string_view compiler = platform::build::kCompilerId;
    const std::string compilerName = compiler == "GNU" ? "GCC" : std::string(compiler);
    lblCompilerVersion.Caption =
        u"Compiled with " + Utf8ToUtf16(compilerName + " " + platform::build::kCompilerVersion);
    lblWebSite.Caption = Utf8ToUtf16(GetWebBaseUrl());
}

TfrmAbout102::~TfrmAbout102() {
    *FAlive = false;
}

// Runs once with the cleared fields and again when the check ends. The setup entry stays disabled
// until a description names a setup file.
void TfrmAbout102::ShowVersionCheck() {
    lblNewVersion.Visible = FNewVersionAvalaible;
    memNews.Text = FNews;
    menSetup.Enabled = !FExeSetup.empty();
}

void TfrmAbout102::BitBtn1Click() {
    // Close, as on any modal form.
    ModalResult = platform::TModalResult::mrCancel;
}

TVersionDescription ReadVersionDescription(std::string_view bytes) {
    // UTF-16 or UTF-8 by byte-order mark, else UTF-8 when valid, else Windows-1252.
    const std::u16string text = platform::DecodeWithPreamble(bytes);
    return {ReadIniValue(text, u"file1", u"newversion"), ReadIniValue(text, u"update", u"descr"),
            ReadIniValue(text, u"action", u"runbefore")};
}

void TfrmAbout102::CheckNewVersion() {
    FNewVersionAvalaible = false;
    FNews.clear();
    FExeSetup.clear();
    const std::string file = platform::GetTempFileWithExt(".tmp");
    // Without a temporary file there is no check: the fields stay cleared and OnVersionChecked is
    // not called.
    if (file.empty()) return;
    const std::string url = DownloadFolderUrl() + platform::PercentEncode(GetExeFileName() + ".INF");
    // The download runs beside the window; only its result comes back to the box.
    struct TAnswer {
        bool Downloaded = false;
        TVersionDescription Description;
    };
    // Shared by both functions below, so it outlives this call and the form. The work fills it
    // without touching the form.
    auto answer = std::make_shared<TAnswer>();
    platform::UI().RunInBackground(
        [file, url, answer] {
            if (platform::DownloadUrlToFile(url, file)) {
                answer->Description = ReadVersionDescription(ReadSmallFile(file));
                answer->Downloaded = true;
            }
            // Whatever happened, the temporary file goes.
            unlink(file.c_str());
        },
        [this, alive = FAlive, answer] {
            // Must come before any use of this, since the form may have been destroyed meanwhile.
            // The flag is a plain value without a lock, so this function has to run on the thread
            // that destroys the form.
            if (!*alive) return;
            // After a failed download the fields stay cleared, yet the controls are refreshed and
            // OnVersionChecked is still called.
            if (answer->Downloaded) {
                FNews = ExpandLineBreaks(answer->Description.News);
                FExeSetup = answer->Description.ExeSetup;
                FNewVersionAvalaible =
                    IsNewerVersion(ParseVersionText(answer->Description.NewVersion), GetFileVersionParts());
            }
            ShowVersionCheck();
            if (OnVersionChecked) OnVersionChecked();
        });
}

void TfrmAbout102::menNewVersionClick(const TControl& Sender) {
    std::string folder = Utf16ToUtf8(GetKnownFolderPath(FOLDERID_Downloads));
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::u16string name;
    if (Sender.Tag == 1)
        name = FileNamePart(FExeSetup);
    else if (Sender.Tag == 2)
        name = Utf8ToUtf16(GetExeFileName()) + u".CAB";
    else
        return;
    // Empty when no description named a setup file, or when its name ended in a separator or was
    // "." or "..".
    if (name.empty()) return;

    const std::string fileName = Utf16ToUtf8(name);
    // Without a Downloads folder the name alone would land in the root folder.
    if (folder.empty() ||
        !platform::DownloadUrlToFile(DownloadFolderUrl() + platform::PercentEncode(fileName), folder + fileName)) {
        platform::UI().MessageDlg(u"Unable to download the new version", platform::TMsgDlgType::mtError,
                                  platform::mbOK);
        return;
    }
    if (platform::UI().MessageDlg(u"File downloaded successfuly.\nOpen the download folder ?",
                                  platform::TMsgDlgType::mtConfirmation,
                                  platform::mbYes | platform::mbNo) == platform::TModalResult::mrYes)
        platform::UI().ShellOpen(Utf8ToUtf16(folder));
}

// Opens the base address plus the path of the sender's tag, for example the base followed by
// "/donate" for tag 2. Other tags do nothing.
void TfrmAbout102::WebLinkClick(const TControl& Sender) {
    std::string_view path;
    switch (Sender.Tag) {
    case 1:
        path = kWikiPath;
        break;
    case 2:
        path = kDonatePath;
        break;
    case 3:
        path = kEulaPath;
        break;
    default:
        return;
    }
    platform::UI().ShellOpen(Utf8ToUtf16(GetWebBaseUrl() + std::string(path)));
}

void ShowAboutBox() {
    // The form is destroyed when this function returns; a check still under way then finds FAlive
    // false and drops its answer.
    auto form = std::make_unique<TfrmAbout102>();
    platform::UI().ShowModal(*form);
}

} // namespace sorvelin::app

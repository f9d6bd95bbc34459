/*
 * Turns known-folder ids into the user's folders as the XDG convention stores them. A lookup finds
 * the id's key in kXdgTable, scans the user's user-dirs.dirs for it and lets ParseDirValue unquote
 * and expand the value. Trouble on the way, such as no home folder, no file or a malformed value,
 * comes back as an empty string, not as an error. The legacy entry point first asks the numeric
 * table, raises when the answer is 0, and otherwise takes the same path. Nothing is cached: each
 * lookup of an id in kXdgTable reads the file again.
 */
#include "app/ShellKnownPath.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/TextCodec.h"

namespace sorvelin::app {

namespace {

struct TCsidlEntry {
    TGUID Id;
    int32_t Csidl;
};

// Known folders with their documented numeric equivalents, searched in this order.
constexpr TCsidlEntry kCsidlTable[] = {
    {FOLDERID_AdminTools, 48},
    {FOLDERID_CDBurning, 59},
    {FOLDERID_CommonAdminTools, 47},
    {FOLDERID_CommonOEMLinks, 58},
    {FOLDERID_CommonPrograms, 23},
    {FOLDERID_CommonStartMenu, 22},
    {FOLDERID_CommonStartup, 24},
    {FOLDERID_CommonTemplates, 45},
    {FOLDERID_ComputerFolder, 17},
    {FOLDERID_ConnectionsFolder, 49},
    {FOLDERID_ControlPanelFolder, 3},
    {FOLDERID_Cookies, 33},
    {FOLDERID_Desktop, 0},
    {FOLDERID_Favorites, 6},
    {FOLDERID_Fonts, 20},
    {FOLDERID_History, 34},
    {FOLDERID_InternetCache, 32},
    {FOLDERID_InternetFolder, 1},
    {FOLDERID_LocalAppData, 28},
    {FOLDERID_LocalizedResourcesDir, 57},
    {FOLDERID_Music, 13},
    {FOLDERID_NetHood, 19},
    {FOLDERID_NetworkFolder, 18},
    {FOLDERID_Pictures, 39},
    {FOLDERID_PrintersFolder, 4},
    {FOLDERID_PrintHood, 27},
    {FOLDERID_Profile, 40},
    {FOLDERID_ProgramData, 35},
    {FOLDERID_ProgramFiles, 38},
    {FOLDERID_ProgramFilesX86, 42},
    {FOLDERID_ProgramFilesCommon, 43},
    {FOLDERID_ProgramFilesCommonX86, 44},
    {FOLDERID_Programs, 2},
    {FOLDERID_PublicDesktop, 25},
    {FOLDERID_PublicDocuments, 46},
    {FOLDERID_PublicMusic, 53},
    {FOLDERID_PublicPictures, 54},
    {FOLDERID_PublicVideos, 55},
    {FOLDERID_Recent, 8},
    {FOLDERID_RecycleBinFolder, 10},
    {FOLDERID_ResourceDir, 56},
    {FOLDERID_RoamingAppData, 26},
    {FOLDERID_SendTo, 9},
    {FOLDERID_StartMenu, 11},
    {FOLDERID_Startup, 7},
    {FOLDERID_System, 37},
    {FOLDERID_SystemX86, 41},
    {FOLDERID_Templates, 21},
    {FOLDERID_Videos, 14},
    {FOLDERID_Windows, 36},
};
// Stops the build when a row is added or lost without this count being changed with it.
static_assert(std::size(kCsidlTable) == 50);

struct TXdgEntry {
    TGUID Id;
    const char* Key;
};

// Documents, Downloads and Public stand here but not in the numeric table, so the modern lookup
// serves them while the legacy one raises.
constexpr TXdgEntry kXdgTable[] = {
    {FOLDERID_Desktop, "XDG_DESKTOP_DIR"},     {FOLDERID_Documents, "XDG_DOCUMENTS_DIR"},
    {FOLDERID_Downloads, "XDG_DOWNLOAD_DIR"},  {FOLDERID_Music, "XDG_MUSIC_DIR"},
    {FOLDERID_Pictures, "XDG_PICTURES_DIR"},   {FOLDERID_Videos, "XDG_VIDEOS_DIR"},
    {FOLDERID_Templates, "XDG_TEMPLATES_DIR"}, {FOLDERID_Public, "XDG_PUBLICSHARE_DIR"},
};

int gComCounter = 0;

std::string Env(const char* name) {
    // getenv gives null for an unset name, from which no std::string may be built. Callers
    // therefore see unset and empty as the same.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // getline cuts at "\n" alone, so a file with CRLF line ends leaves a "\r" here.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The value of one "KEY=value" line of user-dirs.dirs: quoted with backslash escapes,
// "$HOME" at the start expanded; a path that is then not absolute is not valid.
std::string ParseDirValue(std::string_view value, const std::string& home) {
    std::string out;
    if (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
        bool closed = false;
        for (size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            // An escaped character is taken as it is, so \" adds a quote without ending the value.
            // Text after the closing quote is ignored.
            if (c == '\\' && i + 1 < value.size()) {
                out += value[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                out += c;
            }
        }
        if (!closed) return {};
    } else {
        out = std::string(value);
    }
    // The slash is part of the test so that "$HOMEWORK" is not expanded. With home "/home/user",
    // "$HOME/Music" keeps "/Music" from position 5 on and becomes "/home/user/Music".
    if (out == "$HOME" || out.starts_with("$HOME/")) {
        if (home.empty()) return {};
        out = home + out.substr(5);
    }
    return !out.empty() && out.front() == '/' ? out : std::string();
}

std::string XdgUserDir(const char* key) {
    const std::string home = Env("HOME");
    std::string config = Env("XDG_CONFIG_HOME");
    // A relative $XDG_CONFIG_HOME counts as unset, as the XDG base directory rules ask, and the
    // default below the home folder is used.
    if (config.empty() || config.front() != '/') {
        if (home.empty()) return {};
        config = home + "/.config";
    }
    std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
    if (!in) return {};
    // A settings file of a few lines; a huge one is not read past this.
    constexpr size_t kMaxBytes = 1 << 20;
    std::string result, line;
    size_t read = 0;
    while (read < kMaxBytes && std::getline(in, line)) {
        read += line.size() + 1;
        const std::string_view l = Trim(line);
        if (l.empty() || l.front() == '#') continue;
        const size_t eq = l.find('=');
        // The key must match exactly, case included; spaces around it do not matter.
        if (eq == std::string_view::npos || Trim(l.substr(0, eq)) != key) continue;
        result = ParseDirValue(Trim(l.substr(eq + 1)), home); // the last assignment wins
    }
    return result;
}

} // namespace

std::u16string GUIDToString(const TGUID& id) {
    // The braced form is 38 characters, 39 with the closing zero, so it fits.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.D1, id.D2, id.D3, id.D4[0],
                  id.D4[1], id.D4[2], id.D4[3], id.D4[4], id.D4[5], id.D4[6], id.D4[7]);
    return platform::AsciiToUtf16(buf);
}

int32_t KnownFolderToCsidl(const TGUID& id) {
    for (const auto& e : kCsidlTable)
        if (e.Id == id) return e.Csidl;
    return 0;
}

std::u16string GetKnownFolderPath(const TGUID& id) {
    return GetKnownFolderPathModern(id);
}

std::u16string GetKnownFolderPathModern(const TGUID& id) {
    for (const auto& e : kXdgTable) {
        if (!(e.Id == id)) continue;
        std::string path = XdgUserDir(e.Key);
        // Reached when the file, the entry or a valid value is lacking. The other folders have no
        // such fallback and stay empty.
        if (path.empty() && id == FOLDERID_Downloads) {
            const std::string home = Env("HOME");
            if (!home.empty()) path = home + "/Downloads";
        }
        return platform::Utf8ToUtf16(path);
    }
    return {};
}

std::u16string GetKnownFolderPathLegacy(const TGUID& id) {
    // The numeric code only decides whether to raise; the path never depends on it. Music (13)
    // passes and gets its XDG folder, Documents raises.
    if (KnownFolderToCsidl(id) == 0)
        throw EConvertError("Cannot convert to CSIDL - " + platform::Utf16ToUtf8(GUIDToString(id)));
    return GetKnownFolderPathModern(id);
}

void ShellKnownPathInitialize() {
    --gComCounter;
}

void ShellKnownPathFinalize() {
    ++gComCounter;
}

} // namespace sorvelin::app

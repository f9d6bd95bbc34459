/*
 * Looks up user folders by id in two ways: through the desktop's settings file, and through a
 * table of older numeric codes that refuses ids it has no usable code for. The first test steers
 * the lookup with environment variables and a scratch folder, and its order matters, since the
 * fallback is checked before the settings file exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ShellKnownPath.h"
#include "tests/support/PlatformTestSupport.h"

using namespace sorvelin::app;

using sorvelin::testing::TEnvVar;

TEST(ShellKnownPath, UserFoldersComeFromTheXdgSettings) {
    const sorvelin::testing::TScratchDir scratch;
    const std::filesystem::path dir = scratch.Path();
    TEnvVar home("HOME", "/home/tester");
    TEnvVar config("XDG_CONFIG_HOME", dir.c_str());

    // Without the settings file Downloads falls back to the usual folder; others are unknown.
    EXPECT_EQ(GetKnownFolderPath(FOLDERID_Downloads), u"/home/tester/Downloads");
    EXPECT_EQ(GetKnownFolderPath(FOLDERID_Music), u"");

    // The temporary stream closes at the end of this statement, so the file is complete before the
    // lookups below. Its lines cover $HOME expansion, leading blanks, escaped quotes, a relative
    // path and a repeated key, where the last value wins. The c is spelled \x63 because a plain c
    // would be read as part of the hex escape before it.
    std::ofstream(dir / "user-dirs.dirs") << "# written by the desktop\n"
                                             "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                             "XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9\x63hargements\"\n"
                                             "  XDG_MUSIC_DIR=\"/srv/my \\\"music\\\"\"\n"
                                             "XDG_PICTURES_DIR=\"relative/pics\"\n"
                                             "XDG_VIDEOS_DIR=\"$HOME/old\"\n"
                                             "XDG_VIDEOS_DIR=\"$HOME/new\"\n"
                                             "XDG_PUBLICSHARE_DIR=\"$HOME\"\n";
    const std::pair<TGUID, std::u16string> cases[] = {
        {FOLDERID_Desktop, u"/home/tester/Bureau"},
        {FOLDERID_Downloads, u"/home/tester/T\u00e9l\u00e9chargements"},
        {FOLDERID_Music, u"/srv/my \"music\""},
        {FOLDERID_Pictures, u""}, // not absolute: ignored
        {FOLDERID_Videos, u"/home/tester/new"},
        {FOLDERID_Public, u"/home/tester"},
        {FOLDERID_Documents, u""},
        {FOLDERID_Windows, u""},
    };
    for (const auto& [id, path] : cases) {
        const auto guid = GUIDToString(id);
        EXPECT_EQ(GetKnownFolderPath(id), path) << std::string(guid.begin(), guid.end());
    }

    // A relative XDG_CONFIG_HOME is not used: ~/.config is read instead.
    TEnvVar relative("XDG_CONFIG_HOME", "relative");
    // The scratch file still gives Desktop as Bureau, so an empty answer shows that it is no
    // longer read.
    EXPECT_EQ(GetKnownFolderPath(FOLDERID_Desktop), u"");
}

TEST(ShellKnownPath, LegacyLookupGoesThroughTheTable) {
    EXPECT_EQ(KnownFolderToCsidl(FOLDERID_Windows), 36);
    EXPECT_EQ(KnownFolderToCsidl(FOLDERID_Fonts), 20);
    EXPECT_EQ(KnownFolderToCsidl(FOLDERID_AdminTools), 48);
    EXPECT_EQ(KnownFolderToCsidl(FOLDERID_Downloads), 0);

    const std::pair<TGUID, std::string> refused[] = {
        {FOLDERID_Downloads, "Cannot convert to CSIDL - {374DE290-123F-4565-9164-39C4925E467B}"},
        // Desktop's code is 0, which also means "not in the table".
        {FOLDERID_Desktop, "Cannot convert to CSIDL - {B4BFCC3A-DB2C-424C-B029-7FE99A87C641}"},
        {FOLDERID_Documents, "Cannot convert to CSIDL - {FDD39AD0-238F-46AF-ADB4-6C85480369C7}"},
    };
    for (const auto& [id, message] : refused) {
        try {
            GetKnownFolderPathLegacy(id);
            // Reached only when the call returns instead of throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << message;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // Only the absence of an exception is checked here, not the folder returned.
    EXPECT_NO_THROW(GetKnownFolderPathLegacy(FOLDERID_Music));
}

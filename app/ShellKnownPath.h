#pragma once
// Known-folder identifiers and their paths. On this platform the user's folders
// are the XDG user directories; the table from identifiers to the older numeric
// folder codes is kept for the lookup that goes through it.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sorvelin::app {

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    constexpr bool operator==(const TGUID&) const = default;
};

namespace detail {
constexpr uint32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    throw std::invalid_argument("not a hexadecimal digit");
}
constexpr uint32_t Hex(const char* s, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i)
        v = v * 16 + HexDigit(s[i]);
    return v;
}
} // namespace detail

// From the unbraced text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
constexpr TGUID MakeGUID(const char (&s)[37]) {
    TGUID g;
    g.D1 = detail::Hex(s, 8);
    g.D2 = static_cast<uint16_t>(detail::Hex(s + 9, 4));
    g.D3 = static_cast<uint16_t>(detail::Hex(s + 14, 4));
    g.D4[0] = static_cast<uint8_t>(detail::Hex(s + 19, 2));
    g.D4[1] = static_cast<uint8_t>(detail::Hex(s + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.D4[2 + i] = static_cast<uint8_t>(detail::Hex(s + 24 + 2 * i, 2));
    return g;
}

// The braced upper-case text form "{374DE290-123F-4565-9164-39C4925E467B}".
std::u16string GUIDToString(const TGUID& id);

inline constexpr TGUID FOLDERID_AdminTools = MakeGUID("724EF170-A42D-4FEF-9F26-B60E846FBA4F");
inline constexpr TGUID FOLDERID_CDBurning = MakeGUID("9E52AB10-F80D-49DF-ACB8-4330F5687855");
inline constexpr TGUID FOLDERID_CommonAdminTools = MakeGUID("D0384E7D-BAC3-4797-8F14-CBA229B392B5");
inline constexpr TGUID FOLDERID_CommonOEMLinks = MakeGUID("C1BAE2D0-10DF-4334-BEDD-7AA20B227A9D");
inline constexpr TGUID FOLDERID_CommonPrograms = MakeGUID("0139D44E-6AFE-49F2-8690-3DAFCAE6FFB8");
inline constexpr TGUID FOLDERID_CommonStartMenu = MakeGUID("A4115719-D62E-491D-AA7C-E74B8BE3B067");
inline constexpr TGUID FOLDERID_CommonStartup = MakeGUID("82A5EA35-D9CD-47C5-9629-E15D2F714E6E");
inline constexpr TGUID FOLDERID_CommonTemplates = MakeGUID("B94237E7-57AC-4347-9151-B08C6C32D1F7");
inline constexpr TGUID FOLDERID_ComputerFolder = MakeGUID("0AC0837C-BBF8-452A-850D-79D08E667CA7");
inline constexpr TGUID FOLDERID_ConnectionsFolder = MakeGUID("6F0CD92B-2E97-45D1-88FF-B0D186B8DEDD");
inline constexpr TGUID FOLDERID_ControlPanelFolder = MakeGUID("82A74AEB-AEB4-465C-A014-D097EE346D63");
inline constexpr TGUID FOLDERID_Cookies = MakeGUID("2B0F765D-C0E9-4171-908E-08A611B84FF6");
inline constexpr TGUID FOLDERID_Desktop = MakeGUID("B4BFCC3A-DB2C-424C-B029-7FE99A87C641");
inline constexpr TGUID FOLDERID_Favorites = MakeGUID("1777F761-68AD-4D8A-87BD-30B759FA33DD");
inline constexpr TGUID FOLDERID_Fonts = MakeGUID("FD228CB7-AE11-4AE3-864C-16F3910AB8FE");
inline constexpr TGUID FOLDERID_History = MakeGUID("D9DC8A3B-B784-432E-A781-5A1130A75963");
inline constexpr TGUID FOLDERID_InternetCache = MakeGUID("352481E8-33BE-4251-BA85-6007CAEDCF9D");
inline constexpr TGUID FOLDERID_InternetFolder = MakeGUID("4D9F7874-4E0C-4904-967B-40B0D20C3E4B");
inline constexpr TGUID FOLDERID_LocalAppData = MakeGUID("F1B32785-6FBA-4FCF-9D55-7B8E7F157091");
inline constexpr TGUID FOLDERID_LocalizedResourcesDir = MakeGUID("2A00375E-224C-49DE-B8D1-440DF7EF3DDC");
inline constexpr TGUID FOLDERID_Music = MakeGUID("4BD8D571-6D19-48D3-BE97-422220080E43");
inline constexpr TGUID FOLDERID_NetHood = MakeGUID("C5ABBF53-E17F-4121-8900-86626FC2C973");
inline constexpr TGUID FOLDERID_NetworkFolder = MakeGUID("D20BEEC4-5CA8-4905-AE3B-BF251EA09B53");
inline constexpr TGUID FOLDERID_Pictures = MakeGUID("33E28130-4E1E-4676-835A-98395C3BC3BB");
inline constexpr TGUID FOLDERID_PrintersFolder = MakeGUID("76FC4E2D-D6AD-4519-A663-37BD56068185");
inline constexpr TGUID FOLDERID_PrintHood = MakeGUID("9274BD8D-CFD1-41C3-B35E-B13F55A758F4");
inline constexpr TGUID FOLDERID_Profile = MakeGUID("5E6C858F-0E22-4760-9AFE-EA3317B67173");
inline constexpr TGUID FOLDERID_ProgramData = MakeGUID("62AB5D82-FDC1-4DC3-A9DD-070D1D495D97");
inline constexpr TGUID FOLDERID_ProgramFiles = MakeGUID("905E63B6-C1BF-494E-B29C-65B732D3D21A");
inline constexpr TGUID FOLDERID_ProgramFilesX86 = MakeGUID("7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E");
inline constexpr TGUID FOLDERID_ProgramFilesCommon = MakeGUID("F7F1ED05-9F6D-47A2-AAAE-29D317C6F066");
inline constexpr TGUID FOLDERID_ProgramFilesCommonX86 = MakeGUID("DE974D24-D9C6-4D3E-BF91-F4455120B917");
inline constexpr TGUID FOLDERID_Programs = MakeGUID("A77F5D77-2E2B-44C3-A6A2-ABA601054A51");
inline constexpr TGUID FOLDERID_PublicDesktop = MakeGUID("C4AA340D-F20F-4863-AFEF-F87EF2E6BA25");
inline constexpr TGUID FOLDERID_PublicDocuments = MakeGUID("ED4824AF-DCE4-45A8-81E2-FC7965083634");
inline constexpr TGUID FOLDERID_PublicMusic = MakeGUID("3214FAB5-9757-4298-BB61-92A9DEAA44FF");
inline constexpr TGUID FOLDERID_PublicPictures = MakeGUID("B6EBFB86-6907-413C-9AF7-4FC2ABF07CC5");
inline constexpr TGUID FOLDERID_PublicVideos = MakeGUID("2400183A-6185-49FB-A2D8-4A392A602BA3");
inline constexpr TGUID FOLDERID_Recent = MakeGUID("AE50C081-EBD2-438A-8655-8A092E34987A");
inline constexpr TGUID FOLDERID_RecycleBinFolder = MakeGUID("B7534046-3ECB-4C18-BE4E-64CD4CB7D6AC");
inline constexpr TGUID FOLDERID_ResourceDir = MakeGUID("8AD10C31-2ADB-4296-A8F7-E4701232C972");
inline constexpr TGUID FOLDERID_RoamingAppData = MakeGUID("3EB685DB-65F9-4CF6-A03A-E3EF65729F3D");
inline constexpr TGUID FOLDERID_SendTo = MakeGUID("8983036C-27C0-404B-8F08-102D10DCFD74");
inline constexpr TGUID FOLDERID_StartMenu = MakeGUID("625B53C3-AB48-4EC1-BA1F-A1EF4146FC19");
inline constexpr TGUID FOLDERID_Startup = MakeGUID("B97D20BB-F46A-4C97-BA10-5E3608430854");
inline constexpr TGUID FOLDERID_System = MakeGUID("1AC14E77-02E7-4E5D-B744-2EB1AE5198B7");
inline constexpr TGUID FOLDERID_SystemX86 = MakeGUID("D65231B0-B2F1-4857-A4CE-A8E7C6EA7D27");
inline constexpr TGUID FOLDERID_Templates = MakeGUID("A63293E8-664E-48DB-A079-DF759E0509F7");
inline constexpr TGUID FOLDERID_Videos = MakeGUID("18989B1D-99B5-455B-841C-AB7C74E4DDFC");
inline constexpr TGUID FOLDERID_Windows = MakeGUID("F38BF404-1D43-42F2-9305-67DE0B28FC23");
// Not in the table: found the modern way only.
inline constexpr TGUID FOLDERID_Documents = MakeGUID("FDD39AD0-238F-46AF-ADB4-6C85480369C7");
inline constexpr TGUID FOLDERID_Downloads = MakeGUID("374DE290-123F-4565-9164-39C4925E467B");
inline constexpr TGUID FOLDERID_Public = MakeGUID("DFDF76A2-C82A-4D63-906A-5644AC457385");

// Raised when a folder id has no numeric folder code.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The numeric folder code of an id, searched in table order; 0 when the id is not in the table.
int32_t KnownFolderToCsidl(const TGUID& id);

// The folder's path, empty when the folder is not known.
std::u16string GetKnownFolderPath(const TGUID& id);
// The user's folder from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config): Desktop,
// Documents, Downloads, Music, Pictures, Videos, Templates and Public; Downloads falls
// back to ~/Downloads; every other id gives an empty path.
std::u16string GetKnownFolderPathModern(const TGUID& id);
// Through the numeric folder code: raises "Cannot convert to CSIDL - {GUID}" for an id
// that has none, else the same folder as the modern lookup.
std::u16string GetKnownFolderPathLegacy(const TGUID& id);

// Start and end of the unit. The platform needs no COM; the counter keeps the pairing.
void ShellKnownPathInitialize();
void ShellKnownPathFinalize();

} // namespace sorvelin::app

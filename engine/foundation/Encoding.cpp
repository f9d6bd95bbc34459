/*
 * Converts text to and from bytes in three encodings and finds the names of code pages. Callers
 * reach the encodings through shared constant objects and the TEncoding interface; the conversions
 * themselves are left to the UTF-16 helpers. Names come from one sorted table by binary search,
 * and the MIME lookup answers a few code pages itself before it falls back to that table.
 */
#include "engine/foundation/Encoding.h"

#include "engine/foundation/Utf16.h"

#include <algorithm>
#include <iterator>

namespace sorvelin::engine {

namespace {

// Local to these sources, so Default() is the way to get one. Text outside Windows-1252 cannot be
// represented in its bytes, so not every string survives a round trip.
class TAnsiEncoding : public TEncoding {
public:
    std::int32_t CodePage() const override { return 1252; }
    std::vector<std::uint8_t> GetPreamble() const override { return {}; }
    std::vector<std::uint8_t> GetBytes(std::u16string_view text) const override {
        const std::string s = Utf16ToAnsi(text);
        // Each char becomes its unsigned byte value, whatever the sign of char: é is the single
        // byte E9 here, against C3 A9 in UTF-8.
        return std::vector<std::uint8_t>(s.begin(), s.end());
    }
    std::u16string GetString(std::span<const std::uint8_t> bytes) const override {
        return AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

// Name points to a string literal, so entries own nothing and the table can be constexpr.
struct WebName {
    std::int32_t CodePage;
    const char16_t* Name;
};

// Ordered by code page.
constexpr WebName kWebNames[] = {
    {37, u"IBM037"},
    {437, u"IBM437"},
    {500, u"IBM500"},
    {708, u"ASMO-708"},
    {720, u"DOS-720"},
    {737, u"ibm737"},
    {775, u"ibm775"},
    {850, u"ibm850"},
    {852, u"ibm852"},
    {855, u"IBM855"},
    {857, u"ibm857"},
    {858, u"IBM00858"},
    {860, u"IBM860"},
    {861, u"ibm861"},
    {862, u"DOS-862"},
    {863, u"IBM863"},
    {864, u"IBM864"},
    {865, u"IBM865"},
    {866, u"cp866"},
    {869, u"ibm869"},
    {870, u"IBM870"},
    {874, u"windows-874"},
    {875, u"cp875"},
    {932, u"shift_jis"},
    {936, u"gb2312"},
    {949, u"ks_c_5601-1987"},
    {950, u"big5"},
    {1026, u"IBM1026"},
    {1047, u"IBM01047"},
    {1140, u"IBM01140"},
    {1141, u"IBM01141"},
    {1142, u"IBM01142"},
    {1143, u"IBM01143"},
    {1144, u"IBM01144"},
    {1145, u"IBM01145"},
    {1146, u"IBM01146"},
    {1147, u"IBM01147"},
    {1148, u"IBM01148"},
    {1149, u"IBM01149"},
    {1200, u"utf-16"},
    {1201, u"utf-16BE"},
    {1250, u"windows-1250"},
    {1251, u"windows-1251"},
    {1252, u"Windows-1252"},
    {1253, u"windows-1253"},
    {1254, u"windows-1254"},
    {1255, u"windows-1255"},
    {1256, u"windows-1256"},
    {1257, u"windows-1257"},
    {1258, u"windows-1258"},
    {1361, u"Johab"},
    {10000, u"macintosh"},
    {10001, u"x-mac-japanese"},
    {10002, u"x-mac-chinesetrad"},
    {10003, u"x-mac-korean"},
    {10004, u"x-mac-arabic"},
    {10005, u"x-mac-hebrew"},
    {10006, u"x-mac-greek"},
    {10007, u"x-mac-cyrillic"},
    {10008, u"x-mac-chinesesimp"},
    {10010, u"x-mac-romanian"},
    {10017, u"x-mac-ukrainian"},
    {10021, u"x-mac-thai"},
    {10029, u"x-mac-ce"},
    {10079, u"x-mac-icelandic"},
    {10081, u"x-mac-turkish"},
    {10082, u"x-mac-croatian"},
    {12000, u"utf-32"},
    {12001, u"utf-32BE"},
    {20000, u"x-Chinese-CNS"},
    {20001, u"x-cp20001"},
    {20002, u"x-Chinese-Eten"},
    {20003, u"x-cp20003"},
    {20004, u"x-cp20004"},
    {20005, u"x-cp20005"},
    {20105, u"x-IA5"},
    {20106, u"x-IA5-German"},
    {20107, u"x-IA5-Swedish"},
    {20108, u"x-IA5-Norwegian"},
    {20127, u"us-ascii"},
    {20261, u"x-cp20261"},
    {20269, u"x-cp20269"},
    {20273, u"IBM273"},
    {20277, u"IBM277"},
    {20278, u"IBM278"},
    {20280, u"IBM280"},
    {20284, u"IBM284"},
    {20285, u"IBM285"},
    {20290, u"IBM290"},
    {20297, u"IBM297"},
    {20420, u"IBM420"},
    {20423, u"IBM423"},
    {20424, u"IBM424"},
    {20833, u"x-EBCDIC-KoreanExtended"},
    {20838, u"IBM-Thai"},
    {20866, u"koi8-r"},
    {20871, u"IBM871"},
    {20880, u"IBM880"},
    {20905, u"IBM905"},
    {20924, u"IBM00924"},
    {20932, u"EUC-JP"},
    {20936, u"x-cp20936"},
    {20949, u"x-cp20949"},
    {21025, u"cp1025"},
    {21866, u"koi8-u"},
    {28591, u"iso-8859-1"},
    {28592, u"iso-8859-2"},
    {28593, u"iso-8859-3"},
    {28594, u"iso-8859-4"},
    {28595, u"iso-8859-5"},
    {28596, u"iso-8859-6"},
    {28597, u"iso-8859-7"},
    {28598, u"iso-8859-8"},
    {28599, u"iso-8859-9"},
    {28603, u"iso-8859-13"},
    {28605, u"iso-8859-15"},
    {29001, u"x-Europa"},
    {38598, u"iso-8859-8-i"},
    {50220, u"iso-2022-jp"},
    {50221, u"csISO2022JP"},
    {50222, u"iso-2022-kr"},
    {50225, u"iso-2022-kr"},
    {50227, u"x-cp50227"},
    {51932, u"euc-jp"},
    {51936, u"EUC-CN"},
    {51949, u"euc-kr"},
    {52936, u"hz-gb-2312"},
    {54936, u"GB18030"},
    {57002, u"x-iscii-de"},
    {57003, u"x-iscii-be"},
    {57004, u"x-iscii-ta"},
    {57005, u"x-iscii-te"},
    {57006, u"x-iscii-as"},
    {57007, u"x-iscii-or"},
    {57008, u"x-iscii-ka"},
    {57009, u"x-iscii-ma"},
    {57010, u"x-iscii-gu"},
    {57011, u"x-iscii-pa"},
    {65000, u"utf-7"},
    {65001, u"utf-8"},
};
// Catches an entry lost or added by accident; adding a code page means raising this count. It does
// not check the order, which the binary search relies on. Names are no key back to a page: 20932
// and 51932 differ only in the case of theirs.
static_assert(std::size(kWebNames) == 140);

} // namespace

// The preamble is not added here; a caller that writes one takes it from GetPreamble first. That
// is why the NoBom form can inherit this method and override the preamble alone.
std::vector<std::uint8_t> TUTF8Encoding::GetBytes(std::u16string_view text) const {
    const std::string s = ToUtf8(text);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::u16string TUTF8Encoding::GetString(std::span<const std::uint8_t> bytes) const {
    // An empty span may carry a null pointer, which string_view accepts together with length 0.
    return ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Low byte first: é gives E9 00. As with UTF-8, the preamble is left to the caller.
std::vector<std::uint8_t> TUnicodeEncoding::GetBytes(std::u16string_view text) const {
    return TextToUtf16LeBytes(text);
}

std::u16string TUnicodeEncoding::GetString(std::span<const std::uint8_t> bytes) const {
    return Utf16LeBytesToText(bytes.data(), bytes.size());
}

// Built on the first call, which the language makes thread-safe, and then shared by all callers.
// The reference stays good until static objects are destroyed at program exit; callers must not
// delete it.
const TEncoding& TEncoding::UTF8() {
    static const TUTF8Encoding encoding;
    return encoding;
}
const TEncoding& TEncoding::Unicode() {
    static const TUnicodeEncoding encoding;
    return encoding;
}
const TEncoding& TEncoding::Default() {
    static const TAnsiEncoding encoding;
    return encoding;
}

std::u16string EncodingToWebName(std::int32_t codePage) {
    // Finds the first entry whose code page is not below the one asked for, which need not be a
    // match: 1259 lands on 1361.
    const auto it = std::lower_bound(std::begin(kWebNames), std::end(kWebNames), codePage,
                                     [](const WebName& w, std::int32_t cp) { return w.CodePage < cp; });
    // The end test has to come first, since a code page above 65001 leaves nothing to dereference.
    // Both misses return the empty text, so 1259 and 70000 look the same to the caller.
    if (it == std::end(kWebNames) || it->CodePage != codePage) return {};
    return it->Name;
}

std::u16string EncodingToWebName(const TEncoding& encoding) {
    return EncodingToWebName(encoding.CodePage());
}

std::u16string EncodingToMimeName(std::int32_t codePage) {
    // Must run before the table lookup, which would give shift_jis for 932 and csISO2022JP for
    // 50221.
    if (codePage == 932 || codePage == 50221) return u"iso-2022-jp";
    // The table holds iso-2022-kr for this page, so the web name and the MIME name differ.
    if (codePage == 50225) return u"euc-kr";
    // A code page missing from the table gives the empty text here too.
    return EncodingToWebName(codePage);
}

std::u16string EncodingToMimeName(const TEncoding& encoding) {
    // Goes by the code page alone, so an encoding and its NoBom form get the same name.
    return EncodingToMimeName(encoding.CodePage());
}

} // namespace sorvelin::engine

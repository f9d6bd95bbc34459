/*
 * Escapes and unescapes URI text, derives the relative path between two package parts and deletes
 * files by name. The two escaping functions are not inverses: escaping works on UTF-8 bytes, while
 * unescaping turns each escape into one UTF-16 unit, so U+00E9 goes out as %C3%A9 and comes back
 * as two characters.
 */
#include "engine/foundation/Uri.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"
#include "platform/TextCodec.h"

#include <filesystem>
#include <system_error>

namespace sorvelin::engine {

namespace {

// The range from # to ; takes in %, so an escape already in the text is not escaped again.
bool KeptInUri(unsigned char b) {
    return b == '!' || (b >= '#' && b <= ';') || b == '=' || (b >= '?' && b <= '[') || b == ']' ||
           (b >= '_' && b <= 'z') || b == '~';
}

} // namespace

std::u16string EscapeUriText(std::u16string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (unsigned char b : ToUtf8(text)) {
        if (b == '\\') {
            out.push_back(u'/');
        } else if (KeptInUri(b)) {
            out.push_back(b);
        } else {
            out.push_back(u'%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

std::u16string UnescapeUriText(std::u16string_view text) {
    if (text.find(u'%') == std::u16string_view::npos) return std::u16string(text);
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out.push_back(text[i]);
            continue;
        }
        // A sequence cut short by the end of the text counts as a bad digit, so a final %4 raises
        // the error.
        const int hi = i + 1 < text.size() ? platform::HexDigitValue(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? platform::HexDigitValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            throw EDevuRerException(TEngineError::UriEscapeInvalid,
                                    FormatMessage(TEngineError::UriEscapeInvalid, {std::u16string(text.substr(i, 3))}));
        }
        out.push_back(static_cast<char16_t>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::u16string MakeRelativePath(std::u16string_view base, std::u16string_view target) {
    size_t common = 0;
    while (common < base.size() && common < target.size() && base[common] == target[common])
        ++common;
    // p ends just past the last slash both paths share, so names that merely begin alike are not
    // split: for a/x1.xml and a/x2.xml it is 2 and the result is x2.xml.
    size_t p = 0;
    for (size_t i = 0; i < common; ++i) {
        if (base[i] == u'/') p = i + 1;
    }
    std::u16string_view rest = target.substr(p);
    if (p == 0 && !rest.empty() && rest[0] == u'/') rest.remove_prefix(1);
    std::u16string out;
    for (size_t i = p; i < base.size(); ++i) {
        if (base[i] == u'/') out.append(u"../");
    }
    out.append(rest);
    return out;
}

bool DeleteFileIfExists(std::u16string_view fileName) {
    std::error_code ec;
    return std::filesystem::remove(std::filesystem::path(ToUtf8(fileName)), ec) && !ec;
}

} // namespace sorvelin::engine

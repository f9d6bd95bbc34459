#pragma once
// URIs of package parts and hyperlinks, and relative paths between parts.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::engine {

// "%XX" escaping of the UTF-8 bytes outside the URI-safe set; "\" becomes "/"
// and "%" is kept.
std::u16string EscapeUriText(std::u16string_view text);
// Each "%XX" becomes the character with that code (no UTF-8 decoding); a bad
// escape raises UriEscapeInvalid. Text without "%" comes back unchanged.
std::u16string UnescapeUriText(std::u16string_view text);
// The target relative to the folder of the base, both with "/" separators:
// ("xl/drawings/drawing1.xml", "xl/media/image1.png") gives "../media/image1.png".
std::u16string MakeRelativePath(std::u16string_view base, std::u16string_view target);

struct TUri {
    std::u16string Text;
    std::int32_t Kind = 0; // absolute or relative, as the creator says

    static TUri Create(std::u16string_view text, std::int32_t kind) { return TUri{std::u16string(text), kind}; }
    void Clear() {
        Text.clear();
        Kind = 0;
    }
    const std::u16string& ToString() const { return Text; }
    std::u16string Escaped() const { return EscapeUriText(Text); }
    bool IsEmpty() const { return Text.empty(); }
    bool IsNotEmpty() const { return !Text.empty(); }
    bool operator==(const TUri&) const = default;
};

// Deletes a file named in UTF-16; false when it could not be deleted (or was not there).
bool DeleteFileIfExists(std::u16string_view fileName);

} // namespace sorvelin::engine

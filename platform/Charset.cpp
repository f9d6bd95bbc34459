#include "platform/Charset.h"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace sorvelin::platform {

namespace {
struct TConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
} // namespace

TCharsetResult DecodeCharset(std::string_view bytes, std::string_view charset, std::u16string& out,
                             size_t& errorOffset) {
    out.clear();
    errorOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    const std::string name(charset);
    std::unique_ptr<UConverter, TConverterCloser> conv(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !conv) return TCharsetResult::crUnknownCharset;
    // Stop at the first byte sequence the set does not define rather than substituting.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return TCharsetResult::crUnknownCharset;

    const char* source = bytes.data();
    const char* const sourceEnd = bytes.data() + bytes.size();
    // A byte gives at most one character, which takes at most two UTF-16 units.
    out.resize(2 * bytes.size() + 16);
    UChar* target = reinterpret_cast<UChar*>(out.data());
    UChar* const targetEnd = target + out.size();
    ucnv_toUnicode(conv.get(), &target, targetEnd, &source, sourceEnd, nullptr, true, &status);
    out.resize(static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data())));
    if (U_FAILURE(status)) {
        // The source stops after the offending bytes; they are the ones ICU still holds.
        char invalid[32];
        int8_t length = sizeof invalid;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(conv.get(), invalid, &length, &ignored);
        const size_t consumed = static_cast<size_t>(source - bytes.data());
        const size_t held = U_SUCCESS(ignored) && length > 0 ? static_cast<size_t>(length) : 0;
        errorOffset = consumed >= held ? consumed - held : 0;
        return TCharsetResult::crInvalidBytes;
    }
    return TCharsetResult::crOk;
}

size_t FirstInvalidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F; // nothing past U+10FFFF
        } else {
            return i;
        }
        if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return i;
        for (size_t k = 2; k < len; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
        i += len;
    }
    return n;
}

} // namespace sorvelin::platform

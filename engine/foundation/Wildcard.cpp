/*
 * Matches wildcard patterns by cutting them at the stars into segments and finding these in the
 * text from left to right. Pattern and text are folded under the same mode before any comparison,
 * so the matching itself compares plain code units. The two public functions share one core and
 * differ mainly in anchoring: the index search lets a match float, while the full match ties the
 * first and last segments to the ends of the text.
 */
#include "engine/foundation/Wildcard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// One pattern character between stars: a literal or "?".
struct TPatternChar {
    char16_t Ch;
    bool Any;
};
using TSegment = std::vector<TPatternChar>;

// Splits at the unescaped stars; the escape characters of escaped stars and
// question marks are removed.
std::vector<TSegment> SplitPattern(std::u16string_view pattern, bool tildeMode) {
    // There is one segment more than there are unescaped stars: a*b gives a and b, and * alone
    // gives two empty segments.
    std::vector<TSegment> segments(1);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'~') {
            if (i + 1 == pattern.size()) {
                if (!tildeMode) segments.back().push_back({c, false});
                break; // a final tilde is dropped in tilde mode
            }
            const char16_t next = pattern[i + 1];
            // Outside tilde mode a tilde before any other character stays literal, and that
            // character is read on the next pass.
            if (tildeMode || next == u'*' || next == u'?') {
                segments.back().push_back({next, false});
                ++i;
            } else {
                segments.back().push_back({c, false});
            }
        } else if (c == u'*') {
            segments.emplace_back();
        } else {
            segments.back().push_back({c, c == u'?'});
        }
    }
    return segments;
}

// Texts are compared after folding both sides the way the mode searches.
std::u16string FoldForMode(std::u16string_view s, int32_t mode) {
    switch (mode) {
    case 1:
    case 5:
        return ToUpperStr(std::u16string(s), false);
    case 3:
        return ToUpperStr(std::u16string(s), true);
    default:
        return std::u16string(s);
    }
}

bool MatchesAt(const TSegment& seg, std::u16string_view text, size_t pos) {
    if (pos + seg.size() > text.size()) return false;
    for (size_t k = 0; k < seg.size(); ++k) {
        if (!seg[k].Any && seg[k].Ch != text[pos + k]) return false;
    }
    return true;
}

int64_t FindFrom(const TSegment& seg, std::u16string_view text, size_t pos) {
    // Written as a sum because the sizes are unsigned and a subtraction would wrap for a segment
    // longer than the text. An empty segment matches at pos.
    for (size_t q = pos; q + seg.size() <= text.size(); ++q) {
        if (MatchesAt(seg, text, q)) return static_cast<int64_t>(q);
    }
    return -1;
}

int32_t WildcardMatchCore(std::u16string_view pattern, std::u16string_view text, int32_t start, int32_t mode,
                          bool anchorStart, bool anchorEnd, bool tildeMode) {
    std::vector<TSegment> segments = SplitPattern(FoldForMode(pattern, mode), tildeMode);
    const std::u16string folded = FoldForMode(text, mode);
    const size_t n = folded.size();
    size_t pos = start < 0 ? 0 : std::min(static_cast<size_t>(start), n);

    const bool leadingStar = segments.size() > 1 && segments.front().empty();
    int32_t reported = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const TSegment& seg = segments[i];
        const bool last = i + 1 == segments.size();
        int64_t at;
        // A pattern ending in a star has an empty last segment, which goes to the search below and
        // leaves the rest of the text free. Otherwise the length test keeps the last segment from
        // overlapping earlier ones: ab*ba fails on aba, where one character is left for two.
        if (last && anchorEnd && !(segments.size() > 1 && seg.empty())) {
            // No star ends the pattern: the last segment must end the text.
            if (n - pos < seg.size()) return -1;
            at = static_cast<int64_t>(n - seg.size());
            if ((i == 0 && anchorStart && static_cast<size_t>(at) != pos) || !MatchesAt(seg, folded, at)) return -1;
        } else if (i == 0 && anchorStart) {
            if (!MatchesAt(seg, folded, pos)) return -1;
            at = static_cast<int64_t>(pos);
        } else {
            // The leftmost match leaves the most text for later segments, so no other position
            // needs trying.
            at = FindFrom(seg, folded, pos);
            if (at < 0) return -1;
        }
        if (i == 0) reported = static_cast<int32_t>(at);
        pos = static_cast<size_t>(at) + seg.size();
    }
    // Once matched, these patterns report 0 whatever start was.
    if (leadingStar || (segments.size() == 1 && segments.front().empty())) return 0;
    return reported;
}

} // namespace

int32_t WildcardIndexOf(std::u16string_view pattern, std::u16string_view text, int32_t start, int32_t mode) {
    return WildcardMatchCore(pattern, text, start, mode, false, false, true);
}

bool WildcardMatch(std::u16string_view pattern, std::u16string_view text, int32_t mode, bool tildeMode) {
    return WildcardMatchCore(pattern, text, 0, mode, true, true, tildeMode) >= 0;
}

} // namespace sorvelin::engine

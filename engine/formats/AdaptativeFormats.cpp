/*
 * Keeps width-dependent positions in step with a text that is built and cut elsewhere. The caller
 * mirrors each edit through InsertShift or Delete, since the text itself is not held here. Spacing
 * stays sorted by Pos, which the binary search in SetSpacing relies on, and a negative FillPos
 * means no fill.
 */
#include "engine/formats/AdaptativeFormats.h"

#include <algorithm>

#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

void TAdaptativeFormats::AddSpacing(std::u16string_view text, std::int32_t i, std::int32_t p) {
    if (i < 0 || static_cast<size_t>(i) >= text.size()) return;
    const size_t n = IsSurrogatePairAt(text, i) ? 2 : 1;
    SetSpacing(text.substr(static_cast<size_t>(i), n), p);
}

void TAdaptativeFormats::SetSpacing(std::u16string_view chars, std::int32_t p) {
    // The first entry at or after p is either the one to overwrite or the place to insert before,
    // so order holds without sorting.
    auto it = std::lower_bound(Spacing.begin(), Spacing.end(), p,
                               [](const TCharAndPos& e, std::int32_t pos) { return e.Pos < pos; });
    if (it != Spacing.end() && it->Pos == p) {
        it->Chars = std::u16string(chars);
    } else {
        Spacing.insert(it, TCharAndPos{p, std::u16string(chars)});
    }
}

void TAdaptativeFormats::InsertShift(std::int32_t p, std::int32_t n) {
    if (FillPos >= p) FillPos += n;
    for (auto& e : Spacing) {
        if (e.Pos >= p) e.Pos += n;
    }
}

void TAdaptativeFormats::Delete(std::int32_t p, std::int32_t n) {
    std::erase_if(Spacing, [p](const TCharAndPos& e) { return e.Pos == p; });
    for (auto& e : Spacing) {
        if (e.Pos > p) e.Pos -= n;
    }
    // With p = 2 and n = 3, a fill at 4 lay in the removed text and is dropped, while one at 5
    // moves to 2.
    if (FillPos >= p && FillPos < p + n) {
        FillPos = -1;
    } else if (FillPos >= p + n) {
        FillPos -= n;
    }
}

void TAdaptativeFormats::Append(const TAdaptativeFormats& other, std::int32_t offset) {
    if (FillPos < 0 && other.FillPos >= 0) FillPos = other.FillPos + offset;
    for (const auto& e : other.Spacing) {
        // Nothing is sorted here, so offset must put these entries past the last own one, as the
        // length of the text so far does.
        Spacing.push_back(TCharAndPos{e.Pos + offset, e.Chars});
    }
}

TAdaptativeFormats TAdaptativeFormats::SubRange(std::int32_t start, std::int32_t count) const {
    TAdaptativeFormats r;
    if (IsEmpty()) return r;
    const std::int32_t end = start + count;
    if (FillPos >= start && FillPos < end) r.FillPos = FillPos - start;
    for (const auto& e : Spacing) {
        if (e.Pos >= start && e.Pos < end) r.Spacing.push_back(TCharAndPos{e.Pos - start, e.Chars});
    }
    return r;
}

std::u16string TAdaptativeFormats::ApplySpacing(std::u16string_view text) const {
    std::u16string out(text);
    // Each blank is one code unit; a surrogate pair replaces it whole so that the
    // character after the blank stays. Back to front keeps the positions valid.
    for (auto it = Spacing.rbegin(); it != Spacing.rend(); ++it) {
        if (it->Pos < 0 || static_cast<size_t>(it->Pos) >= out.size()) continue;
        out.replace(static_cast<size_t>(it->Pos), 1, it->Chars);
    }
    return out;
}

} // namespace sorvelin::engine

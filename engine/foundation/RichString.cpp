/*
 * Builds, cuts, joins and searches text whose fonts are given by runs. Run positions are character
 * indexes, so operations that move text shift FirstChar by the same distance. Empty texts and
 * empty run arrays are held as null pointers, and the accessors put a static empty object in their
 * place. Looking up a run by position and replacing text both need the runs sorted by FirstChar.
 */
#include "engine/foundation/RichString.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// Value() returns a reference, so a null text needs an object that outlives the call.
const std::u16string& RichStringEmptyText() {
    static const std::u16string empty;
    return empty;
}

const TRTFRunArray& EmptyRuns() {
    static const TRTFRunArray empty;
    return empty;
}

std::shared_ptr<const std::u16string> ShareText(std::u16string text) {
    if (text.empty()) return nullptr;
    return std::make_shared<const std::u16string>(std::move(text));
}

// Adds a moved run to the output of Replace: a run at the same place as the last
// one replaces it, a run before it is dropped.
void AddMovedRun(TRTFRunArray& out, const TRTFRun& run, int32_t shift) {
    TRTFRun moved = run;
    moved.FirstChar += shift;
    // When "abcd" is removed from "abcdef", a run at 4 moves to 0 and takes over from a run
    // already there, as no character is left between them.
    if (!out.empty() && out.back().FirstChar == moved.FirstChar) {
        out.back() = std::move(moved);
    } else if (out.empty() || moved.FirstChar > out.back().FirstChar) {
        out.push_back(std::move(moved));
    }
}

} // namespace

TRichString::TRichString(std::u16string text) : FText(ShareText(std::move(text))) {}

std::shared_ptr<const TRTFRunArray> TRichString::ShareRuns(TRTFRunArray runs) {
    if (runs.empty()) return nullptr;
    return std::make_shared<const TRTFRunArray>(std::move(runs));
}

TRichString TRichString::CreateWithRuns(std::u16string text, std::span<const TRTFRun> runs) {
    return TRichString(ShareText(std::move(text)), ShareRuns(TRTFRunArray(runs.begin(), runs.end())));
}

TRichString TRichString::AssignRuns(std::u16string text, std::shared_ptr<const TRTFRunArray> runs) {
    // Runs are either null or non-empty; Equals depends on this before it dereferences both
    // pointers.
    if (runs && runs->empty()) runs.reset();
    return TRichString(ShareText(std::move(text)), std::move(runs));
}

TRichString TRichString::CreateFromRunList(std::u16string text, const TRTFRunList& list) {
    return CreateWithRuns(std::move(text), list);
}

TRichString TRichString::CreateFromRuns(std::u16string text, std::span<const uint8_t> runBytes,
                                        IValueWorkbook& workbook) {
    return TRichString(ShareText(std::move(text)), ShareRuns(RunsFromWorkbookRecords(workbook, runBytes)));
}

void TRichString::SetPlain(std::u16string text) {
    FText = ShareText(std::move(text));
    FRuns.reset();
}

const std::u16string& TRichString::Value() const {
    return FText ? *FText : RichStringEmptyText();
}

char16_t TRichString::CharAt(int32_t index) const {
    const std::u16string& text = Value();
    if (index < 0 || static_cast<size_t>(index) >= text.size()) throw EDevuRerException(TEngineError::RangeCheck);
    return text[static_cast<size_t>(index)];
}

const TRTFRunArray& TRichString::GetRTFRuns() const {
    return FRuns ? *FRuns : EmptyRuns();
}

const TRTFRun& TRichString::GetRTFRun(int32_t index) const {
    // RunCount() is 0 for null runs, so this check also guards the dereference below.
    if (index < 0 || index >= RunCount()) throw EDevuRerException(TEngineError::RangeCheck);
    return (*FRuns)[static_cast<size_t>(index)];
}

int32_t TRichString::RunIndexAt(int32_t position) const {
    const TRTFRunArray& runs = GetRTFRuns();
    // Finds the first run that starts after position; the one before it applies. With runs at 2
    // and 5, position 4 gives 0, position 5 gives 1 and position 1 gives -1.
    const auto it = std::upper_bound(runs.begin(), runs.end(), position,
                                     [](int32_t pos, const TRTFRun& run) { return pos < run.FirstChar; });
    return static_cast<int32_t>(it - runs.begin()) - 1;
}

TRichString TRichString::Substring(int32_t start, int32_t count) const {
    // Out-of-range bounds are clipped to the text.
    const int32_t length = Length();
    // start is clipped first, because the room left for count depends on it.
    start = std::clamp(start, 0, length);
    count = std::clamp(count, 0, length - start);
    std::u16string text = Value().substr(static_cast<size_t>(start), static_cast<size_t>(count));
    if (!FRuns) return TRichString(std::move(text));
    const int32_t end = start + static_cast<int32_t>(text.size());
    TRTFRunArray runs;
    const TRTFRun* before = nullptr;
    // Looks for the highest FirstChar not above start, going through all runs, so this step does
    // not depend on their order.
    for (const TRTFRun& run : *FRuns) {
        if (run.FirstChar <= start && (!before || run.FirstChar > before->FirstChar)) before = &run;
    }
    // With runs at 0 and 6, Substring(2, 5) gets the first font at 0 and the second at 4. A run
    // exactly at start is left to the loop below, or it would be added twice.
    if (before && before->FirstChar < start) runs.push_back(TRTFRun::Create(0, before->Font));
    for (const TRTFRun& run : *FRuns) {
        if (run.FirstChar >= start && run.FirstChar <= end)
            runs.push_back(TRTFRun::Create(run.FirstChar - start, run.Font));
    }
    return TRichString(ShareText(std::move(text)), ShareRuns(std::move(runs)));
}

TRichString TRichString::SubstringFrom(int32_t start) const {
    return Substring(start, Length() - start);
}

TRichString TRichString::RightTrim() const {
    const std::u16string& text = Value();
    size_t len = text.size();
    while (len > 0 && text[len - 1] == u' ')
        --len;
    if (len == text.size()) return *this;
    // Text of spaces only loses its runs too; Substring(0, 0) would keep a run at 0.
    if (len == 0) return TRichString();
    return Substring(0, static_cast<int32_t>(len));
}

TRichString TRichString::ReplaceFrom(std::u16string_view oldText, std::u16string_view newText, bool ignoreCase) const {
    const std::u16string& source = Value();
    if (source.empty()) return TRichString();
    if (oldText.empty()) return *this;

    // Positions found in searched are used to cut source, so folding the case must not change the
    // length.
    std::u16string searched = ignoreCase ? ToUpperStr(source, true) : source;
    std::u16string sought = ignoreCase ? ToUpperStr(std::u16string(oldText), true) : std::u16string(oldText);
    const TRTFRunArray& runs = GetRTFRuns();
    const int32_t delta = static_cast<int32_t>(newText.size()) - static_cast<int32_t>(oldText.size());

    std::u16string out;
    TRTFRunArray outRuns;
    size_t nextRun = 0;
    // Moves the runs whose FirstChar lies in [from, to]; runs before from (inside a
    // replaced occurrence) are skipped.
    auto moveRuns = [&](int32_t from, int32_t to, int32_t shift) {
        // nextRun only moves forward across calls, so each run is looked at once and sorted runs
        // are required.
        while (nextRun < runs.size() && runs[nextRun].FirstChar < from)
            ++nextRun;
        while (nextRun < runs.size() && runs[nextRun].FirstChar <= to)
            AddMovedRun(outRuns, runs[nextRun++], shift);
    };

    size_t scan = 0;
    int32_t replacements = 0;
    for (;;) {
        const size_t occ = searched.find(sought, scan);
        if (occ == std::u16string::npos) break;
        out.append(source, scan, occ - scan);
        out.append(newText);
        // The shift counts only the earlier replacements, because an occurrence's start is not
        // moved by its own. Replacing "ab" with "xyz" in "abcab" moves a run at 3 to 4, where the
        // second "xyz" begins.
        moveRuns(static_cast<int32_t>(scan), static_cast<int32_t>(occ), replacements * delta);
        ++replacements;
        // Searching goes on behind the whole occurrence, so matches do not overlap and inserted
        // text is not searched.
        scan = occ + sought.size();
    }
    if (scan < source.size()) {
        out.append(source, scan, std::u16string::npos);
        moveRuns(static_cast<int32_t>(scan), static_cast<int32_t>(source.size()), replacements * delta);
    }
    return TRichString(ShareText(std::move(out)), ShareRuns(std::move(outRuns)));
}

TRichString TRichString::Concat(const TRichString& other) const {
    if (Value().empty()) return other;
    if (other.Value().empty()) return *this;
    if (!FRuns && !other.FRuns) return TRichString(Value() + other.Value());
    // The other text's runs follow this one's, so sorted input stays sorted. If the other text has
    // no run at its start, this text's last run goes on into it.
    TRTFRunArray runs = GetRTFRuns();
    const int32_t shift = Length();
    for (const TRTFRun& run : other.GetRTFRuns())
        runs.push_back(TRTFRun::Create(run.FirstChar + shift, run.Font));
    return TRichString(ShareText(Value() + other.Value()), ShareRuns(std::move(runs)));
}

bool TRichString::Equals(const TRichString& a, const TRichString& b) {
    if (a.Value() != b.Value() || a.RunCount() != b.RunCount()) return false;
    // Also covers two null pointers. Past this line the counts are equal and the pointers differ,
    // so neither is null.
    if (a.FRuns == b.FRuns) return true;
    return std::equal(a.FRuns->begin(), a.FRuns->end(), b.FRuns->begin(), TRTFRun::Equals);
}

} // namespace sorvelin::engine

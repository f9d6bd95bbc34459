#pragma once
// Text with font runs: cell strings, comments, header texts. A value type whose
// text and run array are shared between copies and never changed in place, so a
// copy costs two reference counts; every operation returns a new value.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/foundation/RTFRun.h"

namespace sorvelin::engine {

class IValueWorkbook;

class TRichString {
public:
    TRichString() = default;
    // The conversion from plain text: no runs.
    TRichString(std::u16string text);
    TRichString(std::u16string_view text) : TRichString(std::u16string(text)) {}
    TRichString(const char16_t* text) : TRichString(std::u16string(text)) {}

    static TRichString Create(std::u16string text) { return TRichString(std::move(text)); }
    static TRichString CreateEmpty() { return TRichString(); }
    // A copy of the runs.
    static TRichString CreateWithRuns(std::u16string text, std::span<const TRTFRun> runs);
    // The given run array itself, shared.
    static TRichString AssignRuns(std::u16string text, std::shared_ptr<const TRTFRunArray> runs);
    static TRichString CreateFromRunList(std::u16string text, const TRTFRunList& list);
    // Runs from stored formatting-run records (4 bytes a run: first character, font index).
    static TRichString CreateFromRuns(std::u16string text, std::span<const uint8_t> runBytes, IValueWorkbook& workbook);

    // Formatting-run records for a run array (see RunsForWorkbook in RTFRun.h).
    static std::vector<uint8_t> RunsForWorkbook(IValueWorkbook& workbook, std::span<const TRTFRun> runs) {
        return engine::RunsForWorkbook(workbook, runs);
    }

    void SetPlain(std::u16string text);
    void Clear() { *this = TRichString(); }
    void CopyTo(TRichString& target) const { target = *this; }

    const std::u16string& Value() const;
    const std::u16string& GetValue() const { return Value(); }
    const std::u16string& ToString() const { return Value(); }
    int32_t Length() const { return static_cast<int32_t>(Value().size()); }
    // Range-checked.
    char16_t CharAt(int32_t index) const;

    const TRTFRunArray& GetRTFRuns() const;
    std::shared_ptr<const TRTFRunArray> SharedRuns() const { return FRuns; }
    int32_t RunCount() const { return FRuns ? static_cast<int32_t>(FRuns->size()) : 0; }
    // Range-checked.
    const TRTFRun& GetRTFRun(int32_t index) const;
    bool IsEmpty() const { return Value().empty() && RunCount() == 0; }

    // Index of the run that formats the character at position: the last run whose
    // FirstChar is not above it; -1 without runs or before the first run.
    int32_t RunIndexAt(int32_t position) const;

    // Count characters from a 0-based start. The run formatting the start moves to 0;
    // runs inside follow, also one that starts exactly at the end.
    TRichString Substring(int32_t start, int32_t count) const;
    TRichString SubstringFrom(int32_t start) const;
    // Without trailing spaces (U+0020 only).
    TRichString RightTrim() const;
    // Every occurrence replaced, the runs moved with the text. An empty old text
    // changes nothing.
    TRichString Replace(std::u16string_view oldText, std::u16string_view newText) const {
        return ReplaceFrom(oldText, newText, false);
    }
    TRichString ReplaceFrom(std::u16string_view oldText, std::u16string_view newText, bool ignoreCase) const;
    TRichString Concat(const TRichString& other) const;

    // Same text (ordinal) and the same runs, run by run.
    static bool Equals(const TRichString& a, const TRichString& b);
    static bool OpEqual(const TRichString& a, const TRichString& b) { return Equals(a, b); }
    static bool OpNotEqual(const TRichString& a, const TRichString& b) { return !Equals(a, b); }
    friend bool operator==(const TRichString& a, const TRichString& b) { return Equals(a, b); }

private:
    TRichString(std::shared_ptr<const std::u16string> text, std::shared_ptr<const TRTFRunArray> runs)
        : FText(std::move(text)), FRuns(std::move(runs)) {}
    static std::shared_ptr<const TRTFRunArray> ShareRuns(TRTFRunArray runs);

    // Null for the empty text and for no runs.
    std::shared_ptr<const std::u16string> FText;
    std::shared_ptr<const TRTFRunArray> FRuns;
};

} // namespace sorvelin::engine

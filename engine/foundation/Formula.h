#pragma once
// A formula as a cell holds it: its text, its cached result and the block of
// cells an array formula covers.
#include <string>

#include "engine/foundation/FormulaSpan.h"
#include "engine/foundation/FormulaValue.h"

namespace sorvelin::engine {

struct TFormula {
    TSingleFormulaValue Result;
    std::u16string Text; // as written, normally starting with "="
    TFormulaSpan Span;

    static TFormula Create(std::u16string text) { return CreateWithSpan(std::move(text), {}, {}); }
    static TFormula CreateWithResult(std::u16string text, const TSingleFormulaValue& result) {
        return CreateWithSpan(std::move(text), result, {});
    }
    static TFormula CreateWithSpan(std::u16string text, const TSingleFormulaValue& result, const TFormulaSpan& span) {
        return TFormula{result, std::move(text), span};
    }

    void Clear() { *this = TFormula(); }
    void Init() { Clear(); }
    void SetText(std::u16string text) { Text = std::move(text); }
    void ClearText() { Text.clear(); }

    // Text and span; the cached result does not count.
    bool Equals(const TFormula& other) const { return Text == other.Text && Span == other.Span; }
    bool operator==(const TFormula& other) const { return Equals(other); }
};

} // namespace sorvelin::engine

#pragma once
// A number format string split into its sections ("positive;negative;zero;text"),
// with the bracketed conditions ("[>100]") that choose among them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

struct TFormatSection {
    std::u16string Text;           // as written, brackets and quotes included
    std::int32_t ConditionPos = 0; // 0: no condition; else the position after the "[" of the condition
};

// The outcome of one evaluated condition.
struct TResultCondition {
    bool SuppressNeg = false;     // no minus when the condition is met and selects its section
    bool SuppressNegComp = false; // no minus when it fails and the other of two sections is used
    bool Complement = false;      // evaluated and not met
    bool HasValue = false;        // the record holds a result
};

class TFormatSections : public TDevuRerObject {
public:
    static constexpr int TextSlot = 3;

    explicit TFormatSections(std::u16string_view formatString);

    std::u16string FormatString;
    // Slots 0..2: positive, negative, zero; slot 3: text.
    std::array<TFormatSection, 4> Sections;
    std::int32_t SectionCount = 0;
    // A number that selects an undefined slot is shown in General.
    std::array<bool, 4> Defined{};

    // The section for a number: found is the result; text empty when not found.
    bool GetSection(double x, bool& suppressMinus, std::u16string& text, bool& useGeneral) const;
    // The slot index (SectionCount + 1 when no section takes the value).
    std::int32_t SelectSection(double x, bool& suppressMinus) const;
    bool HasDecoratingTextSection() const;
    // One section with a condition: a number that fails it is shown in General.
    bool ConditionFailsAlone() const;

    // The comparison at position p (just after "[") for x; false when the
    // bracket is no valid condition.
    static bool EvaluateCondition(std::u16string_view format, std::int32_t p, double x, TResultCondition& result);

private:
    void Parse();
    void MoveTextSection();
    std::int32_t DefaultSection(double x, const std::array<TResultCondition, 4>& results, bool& suppressMinus) const;
};

} // namespace sorvelin::engine

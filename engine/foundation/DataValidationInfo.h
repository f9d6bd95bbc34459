#pragma once
// A data-validation rule as callers and files give it: its kind, its condition, its formulas as
// text and its prompt and error texts.
#include <cstdint>
#include <string>

namespace sorvelin::engine {

namespace TDataValidationDataType {
constexpr std::int32_t AnyValue = 0;
constexpr std::int32_t WholeNumber = 1;
constexpr std::int32_t Decimal = 2;
constexpr std::int32_t List = 3;
constexpr std::int32_t Date = 4;
constexpr std::int32_t Time = 5;
constexpr std::int32_t TextLength = 6;
constexpr std::int32_t Custom = 7;
} // namespace TDataValidationDataType

namespace TDataValidationConditionType {
constexpr std::int32_t Between = 0;
constexpr std::int32_t NotBetween = 1;
constexpr std::int32_t EqualTo = 2;
constexpr std::int32_t NotEqualTo = 3;
constexpr std::int32_t GreaterThan = 4;
constexpr std::int32_t LessThan = 5;
constexpr std::int32_t GreaterThanOrEqualTo = 6;
constexpr std::int32_t LessThanOrEqualTo = 7;
} // namespace TDataValidationConditionType

// A rule as callers and the xlsx files give it: formulas as text with a leading "=".
struct TDataValidationInfo {
    std::int32_t ValidationType = 0;
    std::int32_t Condition = 0;
    std::u16string FirstFormula;
    std::u16string SecondFormula;
    bool AllowBlank = false;
    bool ShowDropDown = false;
    bool ListInFormula = false;
    bool ShowErrorMessage = false;
    std::u16string ErrorTitle;
    std::u16string ErrorText;
    bool ShowInputMessage = false;
    std::u16string InputTitle;
    std::u16string InputText;
    std::int32_t ErrorStyle = 0;
    std::int32_t ImeMode = 0;

    static TDataValidationInfo Empty() { return TDataValidationInfo(); }
    friend bool operator==(const TDataValidationInfo&, const TDataValidationInfo&) = default;
};

} // namespace sorvelin::engine

#pragma once
// The values the formula evaluator works on. A value is a small plain struct:
// numbers, booleans, errors and references carry no allocation; a text points
// at characters owned by the evaluation context (cell texts) or by the
// evaluator's arena (texts built while evaluating), both alive for the whole
// evaluation of one formula.
#include <cstdint>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

// Error codes as cells store them.
namespace TEvalError {
constexpr std::uint8_t Null = 0;
constexpr std::uint8_t Div0 = 7;
constexpr std::uint8_t Value = 15;
constexpr std::uint8_t Ref = 23;
constexpr std::uint8_t Name = 29;
constexpr std::uint8_t Num = 36;
constexpr std::uint8_t NA = 42;
// No error (0 is #NULL!).
constexpr std::uint8_t None = 0xFF;
} // namespace TEvalError

enum class TEvalKind : std::uint8_t { Empty, Number, Text, Bool, Error, Missing, Ref, RefList, Array };

// A rectangle of cells on a run of sheets: sheets 1-based, rows and columns
// 0-based and inclusive.
struct TEvalRef {
    std::int32_t Sheet1 = 0, Sheet2 = 0;
    std::int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
    std::int32_t Rows() const { return Row2 - Row1 + 1; }
    std::int32_t Cols() const { return Col2 - Col1 + 1; }
    bool IsCell() const { return Row1 == Row2 && Col1 == Col2 && Sheet1 == Sheet2; }
};

struct TEvalArray;

struct TEvalValue {
    TEvalKind Kind = TEvalKind::Empty;
    std::uint8_t Err = 0;
    double Num = 0;
    union {
        std::u16string_view Str;
        TEvalRef Ref;
        const TEvalArray* Arr;
        const std::vector<TEvalRef>* Refs;
    };

    TEvalValue() : Str() {}

    static TEvalValue Number(double x) {
        TEvalValue v;
        v.Kind = TEvalKind::Number;
        v.Num = x;
        return v;
    }
    static TEvalValue Boolean(bool b) {
        TEvalValue v;
        v.Kind = TEvalKind::Bool;
        v.Num = b ? 1 : 0;
        return v;
    }
    static TEvalValue Error(std::uint8_t code) {
        TEvalValue v;
        v.Kind = TEvalKind::Error;
        v.Err = code;
        return v;
    }
    static TEvalValue Text(std::u16string_view text) {
        TEvalValue v;
        v.Kind = TEvalKind::Text;
        v.Str = text;
        return v;
    }
    static TEvalValue Missing() {
        TEvalValue v;
        v.Kind = TEvalKind::Missing;
        return v;
    }
    static TEvalValue Reference(const TEvalRef& ref) {
        TEvalValue v;
        v.Kind = TEvalKind::Ref;
        v.Ref = ref;
        return v;
    }
    static TEvalValue ArrayOf(const TEvalArray* array) {
        TEvalValue v;
        v.Kind = TEvalKind::Array;
        v.Arr = array;
        return v;
    }

    bool IsError() const { return Kind == TEvalKind::Error; }
    bool IsNumber() const { return Kind == TEvalKind::Number; }
    bool IsText() const { return Kind == TEvalKind::Text; }
    bool IsRef() const { return Kind == TEvalKind::Ref || Kind == TEvalKind::RefList; }
};

// Rows of values, row by row.
struct TEvalArray {
    std::int32_t Rows = 0, Cols = 0;
    std::vector<TEvalValue> Items;
    const TEvalValue& At(std::int32_t r, std::int32_t c) const {
        return Items[static_cast<std::size_t>(r) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(c)];
    }
    TEvalValue& At(std::int32_t r, std::int32_t c) {
        return Items[static_cast<std::size_t>(r) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(c)];
    }
};

} // namespace sorvelin::engine

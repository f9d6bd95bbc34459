#pragma once
// Message arguments and the "{0}"-style placeholder formatter of the engine's messages.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace sorvelin::engine {

struct TFormatSettings;

// One argument of a message: a tagged value. Integers of up to 32 bits (and
// unsigned ones that fit) are 32-bit integers, which render in hexadecimal
// under an "X" or "x" spec; wider ones are 64-bit integers (always decimal).
// A null pointer stands for an argument that renders as nothing.
class TMessageArg {
public:
    enum class TKind : std::uint8_t { Int32, Int64, Boolean, Char, Double, Text, Nothing };

    TMessageArg(bool v) : FKind(TKind::Boolean), FInt(v) {}
    TMessageArg(char16_t v) : FKind(TKind::Char), FInt(v) {}
    TMessageArg(char v) : FKind(TKind::Char), FInt(static_cast<unsigned char>(v)) {}
    TMessageArg(double v) : FKind(TKind::Double), FDouble(v) {}
    TMessageArg(float v) : FKind(TKind::Double), FDouble(v) {}
    TMessageArg(std::u16string v) : FKind(TKind::Text), FText(std::move(v)) {}
    TMessageArg(std::u16string_view v) : FKind(TKind::Text), FText(v) {}
    TMessageArg(const char16_t* v) : FKind(TKind::Text), FText(v) {}
    TMessageArg(std::nullptr_t) : FKind(TKind::Nothing) {}

    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>)
        TMessageArg(T v)
        : FInt(static_cast<std::int64_t>(v)) {
        const bool fits = std::is_signed_v<T>
                              ? (static_cast<std::int64_t>(v) >= INT32_MIN && static_cast<std::int64_t>(v) <= INT32_MAX)
                              : static_cast<std::uint64_t>(v) <= INT32_MAX;
        FKind = fits ? TKind::Int32 : TKind::Int64;
        if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
            if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(INT64_MAX)) FInt = INT64_MAX;
        }
    }

    TKind Kind() const { return FKind; }
    std::int64_t AsInteger() const { return FInt; }
    double AsDouble() const { return FDouble; }
    const std::u16string& AsText() const { return FText; }

private:
    TKind FKind;
    std::int64_t FInt = 0;
    double FDouble = 0;
    std::u16string FText;
};

// Replaces each "{n}" or "{n:spec}" of the template by argument n. A broken
// placeholder drops its "{" and keeps the rest as text; "{{" is a literal "{".
// Floating-point arguments use the current settings (the Inv form: the invariant ones).
std::u16string FormatPlaceholders(std::u16string_view templ, std::span<const TMessageArg> args);
std::u16string FormatPlaceholdersInv(std::u16string_view templ, std::span<const TMessageArg> args);
std::u16string FormatPlaceholders(std::u16string_view templ, std::span<const TMessageArg> args,
                                  const TFormatSettings& settings);

} // namespace sorvelin::engine

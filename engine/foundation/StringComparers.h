#pragma once
// The engine's shared text comparers: they decide whether two texts are the
// same dictionary key and hash them with MurmurHashText. The shared instances
// live for the whole process; never free what a getter returns.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sorvelin::engine {

class TStringComparer {
public:
    virtual ~TStringComparer() = default;
    virtual std::int32_t Compare(std::u16string_view left, std::u16string_view right) const = 0;
    virtual bool Equals(std::u16string_view left, std::u16string_view right) const = 0;
    virtual std::int32_t GetHashCode(std::u16string_view value) const = 0;
};

// Ordinal comparison; without CaseSensitive both texts are first lower-cased by
// the user-locale mapping (every character). Compare orders by the texts'
// UTF-16 little-endian bytes (low byte first), then by length.
class TDvrOrdinalStringComparer : public TStringComparer {
public:
    explicit TDvrOrdinalStringComparer(bool caseSensitive) : FCaseSensitive(caseSensitive) {}
    bool CaseSensitive() const { return FCaseSensitive; }
    std::int32_t Compare(std::u16string_view left, std::u16string_view right) const override;
    bool Equals(std::u16string_view left, std::u16string_view right) const override;
    std::int32_t GetHashCode(std::u16string_view value) const override;

private:
    bool FCaseSensitive;
};

// Ignores the case of ASCII letters only.
class TCaseInsensitiveStringComparer : public TStringComparer {
public:
    std::int32_t Compare(std::u16string_view left, std::u16string_view right) const override;
    bool Equals(std::u16string_view left, std::u16string_view right) const override;
    std::int32_t GetHashCode(std::u16string_view value) const override;
};

// The ignore-case ordinal comparer, used by the engine's text-keyed dictionaries.
const TDvrOrdinalStringComparer& GetOrdinalComparer();
const TDvrOrdinalStringComparer& GetDefaultStringComparer();
// The case-sensitive ordinal comparer.
const TDvrOrdinalStringComparer& GetStringComparer();
const TDvrOrdinalStringComparer& GetStringComparerInstance();
const TCaseInsensitiveStringComparer& GetCaseInsensitiveComparer();

// Adapters for standard containers, e.g.
//   std::unordered_map<std::u16string, int, TStringComparerHash, TStringComparerEqual>
//       names(16, TStringComparerHash{&GetOrdinalComparer()}, TStringComparerEqual{&GetOrdinalComparer()});
// Both are transparent, so lookups take a std::u16string_view.
struct TStringComparerHash {
    using is_transparent = void;
    const TStringComparer* Comparer = &GetOrdinalComparer();
    std::size_t operator()(std::u16string_view s) const { return static_cast<std::uint32_t>(Comparer->GetHashCode(s)); }
};
struct TStringComparerEqual {
    using is_transparent = void;
    const TStringComparer* Comparer = &GetOrdinalComparer();
    bool operator()(std::u16string_view a, std::u16string_view b) const { return Comparer->Equals(a, b); }
};
struct TStringComparerLess {
    using is_transparent = void;
    const TStringComparer* Comparer = &GetOrdinalComparer();
    bool operator()(std::u16string_view a, std::u16string_view b) const { return Comparer->Compare(a, b) < 0; }
};

} // namespace sorvelin::engine

/*
 * Stores shape options as a map from option id to a typed value: a 64-bit number, a byte array or
 * an image byte array. The getters decode the richer types out of these forms: 16.16 fixed-point
 * values and groups of booleans are packed into a number, while texts and hyperlinks are read from
 * byte arrays. Setting a number to its default, or a text or byte array to empty, erases the
 * entry, so an absent entry means "use the caller's default". The setters whose names end in
 * Checked compare the option's declared type with the kind being set and then hand over to the
 * plain setters.
 */
#include "engine/foundation/ShapeOptionList.h"

#include <cmath>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/HLinkFactory.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

namespace {

// The numeric id is the map key, and FindGroup also steps through neighbouring options by adding
// to it.
std::int32_t Id(TShapeOption option) {
    return static_cast<std::int32_t>(option);
}

// Text options are UTF-16 but for two kept in another encoding.
enum class TTextEncoding { Ascii, Utf8, Utf16 };

TTextEncoding EncodingOf(TShapeOption option) {
    if (option == TShapeOption::gtextRTF) return TTextEncoding::Ascii;
    if (option == TShapeOption::wzEquationXML) return TTextEncoding::Utf8;
    return TTextEncoding::Utf16;
}

// Doubles far outside what an option holds cannot become 64-bit numbers.
std::int64_t CheckedInt64(double value) {
    // The comparison is negated so that NaN, for which every comparison is false, is rejected as
    // well. The limit lies just below 2^63 (about 9.22e18), beyond which the cast would be
    // undefined.
    if (!(std::fabs(value) < 9.2e18)) throw EDevuRerException(TEngineError::RangeCheck);
    return static_cast<std::int64_t>(value);
}

} // namespace

std::u16string ShapeOptionValueTypeToString(TShapeOptionValueType type) {
    switch (type) {
    case TShapeOptionValueType::Empty:
        return u"Empty";
    case TShapeOptionValueType::Number:
        return u"Number";
    case TShapeOptionValueType::ByteArray:
        return u"ByteArray";
    case TShapeOptionValueType::ImageByteArray:
        return u"ImageByteArray";
    }
    // Reached only by a value cast from outside the enumeration; it yields an empty name.
    return {};
}

// ---- values ----

TShapeOptionValue TShapeOptionValue::CreateNumber(std::int64_t number) {
    return CreateNumberFlagged(false, number);
}

// The flag marks the number as a reference to a stored picture rather than a plain value;
// GetBlipBytes follows the number only when it is set.
TShapeOptionValue TShapeOptionValue::CreateNumberFlagged(bool blipReference, std::int64_t number) {
    TShapeOptionValue v;
    v.Kind = TShapeOptionValueType::Number;
    v.Number = number;
    v.BlipReference = blipReference;
    return v;
}

TShapeOptionValue TShapeOptionValue::CreateByteArray(TBytes bytes) {
    return CreateBytes(std::move(bytes), false);
}

TShapeOptionValue TShapeOptionValue::CreateBytes(TBytes bytes, bool isImage) {
    TShapeOptionValue v;
    v.Kind = isImage ? TShapeOptionValueType::ImageByteArray : TShapeOptionValueType::ByteArray;
    // The buffer is shared and const, so copying a value copies a pointer and no copy can change
    // the bytes another one sees.
    v.Bytes = std::make_shared<const TBytes>(std::move(bytes));
    return v;
}

void TShapeOptionValue::CheckType(TShapeOptionValueType kind) const {
    // The error names the kind held first and the kind asked for second.
    if (Kind != kind)
        Raise(TEngineError::IncompatibleTypes,
              {ShapeOptionValueTypeToString(Kind), ShapeOptionValueTypeToString(kind)});
}

std::int64_t TShapeOptionValue::GetNumber() const {
    CheckType(TShapeOptionValueType::Number);
    return Number;
}

// Unlike GetNumber this does not raise on another kind: a number or an empty value gives an empty
// array. The result is a copy, so the caller may change it freely.
TBytes TShapeOptionValue::GetBytes() const {
    if ((IsByteArray() || IsImageByteArray()) && Bytes) return *Bytes;
    return {};
}

THyperLink TShapeOptionValue::GetHyperLink() const {
    CheckType(TShapeOptionValueType::ByteArray);
    // The record's body starts with the cell range the option does not keep.
    TBytes body(8, 0);
    // The option's bytes go after the eight zero bytes, which puts them at the offset where the
    // record parser expects them.
    if (Bytes) body.insert(body.end(), Bytes->begin(), Bytes->end());
    return HLinkFactoryInstance().CreateHyperLink(body);
}

bool TShapeOptionValue::Equals(const TShapeOptionValue& other) const {
    // An empty value equals nothing, not even another empty value.
    if (other.IsEmpty() || IsEmpty() || other.Kind != Kind) return false;
    if (IsNumber()) return Number == other.Number;
    return Bytes == other.Bytes;
}

// ---- the list ----

void TShapeOptionList::SetValue(TShapeOption option, const TShapeOptionValue& value) {
    FOptions[Id(option)] = value;
}

TShapeOptionValue TShapeOptionList::GetValue(TShapeOption option) const {
    const auto it = FOptions.find(Id(option));
    return it == FOptions.end() ? TShapeOptionValue() : it->second;
}

std::vector<TShapeOption> TShapeOptionList::GetKeys() const {
    std::vector<TShapeOption> keys;
    keys.reserve(FOptions.size());
    // Only ids in the map are listed; a hyperlink held in FHyperlink adds no key.
    for (const auto& [id, value] : FOptions)
        keys.push_back(static_cast<TShapeOption>(id));
    return keys;
}

// An entry of another kind counts as absent here, so this answers the default instead of raising
// as the value's own GetNumber does.
std::int64_t TShapeOptionList::GetNumber(TShapeOption option, std::int64_t defaultValue) const {
    const auto it = FOptions.find(Id(option));
    return it != FOptions.end() && it->second.IsNumber() ? it->second.Number : defaultValue;
}

void TShapeOptionList::SetNumber(TShapeOption option, std::int64_t value, std::int64_t defaultValue) {
    // The default is not stored, so a later read must pass the same default to get this value
    // back. Erasing also drops an entry of another kind under that option.
    if (value == defaultValue)
        FOptions.erase(Id(option));
    else
        FOptions[Id(option)] = TShapeOptionValue::CreateNumber(value);
}

std::int32_t TShapeOptionList::GetNumberInt32(TShapeOption option, std::int64_t defaultValue) const {
    // Keeps the low 32 bits and reads them as signed: a stored 4294967295 comes back as -1, where
    // a checked conversion would refuse it.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetNumber(option, defaultValue)));
}

// Only the default is 32 bits wide: it is sign-extended here and zero-extended in GetNumberUInt,
// so the bits 0xFFFFFFFF mean -1 here and 4294967295 there. A stored number is returned at its
// full 64 bits.
std::int64_t TShapeOptionList::GetNumberInt(TShapeOption option, std::int32_t defaultValue) const {
    return GetNumber(option, defaultValue);
}

std::int64_t TShapeOptionList::GetNumberUInt(TShapeOption option, std::uint32_t defaultValue) const {
    return GetNumber(option, defaultValue);
}

double TShapeOptionList::GetFixed(TShapeOption option, double defaultValue) const {
    const auto it = FOptions.find(Id(option));
    if (it == FOptions.end() || !it->second.IsNumber()) return defaultValue;
    const auto n = static_cast<std::uint64_t>(it->second.Number);
    // The upper 16 bits are a signed whole part and the lower 16 an unsigned fraction that is
    // always added. For -1.5 the stored low bits are 0xFFFE8000: the whole part is -2, the
    // fraction 0x8000 / 65536 = 0.5, and the sum is -1.5.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(n >> 16)) + static_cast<double>(n & 0xFFFF) / 65536.0;
}

void TShapeOptionList::SetFixed(TShapeOption option, double value, double defaultValue) {
    if (value == defaultValue) {
        FOptions.erase(Id(option));
        return;
    }
    // Rounding down, not toward zero, keeps the fraction non-negative, as GetFixed expects. For
    // -1.5 the whole is -2 and the fraction 0.5 * 65536 = 32768, so -131072 + 32768 = -98304 is
    // stored. Digits finer than 1/65536 are cut off.
    const double whole = std::floor(value);
    const std::int64_t fraction = CheckedInt64((value - whole) * 65536) & 0xFFFF;
    FOptions[Id(option)] = TShapeOptionValue::CreateNumber(CheckedInt64(whole * 65536) + fraction);
}

// Adjacent boolean options share one number, stored under the last id of their run. The bit index
// is the distance to that last id: if ids 10 to 12 are boolean and 13 is not, option 10 gives
// group 12 and bit 2, and option 12 gives bit 0. An option that is not boolean is its own group
// with bit 0.
TShapeOption TShapeOptionList::FindGroup(TShapeOption option, std::int32_t& bitIndex) {
    std::int32_t id = Id(option);
    bitIndex = 0;
    if (GetShapeOptionType(option) != TShapeOptionType::Boolean) return option;
    while (GetShapeOptionType(static_cast<TShapeOption>(id + 1)) == TShapeOptionType::Boolean) {
        ++id;
        ++bitIndex;
    }
    return static_cast<TShapeOption>(id);
}

bool TShapeOptionList::GetGroupBool(TShapeOption group, bool defaultValue, std::int32_t bitIndex) const {
    const auto it = FOptions.find(Id(group));
    if (it == FOptions.end() || !it->second.IsNumber() || bitIndex < 0 || bitIndex > 15) return defaultValue;
    const auto n = static_cast<std::uint64_t>(it->second.Number);
    // Bit bitIndex + 16 tells whether the boolean was set at all; without it the value bit means
    // nothing and the default applies. This keeps an explicit false apart from an unset option.
    if ((n & (std::uint64_t(1) << (bitIndex + 16))) == 0) return defaultValue;
    return (n & (std::uint64_t(1) << bitIndex)) != 0;
}

bool TShapeOptionList::GetBool(TShapeOption option, bool defaultValue) const {
    std::int32_t bit = 0;
    const TShapeOption group = FindGroup(option, bit);
    return GetGroupBool(group, defaultValue, bit);
}

void TShapeOptionList::SetBool(TShapeOption option, bool value) {
    std::int32_t bit = 0;
    const TShapeOption group = FindGroup(option, bit);
    SetGroupBool(group, value, bit);
}

void TShapeOptionList::SetGroupBool(TShapeOption group, bool value, std::int32_t bitIndex) {
    // The number has 16 value bits below 16 "is set" bits, so a higher index would run into the
    // other half.
    if (bitIndex < 0 || bitIndex > 15) throw EDevuRerException(TEngineError::RangeCheck);
    const auto it = FOptions.find(Id(group));
    // Starting from the stored number preserves the other booleans of the group; an entry that is
    // no number is replaced, starting from 0.
    std::uint64_t n = it != FOptions.end() && it->second.IsNumber() ? static_cast<std::uint64_t>(it->second.Number) : 0;
    // Setting bit 1 to true in an absent group stores 0x00020002; setting it to false stores
    // 0x00020000, which reads as false even when the default is true.
    n |= std::uint64_t(1) << (bitIndex + 16);
    if (value)
        n |= std::uint64_t(1) << bitIndex;
    else
        n &= ~(std::uint64_t(1) << bitIndex) & 0xFFFFFFFFu;
    FOptions[Id(group)] = TShapeOptionValue::CreateNumber(static_cast<std::int64_t>(n));
}

std::u16string TShapeOptionList::GetString(TShapeOption option, const std::u16string& defaultValue) const {
    const auto it = FOptions.find(Id(option));
    if (it == FOptions.end() || !it->second.IsByteArray() || !it->second.Bytes) return defaultValue;
    const TBytes& bytes = *it->second.Bytes;
    std::u16string text;
    switch (EncodingOf(option)) {
    case TTextEncoding::Ascii:
        text = Latin1ToUtf16(bytes.data(), bytes.size());
        break;
    case TTextEncoding::Utf8:
        text = ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        break;
    case TTextEncoding::Utf16:
        // A trailing odd byte is dropped, since it is half a UTF-16 unit: 5 bytes are read as 4.
        text = Utf16LeBytesToText(bytes.data(), bytes.size() & ~std::size_t(1));
        break;
    }
    // SetString writes one terminating NUL, but stored data may hold several or none, so all
    // trailing ones are removed. NULs inside the text stay.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

void TShapeOptionList::SetString(TShapeOption option, const std::u16string& text) {
    if (text.empty()) {
        FOptions.erase(Id(option));
        return;
    }
    // The terminator is added before encoding, so it takes the width of the chosen encoding: two
    // bytes in UTF-16, one in UTF-8.
    const std::u16string withNul = text + u'\0';
    TBytes bytes;
    switch (EncodingOf(option)) {
    case TTextEncoding::Ascii: {
        const std::string ascii = Utf16ToAnsi(withNul);
        bytes.assign(ascii.begin(), ascii.end());
        break;
    }
    case TTextEncoding::Utf8: {
        const std::string utf8 = ToUtf8(withNul);
        bytes.assign(utf8.begin(), utf8.end());
        break;
    }
    case TTextEncoding::Utf16:
        bytes = TextToUtf16LeBytes(withNul);
        break;
    }
    FOptions[Id(option)] = TShapeOptionValue::CreateByteArray(std::move(bytes));
}

// Answers plain byte arrays only; an image byte array gives an empty result here and is read
// through GetBlipBytes.
TBytes TShapeOptionList::GetBytes(TShapeOption option) const {
    const auto it = FOptions.find(Id(option));
    return it != FOptions.end() && it->second.IsByteArray() ? it->second.GetBytes() : TBytes();
}

void TShapeOptionList::SetBytes(TShapeOption option, TBytes bytes, bool isImage) {
    if (bytes.empty())
        FOptions.erase(Id(option));
    else
        FOptions[Id(option)] = TShapeOptionValue::CreateBytes(std::move(bytes), isImage);
}

TBytes TShapeOptionList::GetBlipBytes(IDrawingImageSource* images, const std::u16string& objectName,
                                      TShapeOption option) const {
    const TShapeOptionValue value = GetValue(option);
    // A picture set through SetBlipChecked is an image byte array: it reads back too.
    if (value.IsByteArray() || value.IsImageByteArray()) return value.GetBytes();
    // Numbers written by SetNumber carry no reference flag, so they are never taken for a picture.
    // The image source is needed only on this path and may be null when the bytes are stored in
    // the option itself.
    if (value.IsNumber() && value.BlipReference && value.Number > 0) {
        if (!images) Raise(TEngineError::InternalError);
        return images->GetImageDataByName(value.Number, objectName);
    }
    return {};
}

TDrawingHyperlink TShapeOptionList::GetHyperlink(TShapeOption option, const TDrawingHyperlink& defaultValue) const {
    // For this option a link held in FHyperlink takes precedence over the one encoded in the
    // option's bytes.
    if (option == TShapeOption::pihlShape && !FHyperlink.IsEmpty()) return FHyperlink;
    const TShapeOptionValue value = GetValue(option);
    if (!value.IsByteArray()) return defaultValue;
    return TDrawingHyperlink::FromHyperLink(value.GetHyperLink());
}

// The Checked setters call this before they store anything, so a mismatch leaves the list as it
// was.
void TShapeOptionList::CheckKind(TShapeOption option, TShapeOptionType kind) const {
    if (GetShapeOptionType(option) != kind) Raise(TEngineError::ShapeOptionValueType, {ShapeOptionToString(option)});
}

void TShapeOptionList::SetNumberChecked(TShapeOption option, double value) {
    const TShapeOptionType kind = GetShapeOptionType(option);
    if (kind == TShapeOptionType::FixedPoint) {
        // With 0 as the default, setting 0 removes the entry; the same holds for the integer
        // branch below.
        SetFixed(option, value, 0);
        return;
    }
    if (kind != TShapeOptionType::Integer && kind != TShapeOptionType::Enumeration)
        Raise(TEngineError::ShapeOptionValueType, {ShapeOptionToString(option)});
    // The fraction is cut toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    SetNumber(option, CheckedInt64(std::trunc(value)), 0);
}

void TShapeOptionList::SetBoolChecked(TShapeOption option, bool value) {
    CheckKind(option, TShapeOptionType::Boolean);
    SetBool(option, value);
}

void TShapeOptionList::SetHyperlinkChecked(TShapeOption option, const TDrawingHyperlink& link) {
    CheckKind(option, TShapeOptionType::Hyperlink);
    SetHyperlink(link);
}

void TShapeOptionList::SetStringChecked(TShapeOption option, const std::u16string& text) {
    CheckKind(option, TShapeOptionType::String);
    SetString(option, text);
}

void TShapeOptionList::SetBlipChecked(TShapeOption option, TBytes bytes) {
    CheckKind(option, TShapeOptionType::Blip);
    // The image flag gives the value its own kind, which GetBlipBytes accepts beside plain byte
    // arrays.
    SetBytes(option, std::move(bytes), true);
}

void TShapeOptionList::SetArrayChecked(TShapeOption option, TBytes bytes) {
    CheckKind(option, TShapeOptionType::Array);
    SetBytes(option, std::move(bytes), false);
}

IShapeOptionList TShapeOptionList::Clone() const {
    auto list = std::make_shared<TShapeOptionList>();
    // The copied values go on sharing their byte buffers with this list; later setters replace
    // whole entries, so neither list affects the other.
    list->FOptions = FOptions;
    list->FExtraData = FExtraData;
    return list;
}

bool TShapeOptionList::Equals(const TShapeOptionList& other) const {
    // Ids are unique, so with equal sizes it is enough to look up this list's entries in the other
    // one.
    if (FOptions.size() != other.FOptions.size()) return false;
    for (const auto& [id, value] : FOptions) {
        const auto it = other.FOptions.find(id);
        if (it == other.FOptions.end() || !value.Equals(it->second)) return false;
    }
    return FHyperlink == other.FHyperlink && FExtraData == other.FExtraData;
}

IShapeOptionList CreateShapeOptionList() {
    return std::make_shared<TShapeOptionList>();
}

} // namespace sorvelin::engine

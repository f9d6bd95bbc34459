#pragma once
// The Office Art options of a drawing object (fill, line, shadow, text,
// geometry, protection ...): a map from option id to a typed value, with the
// defaults, boolean groups and checked setters of the drawing format.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DrawingHyperlink.h"
#include "engine/foundation/ShapeOption.h"

namespace sorvelin::engine {

enum class TShapeOptionValueType : std::int32_t { Empty = 0, Number = 1, ByteArray = 2, ImageByteArray = 3 };
std::u16string ShapeOptionValueTypeToString(TShapeOptionValueType type);

using TSharedBytes = std::shared_ptr<const TBytes>;

struct TShapeOptionValue {
    TShapeOptionValueType Kind = TShapeOptionValueType::Empty;
    std::int64_t Number = 0;
    TSharedBytes Bytes;         // shared, never changed, by copies
    bool BlipReference = false; // a Number that is the 1-based index of a workbook picture

    static TShapeOptionValue Clear() { return TShapeOptionValue(); }
    static TShapeOptionValue CreateNumber(std::int64_t number);
    static TShapeOptionValue CreateNumberFlagged(bool blipReference, std::int64_t number);
    static TShapeOptionValue CreateByteArray(TBytes bytes);
    static TShapeOptionValue CreateBytes(TBytes bytes, bool isImage);
    TShapeOptionValue Copy() const { return *this; }

    bool IsEmpty() const { return Kind == TShapeOptionValueType::Empty; }
    bool HasValue() const { return !IsEmpty(); }
    bool IsNumber() const { return Kind == TShapeOptionValueType::Number; }
    bool IsByteArray() const { return Kind == TShapeOptionValueType::ByteArray; }
    bool IsImageByteArray() const { return Kind == TShapeOptionValueType::ImageByteArray; }
    // IncompatibleTypes for a value of another kind.
    std::int64_t GetNumber() const;
    // The bytes of either byte kind, else empty.
    TBytes GetBytes() const;
    // The bytes as a hyperlink object of a binary hyperlink record; IncompatibleTypes unless ByteArray.
    THyperLink GetHyperLink() const;
    void CheckType(TShapeOptionValueType kind) const;

    // Empty equals nothing; numbers by number; byte arrays only when shared.
    bool Equals(const TShapeOptionValue& other) const;
    friend bool operator!=(const TShapeOptionValue& a, const TShapeOptionValue& b) { return !a.Equals(b); }
};

// The workbook's pictures, as GetBlipBytes asks for them.
class IDrawingImageSource {
public:
    virtual ~IDrawingImageSource() = default;
    // The bytes of the picture with the 1-based index; the object's name is passed along.
    virtual TBytes GetImageDataByName(std::int64_t imageIndex, const std::u16string& objectName) = 0;
};

class TShapeOptionList;
using IShapeOptionList = std::shared_ptr<TShapeOptionList>;

class TShapeOptionList {
public:
    void SetValue(TShapeOption option, const TShapeOptionValue& value);
    // Empty when absent.
    TShapeOptionValue GetValue(TShapeOption option) const;
    std::vector<TShapeOption> GetKeys() const;

    // ---- numbers: a value equal to the default removes the option ----
    std::int64_t GetNumber(TShapeOption option, std::int64_t defaultValue) const;
    void SetNumber(TShapeOption option, std::int64_t value, std::int64_t defaultValue);
    // The number's low 32 bits, signed.
    std::int32_t GetNumberInt32(TShapeOption option, std::int64_t defaultValue) const;
    std::int64_t GetNumberInt(TShapeOption option, std::int32_t defaultValue) const;
    std::int64_t GetNumberUInt(TShapeOption option, std::uint32_t defaultValue) const;
    // 16.16 fixed point.
    double GetFixed(TShapeOption option, double defaultValue) const;
    void SetFixed(TShapeOption option, double value, double defaultValue);

    // ---- flags of boolean groups ----
    // The flag at bitIndex of the group, when its use bit (bitIndex + 16) is set.
    bool GetGroupBool(TShapeOption group, bool defaultValue, std::int32_t bitIndex) const;
    bool GetBool(TShapeOption option, bool defaultValue) const;
    void SetBool(TShapeOption option, bool value);
    void SetGroupBool(TShapeOption group, bool value, std::int32_t bitIndex);
    // The group option holding a boolean option, and the flag's bit in it.
    static TShapeOption FindGroup(TShapeOption option, std::int32_t& bitIndex);

    // ---- texts, bytes, hyperlinks ----
    std::u16string GetString(TShapeOption option, const std::u16string& defaultValue) const;
    // An empty text removes the option.
    void SetString(TShapeOption option, const std::u16string& text);
    // Plain byte arrays only (not pictures).
    TBytes GetBytes(TShapeOption option) const;
    // Empty bytes remove the option.
    void SetBytes(TShapeOption option, TBytes bytes, bool isImage);
    // The bytes of a picture option; a picture kept in the workbook comes from the images.
    TBytes GetBlipBytes(IDrawingImageSource* images, const std::u16string& objectName, TShapeOption option) const;
    void SetHyperlink(const TDrawingHyperlink& link) { FHyperlink = link; }
    TDrawingHyperlink GetHyperlink(TShapeOption option, const TDrawingHyperlink& defaultValue) const;
    void SetExtraData(const TBytes& bytes) { FExtraData = bytes; }
    TBytes GetExtraData() const { return FExtraData; }

    // ---- setters by the option's kind: ShapeOptionValueType for another kind ----
    void SetNumberChecked(TShapeOption option, double value);
    void SetBoolChecked(TShapeOption option, bool value);
    void SetHyperlinkChecked(TShapeOption option, const TDrawingHyperlink& link);
    void SetStringChecked(TShapeOption option, const std::u16string& text);
    void SetBlipChecked(TShapeOption option, TBytes bytes);
    void SetArrayChecked(TShapeOption option, TBytes bytes);

    // Values share their byte arrays; the hyperlink is not copied.
    IShapeOptionList Clone() const;
    bool Equals(const TShapeOptionList& other) const;

private:
    void CheckKind(TShapeOption option, TShapeOptionType kind) const;

    TDrawingHyperlink FHyperlink;
    TBytes FExtraData;
    std::unordered_map<std::int32_t, TShapeOptionValue> FOptions;
};

IShapeOptionList CreateShapeOptionList();

} // namespace sorvelin::engine

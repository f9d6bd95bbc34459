#pragma once
// Constants written in a formula (numbers, texts, booleans, error values) and
// references to defined names.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/FormulaValue.h"

namespace sorvelin::engine {

class TDataToken : public TBaseParsedToken {
public:
    explicit TDataToken(TFormulaValue value) : TBaseParsedToken(0), FValue(std::move(value)) {}
    // Equal values of the same class.
    bool SameToken(const TBaseParsedToken* other) const override;
    const TFormulaValue& Value() const { return FValue; }

protected:
    TFormulaValue FValue;
};

// A whole number as BIFF8 stores small integers.
class TIntDataToken : public TDataToken {
public:
    explicit TIntDataToken(std::int32_t value) : TDataToken(TFormulaValue(value)) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TIntDataToken>(*this); }
    std::int32_t GetId() const override { return 0x1E; }
    TTokenPtr CloneIfNeeded() const override;
    double GetValue() const { return FValue.Number(); }
};

class TNumDataToken : public TDataToken {
public:
    explicit TNumDataToken(double value) : TDataToken(TFormulaValue(value)) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TNumDataToken>(*this); }
    std::int32_t GetId() const override { return 0x1F; }
    TTokenPtr CloneIfNeeded() const override;
    double GetValue() const { return FValue.Number(); }
};

class TStrDataToken : public TDataToken {
public:
    // With checkLength, a text longer than 255 characters raises FormulaStringTooLong
    // quoting the text and the formula.
    TStrDataToken(std::u16string text, bool checkLength, std::u16string_view formulaText);
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TStrDataToken>(*this); }
    std::int32_t GetId() const override { return 0x17; }
    TTokenPtr CloneIfNeeded() const override;
    std::u16string GetText() const { return FValue.AsString(); }
};

class TBoolDataToken : public TDataToken {
public:
    explicit TBoolDataToken(bool value) : TDataToken(TFormulaValue(value)) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TBoolDataToken>(*this); }
    std::int32_t GetId() const override { return 0x1D; }
    TTokenPtr CloneIfNeeded() const override;
    bool GetValue() const { return FValue.AsBoolean(); }
};

// A BIFF error code: 0 #NULL!, 7 #DIV/0!, 15 #VALUE!, 23 #REF!, 29 #NAME?, 36 #NUM!, 42 #N/A.
class TErrDataToken : public TDataToken {
public:
    explicit TErrDataToken(std::int32_t code) : TDataToken(TFormulaValue::CreateError(code)) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TErrDataToken>(*this); }
    std::int32_t GetId() const override { return 0x1C; }
    TTokenPtr CloneIfNeeded() const override;
    std::int32_t GetErrorCode() const { return FValue.AsError(); }
};

// A defined name of this workbook by its 1-based index in the name list.
class TNameToken : public TBaseParsedToken {
public:
    TNameToken(std::int32_t id, std::int32_t nameIndex) : TBaseParsedToken(0), FId(id), FNameIndex(nameIndex) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TNameToken>(*this); }
    std::int32_t GetId() const override { return FId; }
    void SetId(std::int32_t id) override { FId = id; }
    // Same class, name index and id; the busy flag does not count.
    bool SameToken(const TBaseParsedToken* other) const override;

    std::int32_t NameIndex() const { return FNameIndex; }
    void SetNameIndex(std::int32_t nameIndex) { FNameIndex = nameIndex; }
    // Set while the name's own formula is being evaluated, to catch a name that refers to itself.
    bool Busy() const { return FBusy != 0; }
    void SetBusy(bool busy) { FBusy = busy ? 1 : 0; }

protected:
    std::int32_t FId;
    std::uint8_t FBusy = 0;
    std::int32_t FNameIndex;
};

// A name through an extern sheet: for this workbook one of its names, for
// another book one of that book's external names (1-based).
class TNameXToken : public TNameToken {
public:
    TNameXToken(std::int32_t id, std::int32_t externSheet, std::int32_t nameIndex)
        : TNameToken(id, nameIndex), FExternSheet(externSheet) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TNameXToken>(*this); }
    std::int32_t GetExternSheet() const override { return FExternSheet; }
    void SetExternSheet(std::int32_t externSheet) override { FExternSheet = externSheet; }
    bool SameToken(const TBaseParsedToken* other) const override;

private:
    std::int32_t FExternSheet;
};

// The token when it is of that class (or derives from it), else null.
TDataToken* AsDataToken(TBaseParsedToken* token);
TNameToken* AsNameToken(TBaseParsedToken* token);
TNameXToken* AsNameXToken(TBaseParsedToken* token);

} // namespace sorvelin::engine

#pragma once
// Custom table styles in their two forms: the stored form (up to 28 elements,
// each pointing at a differential format of the workbook) and the public
// form handed out by the workbook object (sections holding the few format
// members a table style sets). Also the BIFF8 table-style records, which are
// kept as read and written back unchanged.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/OwnedRecordList.h"
#include "engine/foundation/StringComparers.h"

namespace sorvelin::engine {

class TWorkbookStyles;

constexpr std::int32_t TableStyleElementCount = 28;
constexpr std::int32_t TableStylesRecordId = 0x088E;
constexpr std::int32_t TableStyleRecordId = 0x088F;
constexpr std::int32_t TableStyleElementRecordId = 0x0890;

// The xlsx name of an element type 0..27 ("wholeTable" ...), empty outside.
std::u16string TableStyleElementName(std::int32_t elementType);

struct TTableApplyFont {
    bool Color = false, Style = false, StrikeOut = false, Underline = false;
    friend bool operator==(const TTableApplyFont&, const TTableApplyFont&) = default;
};
struct TTableFont {
    TExcelColor Color;
    TDvrFontStyles Style = 0;
    TDvrUnderline Underline = TDvrUnderline::None;
};
struct TTableApplyFill {
    bool Pattern = false, FgColor = false, BgColor = false;
    friend bool operator==(const TTableApplyFill&, const TTableApplyFill&) = default;
};
struct TTableApplyBorders {
    bool Left = false, Top = false, Right = false, Bottom = false, Vertical = false, Horizontal = false;
    friend bool operator==(const TTableApplyBorders&, const TTableApplyBorders&) = default;
};
struct TTableBorders {
    TDvrOneBorder Left, Top, Right, Bottom, Vertical, Horizontal;
};

class TTableFormat : public TDevuRerObject {
public:
    TTableApplyFont FApplyFont;
    TTableFont FFont;
    TTableApplyFill FApplyFill;
    TDvrFillPattern FFill;
    TTableApplyBorders FApplyBorders;
    TTableBorders FBorders;

    bool HasFont() const;
    bool HasBorders() const;
    bool SameAs(const TTableFormat& other) const;
};

class TCustomTableStyleSection : public TDevuRerObject {
public:
    TTableFormat FFormat;
    std::int32_t FSize = 0;
    bool SameAs(const TCustomTableStyleSection& other) const {
        return FSize == other.FSize && FFormat.SameAs(other.FFormat);
    }
};

class ICustomTableStyle : public TRefCountObject {
public:
    // Element types outside 0..27 raise ParameterOutOfRange naming "section".
    virtual TCustomTableStyleSection& CreateSection(std::int32_t elementType) = 0;
    virtual void DeleteSection(std::int32_t elementType) = 0;
    virtual std::shared_ptr<ICustomTableStyle> Clone() const = 0;
    virtual std::u16string GetName() const = 0;
    virtual void SetName(std::u16string name) = 0;
    virtual bool GetPivot() const = 0;
    virtual void SetPivot(bool value) = 0;
    virtual bool GetTable() const = 0;
    virtual void SetTable(bool value) = 0;
    virtual std::int32_t SectionCount() const { return TableStyleElementCount; }
    // Null when the section is absent.
    virtual TCustomTableStyleSection* GetSection(std::int32_t elementType) const = 0;
};

class TCustomTableStyle : public ICustomTableStyle {
public:
    explicit TCustomTableStyle(std::u16string name = {}) : FName(std::move(name)) {}
    TCustomTableStyleSection& CreateSection(std::int32_t elementType) override;
    void DeleteSection(std::int32_t elementType) override;
    std::shared_ptr<ICustomTableStyle> Clone() const override;
    std::u16string GetName() const override { return FName; }
    void SetName(std::u16string name) override { FName = std::move(name); }
    bool GetPivot() const override { return FPivot; }
    void SetPivot(bool value) override { FPivot = value; }
    bool GetTable() const override { return FTable; }
    void SetTable(bool value) override { FTable = value; }
    TCustomTableStyleSection* GetSection(std::int32_t elementType) const override;
    // Names ignoring case, flags, and every section.
    bool Equals(const TDevuRerObject& other) const override;

private:
    std::u16string FName;
    bool FPivot = false;
    bool FTable = false;
    std::array<std::unique_ptr<TCustomTableStyleSection>, TableStyleElementCount> FSections;
};

class TXlsxTableStyleElementRecord : public TDevuRerObject {
public:
    TXlsxTableStyleElementRecord(std::int32_t elementType, std::int32_t size, std::int32_t dxfIndex)
        : FElementType(elementType), FSize(size), FDxfIndex(dxfIndex) {}
    std::int32_t FElementType;
    std::int32_t FSize;
    std::int32_t FDxfIndex;
};

class TXlsxTableStyleRecord : public TDevuRerObject {
public:
    TXlsxTableStyleRecord(std::u16string name, bool table, bool pivot)
        : FName(std::move(name)), FPivot(pivot), FTable(table) {}

    // Ignored for a negative DXF, a type outside 0..27 or an element present already.
    void SetElement(std::int32_t elementType, std::int32_t size, std::int32_t dxfIndex);
    static constexpr std::int32_t ElementSlots() { return TableStyleElementCount; }
    const TXlsxTableStyleElementRecord* GetElement(std::int32_t elementType) const;
    std::int32_t ElementCount() const { return FElementCount; }
    const std::u16string& Name() const { return FName; }
    bool Pivot() const { return FPivot; }
    bool Table() const { return FTable; }

    // Registers the sections' formats as DXFs of the workbook.
    static std::unique_ptr<TXlsxTableStyleRecord> FromCustomStyle(const ICustomTableStyle& style,
                                                                  TWorkbookStyles& globals);
    // An element whose DXF is outside the list raises IndexOutOfBounds.
    std::shared_ptr<TCustomTableStyle> ToCustomStyle(const TWorkbookStyles& globals) const;
    std::unique_ptr<TXlsxTableStyleRecord> CloneWithName(const std::u16string& name) const;

private:
    std::array<std::unique_ptr<TXlsxTableStyleElementRecord>, TableStyleElementCount> FElements;
    std::int32_t FElementCount = 0;
    std::u16string FName;
    bool FPivot;
    bool FTable;
};

class TXlsxTableStyleRecordList : public TDevuRerObject {
public:
    std::u16string FDefaultTableStyle;
    std::u16string FDefaultPivotStyle;

    std::int32_t Count() const { return static_cast<std::int32_t>(FStyles.size()); }
    TXlsxTableStyleRecord* GetItem(std::int32_t index) const;
    void Add(std::unique_ptr<TXlsxTableStyleRecord> style);
    bool TryGetStyle(const std::u16string& name, TXlsxTableStyleRecord*& style) const;
    bool HasStyle(const std::u16string& name) const { return FByName.contains(name); }
    std::shared_ptr<TCustomTableStyle> GetCustomStyle(const std::u16string& name, const TWorkbookStyles& globals) const;
    std::shared_ptr<TCustomTableStyle> GetCustomStyleAt(std::int32_t index, const TWorkbookStyles& globals) const;
    // TableStyleNameEmpty and NameTooLong for a bad name; a style of that name is replaced in place.
    void SetCustomStyle(const ICustomTableStyle& style, TWorkbookStyles& globals);
    void Rename(const std::u16string& oldName, const std::u16string& newName);
    void DeleteAt(std::int32_t index);
    void DeleteByName(const std::u16string& name);
    void Clear();

private:
    std::vector<std::unique_ptr<TXlsxTableStyleRecord>> FStyles;
    std::unordered_map<std::u16string, TXlsxTableStyleRecord*, TStringComparerHash, TStringComparerEqual> FByName;
};

// The BIFF8 table-style records in the order read.
class TTableStyleRecordList : public TOwnedRecordList<TBaseRecord> {};

} // namespace sorvelin::engine

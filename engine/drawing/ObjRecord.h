#pragma once
// The OBJ record (0x005D) of a drawing object: a list of subrecords, each
// kept in the order the format prescribes, with the formulas inside them
// (macro, cell links, list ranges, picture formulas) read into token lists.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class IDataStream;
class IFormulaWorkbook;
class TFunctionCache;
class TParsedTokenList;
struct TSheetInfo;

// Subrecord types.
namespace TObjFt {
constexpr std::int32_t End = 0x00;
constexpr std::int32_t Macro = 0x04;
constexpr std::int32_t Gmo = 0x06;
constexpr std::int32_t Cf = 0x07;
constexpr std::int32_t PioGrbit = 0x08;
constexpr std::int32_t PictFmla = 0x09;
constexpr std::int32_t Cbls = 0x0A;
constexpr std::int32_t Rbo = 0x0B;
constexpr std::int32_t Sbs = 0x0C;
constexpr std::int32_t Nts = 0x0D;
constexpr std::int32_t SbsFmla = 0x0E;
constexpr std::int32_t GboData = 0x0F;
constexpr std::int32_t EdoData = 0x10;
constexpr std::int32_t RboData = 0x11;
constexpr std::int32_t CblsData = 0x12;
constexpr std::int32_t LbsData = 0x13;
constexpr std::int32_t CblsFmla = 0x14;
constexpr std::int32_t Cmo = 0x15;
} // namespace TObjFt

// What a subrecord needs while it is written: the workbook the formulas are
// written for (null only measures), and for a list box its height in twips.
struct TObjSaveContext {
    IFormulaWorkbook* Workbook = nullptr;
    bool ListBox = false;
    std::int32_t ListBoxHeight = 0;
};

// A stored formula block: cbFmla, cce, four unused bytes, the tokens and the
// bytes kept after them.
class TObjFormula : public TDevuRerObject {
public:
    TObjFormula();
    ~TObjFormula() override;
    // Parses the block at position (advanced past it); FileInvalid when
    // the block runs past the bytes or its token count past the block.
    static std::unique_ptr<TObjFormula> Create(std::span<const std::uint8_t> bytes, TFunctionCache* cache,
                                               IFormulaWorkbook* names, std::size_t& position);
    static std::unique_ptr<TObjFormula> CreateFromTokens(std::unique_ptr<TParsedTokenList> tokens);
    static std::unique_ptr<TObjFormula> CreateFromTokensAndBytes(std::unique_ptr<TParsedTokenList> tokens,
                                                                 std::vector<std::uint8_t> extra);

    // The block as written.
    std::vector<std::uint8_t> Encode(IFormulaWorkbook* workbook) const;
    void SaveToStream(IDataStream& stream, IFormulaWorkbook* workbook) const;
    std::int32_t TotalSize(IFormulaWorkbook* workbook) const;
    std::unique_ptr<TObjFormula> Clone(const TSheetInfo* sheetInfo) const;
    void SetTokens(std::unique_ptr<TParsedTokenList> tokens);
    void Clear();
    const TParsedTokenList& Tokens() const { return *FTokens; }
    TParsedTokenList& Tokens() { return *FTokens; }
    const std::vector<std::uint8_t>& ExtraBytes() const { return FExtra; }
    // Exactly one token, a table object (base id 2): an embedded object.
    bool IsEmbeddingFormula() const;
    bool HasTokens() const;

private:
    std::unique_ptr<TParsedTokenList> FTokens;
    std::vector<std::uint8_t> FExtra;
};

class TObjSubrecord : public TDevuRerObject {
public:
    virtual std::int32_t GetFt() const = 0;
    // offset: where the subrecord starts inside the record body.
    virtual void SaveToStream(IDataStream& stream, const TObjSaveContext& context, std::int32_t offset) = 0;
    virtual std::int32_t TotalSize(IFormulaWorkbook* workbook) const = 0;
    virtual std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const = 0;
    virtual bool HasExternRefs() const { return false; }
};

// A subrecord kept as its bytes, its 4-byte header included.
class TxObjSubrecord : public TObjSubrecord {
public:
    explicit TxObjSubrecord(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes)) {}
    std::int32_t GetFt() const override;
    void SaveToStream(IDataStream& stream, const TObjSaveContext& context, std::int32_t offset) override;
    std::int32_t TotalSize(IFormulaWorkbook*) const override { return static_cast<std::int32_t>(FBytes.size()); }
    std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const override;
    std::vector<std::uint8_t>& Bytes() { return FBytes; }
    const std::vector<std::uint8_t>& Bytes() const { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
};

// A subrecord whose content is a formula: ft, the header bytes between ft and
// the formula, the formula block and the bytes after it.
class TFmlaObjSubrecord : public TObjSubrecord {
public:
    TFmlaObjSubrecord(std::int32_t ft, std::vector<std::uint8_t> header, std::unique_ptr<TObjFormula> formula,
                      std::vector<std::uint8_t> trailing);
    ~TFmlaObjSubrecord() override;
    std::int32_t GetFt() const override { return FFt; }
    void SaveToStream(IDataStream& stream, const TObjSaveContext& context, std::int32_t offset) override;
    std::int32_t TotalSize(IFormulaWorkbook* workbook) const override;
    std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const override;
    virtual void PrepareSave(std::int32_t offset, IFormulaWorkbook* workbook) {}

    TObjFormula& Formula() const { return *FFormula; }
    void SetFormula(std::unique_ptr<TObjFormula> formula) { FFormula = std::move(formula); }
    const std::vector<std::uint8_t>& HeaderBytes() const { return FHeader; }
    const std::vector<std::uint8_t>& TrailingBytes() const { return FTrailing; }
    std::vector<std::uint8_t>& TrailingBytes() { return FTrailing; }

protected:
    // The blocks after the trailing bytes (the picture formula's two more).
    virtual void SaveMore(IDataStream& stream, IFormulaWorkbook* workbook) const {}
    virtual std::int32_t MoreSize(IFormulaWorkbook* workbook) const { return 0; }
    void CopyInto(TFmlaObjSubrecord& target, const TSheetInfo* sheetInfo) const;

    std::int32_t FFt;
    std::vector<std::uint8_t> FHeader;
    std::unique_ptr<TObjFormula> FFormula;
    std::vector<std::uint8_t> FTrailing;
};

// The picture formula (ft 9): the main formula, and for a control its linked
// cell and list-fill formulas after the key.
class TPicFmlaObjSubrecord : public TFmlaObjSubrecord {
public:
    TPicFmlaObjSubrecord(std::vector<std::uint8_t> header, std::unique_ptr<TObjFormula> formula,
                         std::vector<std::uint8_t> trailing, std::unique_ptr<TObjFormula> linkedCell,
                         std::unique_ptr<TObjFormula> listFillRange);
    ~TPicFmlaObjSubrecord() override;
    std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const override;
    // cb becomes the sizes of the three blocks plus the trailing bytes.
    void PrepareSave(std::int32_t offset, IFormulaWorkbook* workbook) override;

    TObjFormula* LinkedCell() const { return FLinkedCell.get(); }
    TObjFormula* ListFillRange() const { return FListFillRange.get(); }
    // Null tokens leave the slot empty (an empty block is still written while the other one is set).
    void SetLinkedCell(std::unique_ptr<TParsedTokenList> tokens);
    void SetListFillRange(std::unique_ptr<TParsedTokenList> tokens);

protected:
    void SaveMore(IDataStream& stream, IFormulaWorkbook* workbook) const override;
    std::int32_t MoreSize(IFormulaWorkbook* workbook) const override;

private:
    std::unique_ptr<TObjFormula> FLinkedCell;
    std::unique_ptr<TObjFormula> FListFillRange;
};

// The list data (ft 0x13); its trailing bytes run to the end of the record.
class TLbsDataSubrecord : public TFmlaObjSubrecord {
public:
    TLbsDataSubrecord(std::vector<std::uint8_t> header, std::unique_ptr<TObjFormula> formula,
                      std::vector<std::uint8_t> trailing);
    std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const override;
    // cbFContinued becomes 8220 less the subrecord's offset.
    void PrepareSave(std::int32_t offset, IFormulaWorkbook* workbook) override;
};

class TObjRecord : public TBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x005D;

    ~TObjRecord() override;
    // Parses a record body; FileInvalid when a subrecord runs past the
    // body, when a type comes twice, or when there is no ftCmo.
    static std::unique_ptr<TObjRecord> Create(std::span<const std::uint8_t> body, TFunctionCache* cache,
                                              IFormulaWorkbook* names);
    static std::unique_ptr<TObjRecord> CreateEmpty();

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return RecordId; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;
    // A list box's record: its scroll data's page step follows the box's height in twips.
    void SaveAsListBox(IDataStream& stream, const TSaveData& saveData, std::int32_t heightInTwips);
    std::int32_t BodySize(IFormulaWorkbook* workbook) const;

    // Internal assertion (AdapterInternalError) for a type already held.
    void AddSubrecord(std::unique_ptr<TObjSubrecord> subrecord);
    std::int32_t SubrecordCount() const { return static_cast<std::int32_t>(FSubrecords.size()); }
    TObjSubrecord& GetSubrecord(std::int32_t index) const { return *FSubrecords[static_cast<std::size_t>(index)]; }
    TObjSubrecord* FindSubrecord(std::int32_t ft) const;
    TxObjSubrecord* FindRawSubrecord(std::int32_t ft) const;
    TFmlaObjSubrecord* FindFormulaSubrecord(std::int32_t ft) const;
    TPicFmlaObjSubrecord* FindPictFormula() const;

    // ftCmo: object type, id and flags (the subrecord must exist).
    std::int32_t GetObjectType() const;
    std::int32_t GetObjectId() const;
    void SetObjectId(std::int32_t id);
    std::int32_t GetCmoFlags() const;
    bool HasPictFormula() const { return FindPictFormula() != nullptr; }
    // ftCblsData: 0 unchecked, 1 checked, 2 mixed; 2 without the subrecord.
    std::int32_t GetCheckState() const;
    bool HasExternRefs() const;

    // Replaces the tokens of the formula subrecord of that type, or adds the subrecord with the
    // type's default bytes around the formula.
    void SetFormula(std::int32_t ft, std::unique_ptr<TParsedTokenList> tokens);
    // The picture formula of an embedded object or an ActiveX control: one table-object token with the
    // class name after it, then the object's storage number, or for a control its place in the
    // controls stream (none yet), its linked cell and list-fill range (null: none). A class name of
    // more than 255 characters is AdapterInternalError.
    void AddEmbeddingPictFormula(const std::u16string& className, bool control,
                                 std::unique_ptr<TParsedTokenList> linkedCell,
                                 std::unique_ptr<TParsedTokenList> listFillRange);
    // Removes a formula subrecord that is nothing but its formula; empties the formula of one with
    // more bytes (the list data keeps its settings).
    void ClearFormula(std::int32_t ft);
    // Every formula of the record, the picture formula's linked cell and list range included; they
    // follow range edits as cell formulas do.
    void ForEachFormula(const std::function<void(TObjFormula&)>& action) const;

private:
    TObjRecord() = default;
    void SaveBody(IDataStream& stream, const TObjSaveContext& context);

    std::vector<std::unique_ptr<TObjSubrecord>> FSubrecords;
};

// The workbook formulas of a save are written for, from the save data.
IFormulaWorkbook* FormulaWorkbookOf(const TSaveData& saveData);

} // namespace sorvelin::engine

#pragma once
// A defined name as the NAME record holds it, its formula parsed: the text (one character, the
// code, for a built-in name), the formula, the option word, the shortcut, the
// scope and four optional texts; and the NAMECMT record with its comment.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TFunctionCache;
class TParsedTokenList;

constexpr std::int32_t NameRecordId = 0x0018;
constexpr std::int32_t NameCmtRecordId = 0x0894;

class TXlsNameRecord : public TBaseRecord {
public:
    TXlsNameRecord();
    ~TXlsNameRecord() override;

    // A NAME body as read; the formula is read without a cell. Texts or a
    // formula running past the body raise adapter message 4 (14 for a text).
    static std::unique_ptr<TXlsNameRecord> CreateFromBody(IFormulaWorkbook* names, TFunctionCache* cache,
                                                          const TBytes& body, std::int32_t id,
                                                          std::unique_ptr<TContinueRecord>& chain);
    // No options and no formula.
    static std::unique_ptr<TXlsNameRecord> CreateEmptyName(const std::u16string& name, std::int32_t sheet);
    // With isAddin: hidden function macro whose formula is #NAME?; else a VB procedure without formula.
    static std::unique_ptr<TXlsNameRecord> CreateFunctionName(const std::u16string& name, bool isAddin);

    std::u16string Name;
    std::u16string Comment;
    std::int32_t Options = 0;
    std::u16string Shortcut;
    // 0-based; -1 for a name of the workbook.
    std::int32_t Sheet = -1;
    std::u16string Menu, Description, HelpTopic, StatusText;

    // The text, built-in names as "_xlnm." names.
    std::u16string GetName() const;
    // Only a change other than case renames.
    void SetName(const std::u16string& name);
    std::int32_t NameLength() const { return static_cast<std::int32_t>(Name.size()); }
    bool IsBuiltIn() const { return (Options & 0x20) != 0; }
    bool IsAddinFunction() const { return (Options & 0x0A) == 0x0A; }
    bool HasFormula() const;
    TParsedTokenList* GetTokens() const { return FTokens.get(); }
    void SetTokens(std::unique_ptr<TParsedTokenList> tokens);
    // The defined names that future functions are written through; not owned.
    IFormulaWorkbook* Workbook = nullptr;

    // Sheets inserted at first (0-based): names of the workbook and of sheets
    // before it stay, the others move by count; past 65531 sheets adapter message 51.
    void ArrangeInsertSheets(std::int32_t first, std::int32_t count);
    // Every field but the formula (a deleted name that is still referenced).
    std::unique_ptr<TXlsNameRecord> CopyWithoutFormula() const;

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return NameRecordId; }
    // NAME, then NAMECMT for a comment. Core message 156 for texts over 255 characters.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;

private:
    TBytes FormulaBytes(std::int32_t& tokenSize) const;
    std::shared_ptr<TParsedTokenList> FTokens;
};

// NAMECMT as read: only its texts are used.
struct TNameCmtRecord {
    std::u16string Name;
    std::u16string Comment;
    // Adapter message 4 for a body too short for its lengths.
    static TNameCmtRecord CreateFromBody(const TBytes& body);
};

} // namespace sorvelin::engine

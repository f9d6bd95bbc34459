#pragma once
// The workbook's defined names (NAME records) in file order, with a sorted
// cache beside them for lookups by text and scope. Formulas store a name by
// its 1-based position, so adding, replacing and deleting keep every other
// name's position; a name is book-level (scope -1) or local to one sheet.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/model/BaseRecordList.h"

namespace sorvelin::engine {

class TParsedTokenList;
class TReferences;
class TWorkbookGlobals;
struct TSheetInfo;

// A defined name as its NAME body: options, shortcut, name length, formula
// length, sheet (1-based, 0 for book level), the four optional text lengths,
// the name, the formula bytes and the optional texts. The body is kept as read
// so the record is written back unchanged.
class TNameRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x18;
    static constexpr std::int32_t HeaderSize = 14;

    // FileInvalid for a body too short for its own lengths.
    TNameRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);
    TNameRecord(std::int32_t id, TBytes data);
    ~TNameRecord() override;
    // formula: the token bytes (rgce and extra data) of tokenSize token bytes.
    static std::unique_ptr<TNameRecord> Create(const std::u16string& name, std::int32_t scope, std::int32_t options,
                                               const TBytes& formula, std::int32_t tokenSize);

    TRecordPtr ShallowClone() const override;
    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    // The NAME, then a NAMECMT with the comment when the name has one.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    // Nothing for a name whose formula has no Pocket Excel form or whose sheet is not written.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;

    // The stored text: a built-in name is its one-character code.
    const std::u16string& GetName() const { return FName; }
    // Changes only when the text differs ignoring case.
    void SetName(const std::u16string& name);
    // 0-based sheet, -1 for book level.
    std::int32_t GetScope() const { return FScope; }
    void SetScope(std::int32_t scope);
    std::int32_t GetOptions() const { return GetWord(0); }
    bool IsBuiltIn() const { return (GetOptions() & 0x20) != 0; }
    bool IsFunction() const { return (GetOptions() & 0x0A) == 0x0A; }
    // Token bytes of the formula; 0 for a name without formula.
    std::int32_t GetTokenSize() const { return GetWord(4); }
    TBytes GetFormulaBytes() const;
    // New formula bytes of tokenSize token bytes; the name and the texts after the formula stay,
    // the table references go.
    void SetFormula(const TBytes& formula, std::int32_t tokenSize);
    // A formula that refers to tables keeps its table references here, as they are
    // written to xlsx; the formula bytes hold the cells they cover, as xls has them.
    // Null for other formulas.
    const TParsedTokenList* GetTableTokens() const { return FTableTokens.get(); }
    void SetTableTokens(std::unique_ptr<TParsedTokenList> tokens);
    const std::u16string& GetComment() const { return FComment; }
    void SetComment(const std::u16string& comment) { FComment = comment; }
    // The keyboard shortcut as stored (0 for none). A file may hold any character; an xls save
    // writes only a letter and 0 for anything else.
    char16_t GetShortcut() const { return Data.size() > 2 ? static_cast<char16_t>(Data[2]) : u'\0'; }
    void SetShortcut(char16_t shortcut);
    // The menu, description, help topic and status bar texts that end the body.
    struct TTexts {
        std::u16string Menu, Description, Help, Status;
        bool Empty() const { return Menu.empty() && Description.empty() && Help.empty() && Status.empty(); }
    };
    TTexts GetTexts() const;
    // The body counts each text in a byte: when one is longer than 255 characters (as an xlsx may
    // hold) all four are held beside the body instead, and only an xls save refuses them (NameTooLong), rather than
    // cutting them.
    void SetTexts(const TTexts& texts);

    // List position kept by the name cache.
    std::int32_t CachedPosition = -1;

    // Same texts, scope and options, no formula.
    std::unique_ptr<TNameRecord> EmptiedCopy() const;
    // A scope of book level or below position is kept, else moved by count;
    // TooManySheets past 0xFFFB.
    void ArrangeInsertSheets(std::int32_t position, std::int32_t count);
    // The sheet a formula of one 3-D reference or area points to; -1 otherwise.
    std::int32_t ReferencedSheet(const TReferences& references) const;
    // A copy for the sheet info's destination sheet: its scope is that sheet and
    // a formula of one 3-D reference to the source sheet points to it.
    std::unique_ptr<TNameRecord> CopyForSheet(const TSheetInfo& sheetInfo) const;

private:
    void Decode();
    TBytes FullBody() const;
    // The NAMECMT body for the comment; empty without one.
    TBytes CommentBody() const;
    // Body with a new name, the rest kept.
    void Rebuild(const std::u16string& name);
    // NameTooLong when a text is longer than the NAME and NAMECMT records count.
    void CheckXlsTexts() const;

    std::u16string FName;
    std::int32_t FScope = -1;
    std::u16string FComment;
    std::unique_ptr<TParsedTokenList> FTableTokens;
    // The four texts when one of them is too long for the body; null otherwise.
    std::unique_ptr<TTexts> FLongTexts;
};

class TNameRecordList;

// Entries ordered by text (case ignored) and then scope, in a tree: a workbook's tens of thousands of
// names are added and looked up in logarithmic time each, whatever order a file gives them in.
class TNameCache : public TDevuRerObject {
public:
    bool Contains(std::u16string_view text) const;
    TNameRecord* FindRecord(std::u16string_view text, std::int32_t scope) const;
    std::int32_t GetListIndex(TNameRecordList& names, std::u16string_view text, std::int32_t scope);
    void Insert(TNameRecord* record);
    // Takes the record out before its text or scope changes; Reinsert puts it back.
    void Remove(const TNameRecord* record);
    // A book-level record gets a unique text.
    void Reinsert(TNameRecord* record);
    // Re-sorts the record after its text or scope changed behind the cache (found by a full search).
    void Reindex(TNameRecord* record);
    void MakeUniqueName(TNameRecord* record);
    // callback(list index) until it answers true.
    void ForEachWithName(TNameRecordList& names, std::u16string_view text,
                         const std::function<bool(std::int32_t)>& callback);
    void OnAdd(TNameRecord* record, bool appendedAtEnd, std::int32_t count);
    void OnDelete(TNameRecord* record, bool wasLast);
    // One record in place of another at the same list position: no other position moves.
    void OnReplace(TNameRecord* old, TNameRecord* record, std::int32_t index);
    std::int32_t Count() const { return static_cast<std::int32_t>(FEntries.size()); }
    void Clear() { FEntries.clear(); }

private:
    // A text, with or without its scope, to look up.
    struct TKey {
        std::u16string_view Text;
        std::int32_t Scope = -1;
        bool TextOnly = false;
    };
    struct TOrder {
        using is_transparent = void;
        bool operator()(const TNameRecord* a, const TNameRecord* b) const;
        bool operator()(const TNameRecord* a, const TKey& b) const;
        bool operator()(const TKey& a, const TNameRecord* b) const;
    };
    using TEntries = std::multiset<TNameRecord*, TOrder>;
    TEntries::const_iterator Locate(const TNameRecord* record) const;

    TEntries FEntries;
    bool FPositionsValid = true;
};

class TNameRecordList : public TBaseRecordList<TNameRecord>, public INameRecordList {
public:
    explicit TNameRecordList(TWorkbookGlobals* globals = nullptr) : FGlobals(globals) {}
    ~TNameRecordList() override;

    TNameCache& Cache() { return FCache; }
    void OnAdd(TNameRecord* record, std::int32_t index) override;
    void OnDelete(TNameRecord* record, std::int32_t index) override;

    std::int32_t IndexOfName(std::int32_t scope, std::u16string_view text);
    TNameRecord* FindName(std::int32_t scope, std::u16string_view text) { return FCache.FindRecord(text, scope); }
    bool HasName(std::int32_t scope, std::u16string_view text) { return IndexOfName(scope, text) >= 0; }
    // sheet is 1-based: the name local to it, else with alsoBookLevel the book-level one, else -1.
    std::int32_t FindNameForSheet(std::u16string_view text, std::int32_t sheet, bool alsoBookLevel);
    bool ContainsName(std::u16string_view text) const { return FCache.Contains(text); }
    void ForEachWithName(std::u16string_view text, const std::function<bool(std::int32_t)>& callback) {
        FCache.ForEachWithName(*this, text, callback);
    }
    void Renumber();
    // A NAMECMT body: the comment goes to the first name of that text without one.
    void AddComment(const TxBaseRecord& nameComment);

    // Built-in option bit set for built-in names; replaces a name of the same
    // text and scope in place. NamedRangeNameInvalid for an invalid text (not a
    // procedure), 57 when a table has the name. formula: token bytes.
    std::int32_t AddName(const std::u16string& name, std::int32_t scope, std::int32_t options, const TBytes& formula,
                         std::int32_t tokenSize);
    // NamedRangeNameInvalid, PropertyIndexOutOfRange ("Index"), 56 and 57.
    void SetNameAt(std::int32_t index, const std::u16string& name, std::int32_t scope, std::int32_t options,
                   const TBytes& formula, std::int32_t tokenSize);
    // The name at index without its formula; positions stay.
    void EmptyName(std::int32_t index);
    std::int32_t GetOrAddFunctionName(const std::u16string& text, bool unknown);
    // False (and index of the existing one) when a name of that text and scope exists.
    bool AddNameIfMissing(std::unique_ptr<TNameRecord>& record, std::int32_t& index);

    // ---- sheets ----
    void ArrangeInsertSheets(TNameRecord& record, std::int32_t position, std::int32_t count);
    void InsertSheetsAndCopyNames(std::int32_t sourceSheet, std::int32_t position, bool sameWorkbook,
                                  TSheetInfo& sheetInfo, std::int32_t count);
    bool ShouldCopyName(std::int32_t sourceSheet, const TSheetInfo& sheetInfo, std::int32_t i);
    // referenced(i): whether formulas outside the deleted sheets use name i.
    // Unreferenced names local to the deleted sheets go, referenced ones become
    // book-level; returns the positions removed, in increasing order.
    std::vector<std::int32_t> DeleteSheets(std::int32_t position, std::int32_t count,
                                           const std::function<bool(std::int32_t)>& referenced);

    // ---- INameRecordList ----
    std::int32_t FindName(std::u16string_view name, std::int32_t sheetIndex, bool searchGlobal) const override;
    std::int32_t Count() const override { return GetCount(); }
    std::u16string GetName(std::int32_t index) const override { return GetItem(index)->GetName(); }
    std::int32_t GetNameSheetIndex(std::int32_t index) const override { return GetItem(index)->GetScope() + 1; }

private:
    bool TableHasName(std::u16string_view name) const;
    // SetItem that keeps the cache's positions: loading sets every name's formula once this way.
    void ReplaceAt(std::int32_t index, TItemPtr record);

    TNameCache FCache;
    TWorkbookGlobals* FGlobals;
};

} // namespace sorvelin::engine

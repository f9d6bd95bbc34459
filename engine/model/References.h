#pragma once
// The workbook's external references: the supporting books (SUPBOOK) with
// their external names (EXTERNNAME), and the EXTERNSHEET table whose entries
// 3-D references and name tokens store. An entry names a book and a first and
// last sheet of it; the book is this workbook, the add-in pseudo-book, an
// external file or a DDE/OLE link. Entries of this workbook follow sheet
// inserts and deletes.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/BaseRecordList.h"

namespace sorvelin::engine {

class ICellWorkbook;

class TWorkbookGlobals;
struct TSheetInfo;

// "C:\dir\file.xls" as a BIFF8 virtual path and back.
std::u16string EncodeVirtualPath(std::u16string_view path);
// The text after the leading 0x01.
std::u16string DecodeVirtualPath(std::u16string_view text);

class TExternNameRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x23;
    using TxBaseRecord::TxBaseRecord;

    // Options 0, sheet 0, the name, and a formula of one #REF! error constant.
    static std::unique_ptr<TExternNameRecord> CreateAddIn(const std::u16string& name);
    // A defined name of another book: sheet 0 for book level, else 1-based; no formula.
    static std::unique_ptr<TExternNameRecord> CreateExternalName(std::int32_t sheet, const std::u16string& name);
    static std::unique_ptr<TExternNameRecord> CreateOleItem(const std::u16string& name, bool icon, bool advise,
                                                            bool picture);
    static std::unique_ptr<TExternNameRecord> CreateDdeItem(const std::u16string& name, bool ole, bool advise,
                                                            bool picture);

    TRecordPtr ShallowClone() const override;
    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;

    // FileInvalid for a body too short for the field.
    std::uint16_t GetOptions() const;
    bool IsNotOleLink() const { return (GetOptions() & 0x10) == 0; }
    std::uint16_t GetSheetIndex() const;
    std::u16string GetName() const;

    // The cells of its book the name stands for, as an xlsx file gives them: a sheet of the book
    // (0-based; -1 for none) and a 0-based range there. While the book is not open, the name takes
    // the values cached for those cells.
    std::int32_t DefinitionSheet = -1;
    TXlsCellRange DefinitionRange;
    // Takes the definition from the record's own formula, a reference to one sheet of the book
    // (an xls file's name); any other formula leaves it unset.
    void ReadDefinitionFromFormula();
};

using TExternNameRecordList = TBaseRecordList<TExternNameRecord>;

// Cached cell values of one sheet of an external book.
class TExternalSheetData : public TDevuRerObject {
public:
    std::map<std::pair<std::int32_t, std::int32_t>, TCellValue> Cells;
    // The last update of the cache failed (an xlsx's refreshError).
    bool RefreshError = false;
};

// The sheets' cached values of an external book, by sheet 0..65530.
class TSheetDataSet : public TDevuRerObject {
public:
    static constexpr std::int32_t MaxSheet = 65530;
    // Created on first use; null outside 0..MaxSheet.
    TExternalSheetData* GetSheet(std::int32_t sheet);
    std::int32_t Count() const { return static_cast<std::int32_t>(FSheets.size()); }
    // Null for a sheet without cached values.
    const TExternalSheetData* SheetAt(std::int32_t sheet) const {
        return sheet >= 0 && sheet < Count() ? FSheets[static_cast<std::size_t>(sheet)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<TExternalSheetData>> FSheets;
};

class TSupBookRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x1AE;
    static constexpr std::uint16_t LocalTag = 0x0401;
    static constexpr std::uint16_t AddInTag = 0x3A01;

    TSupBookRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);
    TSupBookRecord(std::int32_t id, TBytes data);
    ~TSupBookRecord() override;

    static std::unique_ptr<TSupBookRecord> CreateLocal(std::int32_t sheetCount);
    static std::unique_ptr<TSupBookRecord> CreateAddIn();
    static std::unique_ptr<TSupBookRecord> CreateExternal(const std::u16string& bookName,
                                                          const std::u16string& sheetName);
    static std::unique_ptr<TSupBookRecord> CreateLink(const std::u16string& application, const std::u16string& topic);

    TRecordPtr ShallowClone() const override;
    // The body and a copy of every external name; kept xlsx data and cached values are not shared.
    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    // The SUPBOOK, then its EXTERNNAME records.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;

    bool IsLocal() const;
    bool IsAddIn() const;
    std::uint16_t GetSheetCountWord() const;
    std::u16string GetBookName() const;
    std::u16string GetLinkText() const;
    bool IsExternalBook() const;
    // "#REF!" outside the sheets; the local book answers the workbook's sheet names.
    std::u16string GetSheetName(std::int32_t index, const TWorkbookGlobals* globals) const;
    // 0-based index of the (made valid) name, appended when missing; 0xFFFE for an empty name.
    std::int32_t GetOrAddSheetName(const std::u16string& name);
    // StringNullOrEmpty for an empty path, 62 for an encoded path over 255 characters.
    void SetBookName(const std::u16string& path);
    // Local book only (FileInvalid otherwise); TooManySheets outside 0..65530.
    void AdjustSheetCount(std::int32_t delta);
    void AddSheetNames(const std::vector<std::u16string>& names);
    void AddExternName(std::unique_ptr<TExternNameRecord> record);
    TExternNameRecordList& ExternNames() const { return *FExternNames; }
    TExternalSheetData* GetSheetData(std::int32_t sheet);
    // The cached values of every sheet, null when none were kept.
    const TSheetDataSet* SheetDataSet() const { return FSheetData.get(); }
    // An XCT body: the CRN records that follow hold values of the sheet it names.
    void LoadXct(const TBytes& body);
    // A CRN body: one row's run of cached values; FileInvalid for a body
    // shorter than its values. Values of a sheet the book does not list are passed over.
    void LoadCrn(const TBytes& body);
    TFutureStorage* FutureStorage() const { return FFutureStorage.get(); }
    void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record);
    // An xlsx book whose file was not found when it was linked: its name is what the link
    // relationship names, written back with the missing-path relationship type.
    bool IsPathMissing() const { return FPathMissing; }
    void SetPathMissing(bool missing) { FPathMissing = missing; }

    // The body with its continuations as one run of bytes.
    TBytes FullBody() const;

private:
    // The virtual path string at offset 2 and the names after it; false when unreadable.
    bool ReadStrings(std::u16string* path, std::vector<std::u16string>* names) const;
    void Flatten();
    void AppendName(const std::u16string& name);
    // The XCT and CRN bodies of the cached values, in the order they are written.
    std::vector<std::pair<std::uint16_t, TBytes>> CacheRecords() const;

    std::unique_ptr<TExternNameRecordList> FExternNames;
    std::int32_t FXctSheet = -1;
    std::unique_ptr<TFutureStorage> FFutureStorage;
    std::unique_ptr<TSheetDataSet> FSheetData;
    bool FPathMissing = false;
};

using TSupBookRecordList = TBaseRecordList<TSupBookRecord>;

// One EXTERNSHEET entry.
struct TExternRef {
    static constexpr std::int32_t NoSheet = 0xFFFE;
    static constexpr std::int32_t DeletedSheet = 0xFFFF;
    std::uint16_t SupBook = 0;
    std::int32_t FirstSheet = 0;
    std::int32_t LastSheet = 0;
    friend bool operator==(const TExternRef&, const TExternRef&) = default;
};

class TCoreReferences : public TDevuRerObject {};

class TReferences : public TCoreReferences, public IFormulaReferences, public IExternSheetReferences {
public:
    static constexpr std::uint16_t ExternSheetId = 0x17;
    static constexpr std::int32_t EntriesPerRecord = 1370;

    TReferences();
    ~TReferences() override;

    TSupBookRecordList& SupBooks() const { return *FSupBooks; }
    // Frees these references and takes the other's books and entries at their
    // indexes, so formulas that carry the other's entry indexes keep them; the
    // other is left empty.
    void TakeFrom(TReferences& other);
    const std::vector<TExternRef>& ExternRefs() const { return FExternRefs; }
    std::int32_t LocalSupBook() const { return FLocalSupBook; }

    // ---- loading ----
    std::int32_t AddSupBook(std::unique_ptr<TSupBookRecord> record);
    // A count, then entries of three words, across continuations; FileInvalid
    // when the body is shorter than the count says.
    void LoadExternSheet(const TxBaseRecord& record);
    // To the last SUPBOOK; FileInvalid before any.
    void AddExternName(std::unique_ptr<TExternNameRecord> record);

    // ---- queries (entry indexes raise PropertyIndexOutOfRange past the table) ----
    bool IsLocalSupBook(std::int32_t index) const;
    bool IsAddInSupBook(std::int32_t index) const;
    bool IsLocalSheetRef(std::int32_t refIndex) const override;
    bool IsAddInSheetRef(std::int32_t refIndex) const;
    std::int32_t GetLocalSheet(std::int32_t refIndex) const;
    void GetLocalSheetRange(std::int32_t refIndex, std::int32_t& first, std::int32_t& last) const;
    void GetSheetRef(std::int32_t refIndex, std::int32_t& first, std::int32_t& last, std::u16string& bookName,
                     bool& isExternal) const;
    void GetSheetRefNames(std::int32_t refIndex, const TWorkbookGlobals* globals, std::u16string& first,
                          std::u16string& last) const;
    std::int32_t GetRefSupBook(std::int32_t refIndex) const;
    std::int32_t GetExternRefCount() const { return static_cast<std::int32_t>(FExternRefs.size()); }
    std::u16string GetSupBookName(std::int32_t index) const;
    std::int32_t FindSheetRef(std::int32_t supBook, std::int32_t first, std::int32_t last) const;

    // ---- finding or adding entries ----
    std::int32_t GetOrAddLocalSheetRef(std::int32_t sheetCount, std::int32_t first, std::int32_t last);
    std::int32_t GetOrAddLocalSheetRef1(std::int32_t sheetCount, std::int32_t sheet) override {
        return GetOrAddLocalSheetRef(sheetCount, sheet, sheet);
    }
    std::int32_t GetOrAddExternalSheetRef(const std::u16string& bookName, const std::u16string& firstSheetName,
                                          const std::u16string& lastSheetName);
    // -1 for a SUPBOOK index outside the list (FileInvalid when the workbook object, outside
    // recovery mode, asks for it with error-action bit 0x08).
    std::int32_t GetOrAddSheetRefForSupBook(ICellWorkbook* workbook, std::int32_t supBook,
                                            const std::u16string& firstSheetName, const std::u16string& lastSheetName);
    std::int32_t GetOrAddAddInSupBook();
    // ---- external books by number, as "[n]" of file formulas counts them ----
    // 1-based among the books and links other than the local and add-in ones; 0 for any other.
    std::int32_t GetExternalBookNumber(std::int32_t supBook) const;
    // The book of number n; -1 when there is none.
    std::int32_t GetSupBookOfNumber(std::int32_t number) const;
    // IFormulaReferences
    std::int32_t GetLocalSheetOfRef(std::int32_t externSheet) const override;

    // ---- sheets inserted (count > 0) or deleted (count < 0) ----
    void InsertSheets(std::int32_t position, std::int32_t count);

    // ---- copies from the source workbook of the sheet info ----
    std::int32_t CopyRef(std::int32_t refIndex, const TSheetInfo& sheetInfo);
    std::int32_t CopySupBook(const TSheetInfo& sheetInfo, const TExternRef& sourceRef);

    // ---- external names ----
    std::int32_t GetOrAddAddInName(std::int32_t supBook, const std::u16string& name);
    // Entry index and 0-based name index of an add-in function.
    void GetAddInFunctionRef(const std::u16string& name, std::int32_t& refIndex, std::int32_t& nameIndex);
    std::int32_t GetOrAddExternalName(std::int32_t refIndex, const std::u16string& name);
    std::int32_t FindExternName(std::int32_t supBook, const TExternNameRecord& record) const;
    // nameIndex is 1-based and is updated to the destination's.
    std::int32_t CopyExternNameRef(std::int32_t refIndex, std::int32_t& nameIndex, const TSheetInfo& sheetInfo);
    std::u16string GetNameText(std::int32_t refIndex, std::int32_t nameIndex, bool builtInAsText,
                               const TWorkbookGlobals* globals) const;
    std::u16string GetNameSheetName(std::int32_t refIndex, std::int32_t nameIndex,
                                    const TWorkbookGlobals* globals) const;
    // nameIndex 1-based.
    void GetExternNameInfo(std::int32_t refIndex, std::int32_t nameIndex, std::u16string& bookName, std::int32_t& sheet,
                           std::u16string& name) const;

    // ---- formula text ----
    std::u16string GetSheetRefText(std::int32_t refIndex, const TWorkbookGlobals* globals, bool bangForBookOnly,
                                   bool forcePath, bool indexNotation) const;
    std::u16string GetBookPrefix(std::int32_t supBook, const std::u16string& sheets, bool indexNotation,
                                 const TWorkbookGlobals* globals) const;

    // ---- entries added for a while (those one save makes for itself) ----
    struct TSize {
        std::int32_t SupBooks = 0;
        std::size_t Refs = 0;
        std::int32_t LocalSupBook = -1;
    };
    TSize Size() const { return {FSupBooks->GetCount(), FExternRefs.size(), FLocalSupBook}; }
    // Drops the books and entries added since the size was taken, once nothing uses them; allocates nothing.
    void ShrinkTo(const TSize& size) noexcept;

    // ---- saving ----
    // SUPBOOKs with their names, then EXTERNSHEET (with CONTINUE records past
    // 1370 entries) when there is a SUPBOOK and an entry.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData);
    std::int64_t TotalSize();

private:
    const TExternRef& Ref(std::int32_t refIndex) const;
    void CheckRef(std::int32_t refIndex, std::int32_t upper) const;
    TSupBookRecord& Book(std::int32_t index) const { return *FSupBooks->GetItem(index); }
    std::int32_t GetOrAddRef(std::int32_t supBook, std::int32_t first, std::int32_t last);

    std::unique_ptr<TSupBookRecordList> FSupBooks;
    std::vector<TExternRef> FExternRefs;
    std::int32_t FLocalSupBook = -1;
};

} // namespace sorvelin::engine

#pragma once
// The loaders of the formats older than Excel 5 and of Pocket Excel files
// rewrite the whole file first into a BIFF8-shaped workbook stream (records in
// their BIFF8 form, cell formats in their BIFF5 form) and then read that with
// the BIFF8 dispatch, so one set of record classes serves every binary format.
// These files are small; rewriting them whole lets the workbook-wide records
// that such a file keeps beside its cells go to the workbook globals.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/formulas/Biff5FormulaConverter.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/Xls95RecordLoader.h"
#include "engine/xls/XlsRecordLoader.h"

namespace sorvelin::engine {

class TOle2File;
class TWorkbookGlobals;

// A BIFF8 record stream being built: a globals section and one section per sheet.
class TBiffStreamBuilder {
public:
    // The option byte and characters of a BIFF8 string (no count).
    static void PutChars(TBytes& out, std::u16string_view text);
    static void PutRecord(TBytes& section, std::int32_t id, std::span<const std::uint8_t> body);
    // A BIFF8 BOF body of the substream type.
    static TBytes Bof(std::int32_t type);

    // Joins the globals and the sheets; boundSheetAt[i] is the position in the
    // globals section of sheet i's BOUNDSHEET body, whose stream offset is filled here.
    static TBytes Join(TBytes globals, const std::vector<std::size_t>& boundSheetAt, const std::vector<TBytes>& sheets);
};

// A cell format in the 16-byte BIFF5 form, which holds all that the older formats can say.
struct TBiff5XF {
    std::int32_t Font = 0;
    std::int32_t Format = 0;
    std::int32_t Protection = 0;
    std::int32_t Alignment = 0;
    std::int32_t Used = 0;
    std::int32_t Fore = 64;
    std::int32_t Back = 65;
    std::int32_t Pattern = 0;
    // top, left, bottom, right
    std::array<std::int32_t, 4> Style{};
    std::array<std::int32_t, 4> Color{};

    TBytes Body() const;
};

// Holds the rewritten stream in a compound file of its own, made before the loader reading it.
class TRebuiltStorage {
protected:
    explicit TRebuiltStorage(std::span<const std::uint8_t> workbookStream);
    ~TRebuiltStorage();
    TMemoryStream FStorage;
    std::unique_ptr<TOle2File> FRebuiltFile;
};

class TRebuiltStreamLoader : private TRebuiltStorage, public TXlsRecordLoader {
public:
    // The rewritten stream; the extern sheets its formulas point to (the
    // indexes their 3-D references carry); the encoding of BIFF5 cell-format records.
    TRebuiltStreamLoader(std::span<const std::uint8_t> workbookStream, TExternSheetList externSheets,
                         std::unique_ptr<TEncryptionData> encryption);
    ~TRebuiltStreamLoader() override;

    bool IsBiff8() const override { return false; }
    void BeginGlobals(TWorkbookGlobals& globals, TWorkbookLoader& state) override;
    void BeginSheet(TSheet& sheet) override;
    void AfterLoad() override;

    // The notes read, their texts decoded; the sheet adds their comment shapes after the load.
    std::vector<TXls95RecordLoader::TSheetNote> TakeNotes() { return std::move(FNotes); }

protected:
    // Cell formats come as BIFF5 bodies (id 224). A sheet's notes come as NOTE records of row,
    // column and UTF-16 text (row 0xFFFF: more of the last note's text), the column formats of
    // an Excel 2 sheet as COLUMNDEFAULT records of first column, last plus 1 and one XF a
    // column (0: none), and pictures as the OBJ and IMDATA records of Excel 3 to 5.
    bool ConvertRecord(std::int32_t& id, std::unique_ptr<TContinueRecord>& chain, TBytes& data) override;

private:
    void RegisterExternSheets();
    void AddNote(const TBytes& data);
    void ApplyColumnDefault(const TBytes& data);

    TSheet* FSheet = nullptr;
    std::vector<TXls95RecordLoader::TSheetNote> FNotes;

    TExternSheetList FExternSheets;
    std::int32_t FRegisteredSheets = 0;
    TWorkbookGlobals* FGlobals = nullptr;
    TWorkbookLoader* FLoadState = nullptr;
};

} // namespace sorvelin::engine

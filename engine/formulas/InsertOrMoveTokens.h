#pragma once
// Formulas following cells that are inserted, deleted, copied or moved: the
// arrangers walk one formula's tokens and change its references in place; a
// reference whose target goes away becomes #REF!.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class INameRecordList;
class IFormulaWorkbook;
class TParsedTokenList;
class TBaseParsedToken;
class TBaseRefToken;
class TRefToken;
class TAreaToken;
class TNameToken;
class TNameXToken;
class TStructRefToken;
class TFormulaBounds;

// The extern-sheet table of a workbook as the arrangers use it.
class IFormulaReferences {
public:
    virtual ~IFormulaReferences() = default;
    // The 0-based local sheet of an entry naming one sheet of this workbook, else -1.
    virtual std::int32_t GetLocalSheetOfRef(std::int32_t externSheet) const = 0;
    virtual bool IsLocalSheetRef(std::int32_t externSheet) const = 0;
    // The entry for a local sheet (0-based), added when missing.
    virtual std::int32_t GetOrAddLocalSheetRef1(std::int32_t sheetCount, std::int32_t sheet) = 0;
    // The local sheets (0-based) an entry spans; false for another book or no entry.
    virtual bool GetSheetRange(std::int32_t externSheet, std::int32_t& first, std::int32_t& last) const {
        first = last = GetLocalSheetOfRef(externSheet);
        return first >= 0;
    }
};

// The destination of formulas copied into another workbook.
class IFormulaCopyTarget {
public:
    virtual ~IFormulaCopyTarget() = default;
    // The destination's entry for a source entry: the formula's own sheet becomes the
    // destination sheet, other local sheets are matched by name; -1 when that fails.
    virtual std::int32_t CopyExternSheet(std::int32_t externSheet) const = 0;
    // Copies an external name into the destination; returns its entry there and sets
    // nameIndex (1-based) to its index there.
    virtual std::int32_t CopyExternName(std::int32_t externSheet, std::int32_t& nameIndex) const = 0;
    // The destination's name for a defined name of the source (0-based index): a
    // name of that text local to the destination sheet, else one of that text in
    // the scope the copy takes, added when missing with its formula passed
    // through arrange. Returns the 1-based index there, -1 to leave the token.
    virtual std::int32_t CopyName(std::int32_t sourceIndex,
                                  const std::function<void(TParsedTokenList&)>& arrange) const = 0;
};

// The tables of the sheet receiving copied formulas, as structured references see them.
class ICopiedTableLookup {
public:
    virtual ~ICopiedTableLookup() = default;
    // The current name of the first table (in sheet order) that was copied from a
    // table named exactly sourceName, and whose first cell lies in within when
    // given; empty when there is none.
    virtual std::u16string FindCopiedTable(std::u16string_view sourceName, const TXlsCellRange* within) const = 0;
};

// The sheets a range operation involves, by role (0-based sheets).
struct TArrangeSheetInfo {
    // The sheet whose cells change; for a copied sheet the new sheet.
    std::int32_t InsSheet = -1;
    // The sheet holding the formula; for a copied sheet the sheet copied.
    std::int32_t FormulaSheet = -1;
    // The sheet receiving copied formulas.
    std::int32_t DestSheet = -1;
    // Absolute parts pointing into a copied block move with the copy.
    bool MoveInnerAbsolute = false;
    // The source and destination workbooks' tables; the same objects within one workbook.
    IFormulaReferences* SourceReferences = nullptr;
    IFormulaReferences* DestReferences = nullptr;
    INameRecordList* SourceNames = nullptr;
    // Between workbooks: maps entries into the destination.
    const IFormulaCopyTarget* CopyTarget = nullptr;
    std::int32_t DestSheetCount = 0;
    // Receives the hidden names of future functions in copied formulas.
    IFormulaWorkbook* DestWorkbook = nullptr;
    std::int32_t SourceSheetCount = 0;
    // The destination sheet's tables; null when the sheet has none.
    const ICopiedTableLookup* DestTables = nullptr;
    // Formulas are copied within one sheet.
    bool SameSheetData = false;
};

class TInsertOrMovetokens : public TDevuRerObject {
public:
    // bounds, when given, receive the sheets, rows and columns the formula refers to.
    explicit TInsertOrMovetokens(const TArrangeSheetInfo& sheetInfo, TFormulaBounds* bounds = nullptr)
        : FSheetInfo(sheetInfo), FBounds(bounds) {}
    // affected: the formula lives on the sheet whose cells change.
    void Arrange(TParsedTokenList& tokens, bool affected);

protected:
    virtual void Check3dSheet(TBaseRefToken& token, bool& affected) = 0;
    virtual void ArrangeName(TNameToken& token) = 0;
    virtual void ArrangeNameX(TNameXToken& token) = 0;
    virtual void ArrangeStructRef(TStructRefToken& token) = 0;
    virtual void ArrangeRef(TRefToken& token, bool affected) = 0;
    virtual void ArrangeArea(TAreaToken& token, bool affected) = 0;
    virtual void ArrangeExp(TBaseParsedToken& token) = 0;

    // Moves one stored part; returns the part's new target (its actual row or column).
    static std::int32_t AdjustPart(TBaseRefToken& token, std::int32_t& part, std::int32_t target, bool checkDeleted,
                                   std::int32_t lastIndex, bool cellMoves, bool targetMoves, bool relativePart,
                                   std::int32_t cellCoord, std::int32_t delta, std::int32_t start);
    // value + delta, or ArrayFormulaPartChange when an anchor is deleted or pushed off the sheet.
    static std::int32_t ShiftWithCheck(std::int32_t value, std::int32_t start, std::int32_t delta, bool check,
                                       std::int32_t max);
    bool SameWorkbook() const { return FSheetInfo.SourceReferences == FSheetInfo.DestReferences; }
    // The bounds take the reference's rows and columns (and its sheet when it is on the formula's own).
    void AddRefBounds(const TBaseRefToken& token, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                      std::int32_t col2);
    // The bounds take the sheets of the 3-D reference's entry.
    void Add3dBounds(const TBaseRefToken& token);
    void SetAlwaysArrange();

    TArrangeSheetInfo FSheetInfo;
    TFormulaBounds* FBounds;
};

class TInsertTokens : public TInsertOrMovetokens {
public:
    // rowCount / colCount: how many times the block's height (width) is inserted,
    // negative when deleted; copy offsets: how far copied formulas move.
    TInsertTokens(const TXlsCellRange& range, std::int32_t cellRow, std::int32_t cellCol, std::int32_t rowCount,
                  std::int32_t colCount, std::int32_t copyRowOffset, std::int32_t copyColOffset,
                  const TArrangeSheetInfo& sheetInfo, bool sheetCopy, bool keepAbsolute,
                  TFormulaBounds* bounds = nullptr);

protected:
    void Check3dSheet(TBaseRefToken& token, bool& affected) override;
    void ArrangeName(TNameToken& token) override;
    void ArrangeNameX(TNameXToken& token) override;
    void ArrangeStructRef(TStructRefToken& token) override;
    void ArrangeRef(TRefToken& token, bool affected) override;
    void ArrangeArea(TAreaToken& token, bool affected) override;
    void ArrangeExp(TBaseParsedToken& token) override;

private:
    void CopyOffset(TBaseRefToken& token, std::int32_t& part, bool inside, bool partAbsolute, std::int32_t lastIndex,
                    std::int32_t offset) const;
    bool InRange(std::int32_t row, std::int32_t col) const;
    // Between workbooks: points the token at the destination's entry; false when
    // that entry names no sheet there.
    bool CopyExternSheet(TBaseParsedToken& token);

    static constexpr std::int32_t MissingSheet = 0xFFFF;
    TXlsCellRange FRange;
    std::int32_t FCellRow;
    std::int32_t FCellCol;
    std::int32_t FRowCount;
    std::int32_t FColCount;
    std::int32_t FCopyColOffset;
    std::int32_t FCopyRowOffset;
    bool FSheetCopy;
    bool FKeepAbsolute;
};

class TMoveTokens : public TInsertOrMovetokens {
public:
    // The block range moves so that its top-left cell is (newRow, newCol).
    TMoveTokens(const TXlsCellRange& range, std::int32_t cellRow, std::int32_t cellCol, std::int32_t newRow,
                std::int32_t newCol, const TArrangeSheetInfo& sheetInfo, TFormulaBounds* bounds = nullptr);

protected:
    void Check3dSheet(TBaseRefToken& token, bool& affected) override;
    void ArrangeName(TNameToken& token) override {}
    void ArrangeNameX(TNameXToken& token) override {}
    void ArrangeStructRef(TStructRefToken& token) override {}
    void ArrangeRef(TRefToken& token, bool affected) override;
    void ArrangeArea(TAreaToken& token, bool affected) override;
    void ArrangeExp(TBaseParsedToken& token) override;

private:
    bool InSource(std::int32_t row, std::int32_t col) const;
    bool InDest(std::int32_t row, std::int32_t col) const;

    TXlsCellRange FRange;
    std::int32_t FCellRow;
    std::int32_t FCellCol;
    std::int32_t FNewRow;
    std::int32_t FNewCol;
};

} // namespace sorvelin::engine

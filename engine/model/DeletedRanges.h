#pragma once
// Scratch record of a sheet deletion: which defined names formulas still refer
// to, and how far every later name index moves back once unreferenced names
// of the deleted sheets are removed.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/model/TableHooks.h"

namespace sorvelin::engine {

class TReferences;
class TNameRecordList;

// What the formula walkers see of the record.
class TCoreDeletedRanges : public TDevuRerObject {};

// Formulas see it through IDeletedRanges: the names by their 0-based position.
class TDeletedRanges : public TCoreDeletedRanges, public IDeletedRanges {
public:
    // false during the collecting walk, true during the renumbering walk.
    bool Updating = false;

    TDeletedRanges(std::int32_t nameCount, TNameRecordList* names, TReferences* references);
    ~TDeletedRanges() override;

    // Indexes outside 0..NameCount-1 raise RangeCheck.
    bool IsReferenced(std::int32_t index) const override;
    void SetReferenced(std::int32_t index) override;
    void AddDeletedName(std::int32_t index);
    std::int32_t GetDeletedUpTo(std::int32_t index) const;
    bool AnyDeleted() const { return FNameCount >= 1 && FDeletedUpTo.back() != 0; }

    std::int32_t NameCount() const { return FNameCount; }
    TNameRecordList* Names() const { return FNames; }

    // ---- IDeletedRanges ----
    bool Update() const override { return Updating; }
    std::int32_t Count() const override { return FNameCount; }
    std::int32_t DeletedBefore(std::int32_t index) const override { return GetDeletedUpTo(index); }
    // The name's formula, read once through ParseName (none without it), so that
    // the names a referenced name uses count as referenced too.
    TParsedTokenList* NameFormula(std::int32_t index) override;
    std::function<std::unique_ptr<TParsedTokenList>(std::int32_t)> ParseName;
    std::int32_t IndexOfName(std::u16string_view name) const override;
    bool IsLocalSheetRef(std::int32_t externSheet) const override;
    // Whether the workbook has a table of that name: a reference to a table names no defined name.
    bool HasTable(std::u16string_view name) const override { return Tables && Tables->ContainsTable(name); }
    // The workbook's tables; null when it has none.
    const IWorkbookTables* Tables = nullptr;
    TReferences* References() const { return FReferences; }

private:
    void Check(std::int32_t index) const;

    std::vector<bool> FReferenced;
    std::vector<std::unique_ptr<TParsedTokenList>> FNameFormulas;
    std::vector<bool> FNameFormulaRead;
    std::vector<std::int32_t> FDeletedUpTo;
    std::int32_t FNameCount;
    TNameRecordList* FNames;
    TReferences* FReferences;
};

} // namespace sorvelin::engine

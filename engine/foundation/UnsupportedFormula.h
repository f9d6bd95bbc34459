#pragma once
// Formulas the calculation could not evaluate, collected for the caller of a
// collecting recalculation.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

struct TCellAddressWithFileName {
    std::u16string FileName;
    TCellAddress Address;

    static TCellAddressWithFileName Create(std::u16string fileName, const TCellAddress& address) {
        return TCellAddressWithFileName{std::move(fileName), address};
    }
    bool Equals(const TCellAddressWithFileName& other) const {
        return FileName == other.FileName && Address == other.Address;
    }
    friend bool operator==(const TCellAddressWithFileName& a, const TCellAddressWithFileName& b) { return a.Equals(b); }
};

using TCellAddressWithFileNameArray = std::vector<TCellAddressWithFileName>;

class TUnsupportedFormula : public TDevuRerObject {
public:
    TUnsupportedFormula(std::int32_t kind, const TCellAddress& cell, std::u16string functionName,
                        std::u16string fileName, TCellAddressWithFileNameArray externalCells)
        : Kind(kind), Cell(cell), FunctionName(std::move(functionName)), FileName(std::move(fileName)),
          ExternalCells(std::move(externalCells)) {}

    std::int32_t Kind; // the calculation's reason code
    TCellAddress Cell; // the formula being calculated
    std::u16string FunctionName;
    std::u16string FileName; // the workbook's file name
    TCellAddressWithFileNameArray ExternalCells;

    // All five fields.
    bool Equals(const TDevuRerObject& other) const override;
    // Kind, cell and the two names.
    std::int32_t GetHashCode() const override;
};

// Each distinct formula once, in the order first added.
class TUnsupportedFormulaList : public TDevuRerObject {
public:
    // Takes the formula; one equal to a listed formula is dropped.
    void Add(std::unique_ptr<TUnsupportedFormula> formula);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // 0-based; IndexOutOfBounds outside the list.
    const TUnsupportedFormula& GetItem(std::int32_t index) const;
    void Clear();

private:
    struct THash {
        std::size_t operator()(const TUnsupportedFormula* f) const {
            return static_cast<std::uint32_t>(f->GetHashCode());
        }
    };
    struct TEqual {
        bool operator()(const TUnsupportedFormula* a, const TUnsupportedFormula* b) const { return a->Equals(*b); }
    };
    std::vector<std::unique_ptr<TUnsupportedFormula>> FItems;
    std::unordered_set<const TUnsupportedFormula*, THash, TEqual> FSet;
};

} // namespace sorvelin::engine

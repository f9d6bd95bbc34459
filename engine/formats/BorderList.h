#pragma once
// The workbook's border and fill tables. Cell formats hold an index into
// them; each distinct value is stored once with a count of the formats that
// use it, so that equal formats compare by index and a change to one format's
// borders or fill leaves the others alone.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DvrFormat.h"

namespace sorvelin::engine {

// The value table shared by borders and fills.
template <class TValue, class TComparer> class TUsedValueList : public TDevuRerObject {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(FEntries.size()); }
    // Appends in file order and maps the value to the new index; use count 1.
    std::int32_t AddValue(const TValue& value);
    // The index of an equal entry (its use count grows), or a new entry.
    std::int32_t AddOrFindValue(const TValue& value);
    // The index a format must use from now on after its value changed.
    std::int32_t ReplaceValue(std::int32_t index, const TValue& value);
    // The entry an equal value is mapped to, moving one use there.
    std::int32_t MapIndexValue(std::int32_t index);
    // Outside the table raises IndexOutOfBounds.
    const TValue& GetValue(std::int32_t index) const;
    std::uint32_t UseCount(std::int32_t index) const { return FUseCounts.at(static_cast<std::size_t>(index)); }

protected:
    // Indexes at or below this are never changed in place nor remapped.
    virtual std::int32_t LastFixedIndex() const = 0;
    virtual void CheckValue(const TValue& value) const {}

private:
    std::vector<TValue> FEntries;
    std::unordered_map<TValue, std::int32_t, TComparer, TComparer> FLookup;
    std::vector<std::uint32_t> FUseCounts;
};

class TBorderList : public TUsedValueList<TDvrBorders, TBorderEqualityComparer> {
public:
    std::int32_t AddBorders(const TDvrBorders& borders) { return AddValue(borders); }
    std::int32_t AddOrFind(const TDvrBorders& borders) { return AddOrFindValue(borders); }
    std::int32_t Replace(std::int32_t index, const TDvrBorders& borders) { return ReplaceValue(index, borders); }
    std::int32_t MapIndex(std::int32_t index) { return MapIndexValue(index); }
    TDvrBorders GetBorders(std::int32_t index) const { return GetValue(index); }

protected:
    std::int32_t LastFixedIndex() const override { return 0; }
};

class TPatternList : public TUsedValueList<TDvrFillPattern, TPatternEqualityComparer> {
public:
    std::int32_t AddPattern(const TDvrFillPattern& fill) { return AddValue(fill); }
    // A gradient style without a gradient raises GradientMissing.
    std::int32_t AddOrFind(const TDvrFillPattern& fill) { return AddOrFindValue(fill); }
    std::int32_t Replace(std::int32_t index, const TDvrFillPattern& fill) { return ReplaceValue(index, fill); }
    std::int32_t MapIndex(std::int32_t index) { return MapIndexValue(index); }
    TDvrFillPattern GetPattern(std::int32_t index) const { return GetValue(index); }
    // Fills 0 and 1 are always "none" and the 12.5 % grey pattern.
    void EnsureDefaultFills();

protected:
    std::int32_t LastFixedIndex() const override { return 1; }
    void CheckValue(const TDvrFillPattern& fill) const override;
};

// The RGB values the collected formats use, in the order first seen.
class TUsedColorDictionary : public TDevuRerObject {
public:
    void Add(std::uint32_t rgb);
    const std::vector<std::uint32_t>& Values() const { return FValues; }

private:
    std::vector<std::uint32_t> FValues;
    std::unordered_map<std::uint32_t, bool> FSeen;
};

} // namespace sorvelin::engine

/*
 * Keeps a table's columns in sheet order and answers lookups by id, position or name. A second
 * index leads from a column's id to its position, and that position added to the range's left edge
 * gives the sheet column. Where a workbook is passed, the table has a header row and HeaderText is
 * set, names come from the header cells instead of the stored columns. Equality and hash cover the
 * table's content, so they change when it is edited.
 */
#include "engine/foundation/TableDefinition.h"

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

bool operator==(const TTableColumnDefinition& a, const TTableColumnDefinition& b) {
    return a.Name == b.Name && a.Id == b.Id;
}

std::uint32_t HashTableColumn(const TTableColumnDefinition& column) {
    const std::uint32_t name = column.Name.empty() ? 0 : HashValue(std::u16string_view(column.Name));
    return HashValues(name, column.Id);
}

std::uint32_t TTableStyle::GetHashCode() const {
    return HashValues(std::u16string_view(Name), ShowColumnStripes, ShowFirstColumn, ShowLastColumn, ShowRowStripes);
}

// The index stores positions, so columns must be added from left to right. If an id comes twice,
// both columns stay in the list but the id leads to the later one.
void TTableDefinition::AddColumn(const TTableColumnDefinition& column) {
    FColumns.push_back(column);
    FColumnIndexById[column.Id] = FColumns.size() - 1;
}

void TTableDefinition::ClearColumns() {
    FColumns.clear();
    FColumnIndexById.clear();
}

// The position is 0-based: with Range.Left 3, position 2 reads column 5 of the top row.
std::u16string TTableDefinition::HeaderTextAt(std::int32_t position) const {
    return HeaderText(Range.Top, Range.Left + position);
}

// The workbook only decides whether the header text replaces the stored name; the cell is read
// through HeaderText. The id returned is the stored one either way.
TTableColumnDefinition TTableDefinition::GetColumnById(std::int32_t id, IFormulaWorkbook* workbook, std::int32_t) {
    const auto it = FColumnIndexById.find(id);
    if (it == FColumnIndexById.end()) return {u"", -1};
    const TTableColumnDefinition& column = FColumns[it->second];
    if (workbook && HasHeaderRow && HeaderText) return {HeaderTextAt(static_cast<std::int32_t>(it->second)), column.Id};
    return column;
}

TTableColumnDefinition TTableDefinition::GetColumnByPosition(std::int32_t position) {
    if (position < 0 || position >= GetColumnCount())
        Raise(TEngineError::ParameterOutOfRange, {u"columnPosition", position, 0, GetColumnCount() - 1});
    return FColumns[static_cast<std::size_t>(position)];
}

TTableColumnDefinition TTableDefinition::GetColumnByName(std::u16string_view name, IFormulaWorkbook* workbook,
                                                         std::int32_t) {
    if (workbook && HasHeaderRow && HeaderText) {
        // The header cells win over the stored names: a renamed header is found under its new text.
        const std::int32_t last = std::min(Range.Right, Range.Left + GetColumnCount() - 1);
        // Bounded by both the range and the stored columns, so position is a valid index into
        // FColumns: columns 3 to 6 with three stored columns stop at min(6, 5) = 5. Of headers
        // with the same text, the leftmost wins.
        for (std::int32_t col = Range.Left; col <= last; ++col) {
            const std::int32_t position = col - Range.Left;
            std::u16string text = HeaderTextAt(position);
            if (StringEquals(text, name, 5)) return {std::move(text), FColumns[static_cast<std::size_t>(position)].Id};
        }
        // No falling back to the stored names: a column's old name is not found once its header
        // reads otherwise.
        return {u"", -1};
    }
    for (const TTableColumnDefinition& column : FColumns)
        if (StringEquals(column.Name, name, 5)) return column;
    return {u"", -1};
}

// Needs no header row or workbook: with Range.Left 3, the id of the third column gives 3 + 2 = 5.
std::int32_t TTableDefinition::GetSheetColumnOfId(std::int32_t id) {
    const auto it = FColumnIndexById.find(id);
    if (it == FColumnIndexById.end()) return -1;
    return Range.Left + static_cast<std::int32_t>(it->second);
}

// An object of another type is unequal. The id index is not compared, as it follows from the
// columns, and neither is HeaderText.
bool TTableDefinition::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TTableDefinition*>(&other);
    if (!o) return false;
    return Name == o->Name && Range == o->Range && Comment == o->Comment && Style == o->Style &&
           HasHeaderRow == o->HasHeaderRow && HasTotalsRow == o->HasTotalsRow && HasAutoFilter == o->HasAutoFilter &&
           FColumns == o->FColumns;
}

// Uses the same fields as Equals, so equal tables hash alike. The columns are folded in one by
// one, starting from their number, so their order counts, as it does in the comparison.
std::int32_t TTableDefinition::GetHashCode() const {
    std::uint32_t columns = static_cast<std::uint32_t>(FColumns.size());
    for (const TTableColumnDefinition& column : FColumns)
        columns = HashValues(columns, HashTableColumn(column));
    return static_cast<std::int32_t>(HashValues(
        std::u16string_view(Name), static_cast<std::uint32_t>(Range.GetHashCode()), std::u16string_view(Comment),
        Style.GetHashCode(), HasHeaderRow, HasTotalsRow, HasAutoFilter, columns));
}

std::shared_ptr<TTableDefinition> CreateTableDefinition() {
    return std::make_shared<TTableDefinition>();
}

} // namespace sorvelin::engine

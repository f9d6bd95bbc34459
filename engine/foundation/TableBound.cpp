/*
 * Counts the entries a reader takes against a maximum and reports those refused in a single trace.
 * Take does the counting and remembers the first refusal's table and place; Finish writes the
 * trace and clears the count. Moving and destruction go through the same count, so a refusal is
 * reported once.
 */
#include "engine/foundation/TableBound.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/foundation/DevuRerErrorInfo.h"

namespace sorvelin::engine {

// The source's count goes to zero, so its destructor does not report the same entries again.
TTableBound::TTableBound(TTableBound&& other) noexcept
    : FMax(other.FMax), FTaken(other.FTaken), FLeftOut(std::exchange(other.FLeftOut, 0)),
      FTable(std::move(other.FTable)), FWhere(std::move(other.FWhere)) {}

TTableBound& TTableBound::operator=(TTableBound&& other) noexcept {
    if (this == &other) return *this;
    try {
        // This bound's own refusals are reported before the other's state overwrites them.
        Finish();
    } catch (...) {
        // A trace handler failing here loses only the trace.
    }
    FMax = other.FMax;
    FTaken = other.FTaken;
    FLeftOut = std::exchange(other.FLeftOut, 0);
    FTable = std::move(other.FTable);
    FWhere = std::move(other.FWhere);
    return *this;
}

TTableBound::~TTableBound() {
    try {
        Finish();
    } catch (...) {
        // A trace handler failing here loses only the trace.
    }
}

bool TTableBound::Take(std::u16string_view table, std::u16string_view where, std::uint64_t weight) {
    // Once an entry is refused, lighter ones are refused too, so those left out are the last ones.
    // With a maximum of 10 and 8 taken, weight 3 fails (3 > 2), and a following weight 1 fails as
    // well. Subtracting avoids the overflow that FTaken + weight could have.
    if (FLeftOut == 0 && weight <= FMax - FTaken && FTaken <= FMax) {
        FTaken += weight;
        return true;
    }
    if (FLeftOut++ == 0) {
        FTable = table;
        FWhere = where;
    }
    return false;
}

void TTableBound::Finish() {
    // Cleared before tracing, so a handler that throws does not make the destructor report again.
    const std::uint64_t count = std::exchange(FLeftOut, 0);
    if (count == 0 || !TraceEnabled()) return;
    const std::string number = std::to_string(count);
    auto item = std::make_unique<TRecoveryDroppedItem>(u"More entries than a workbook holds: the last " +
                                                           std::u16string(number.begin(), number.end()) + u" of the " +
                                                           FTable + u" table are left out.",
                                                       FTable, FWhere);
    item->Count = static_cast<std::int64_t>(count);
    TraceError(std::move(item));
}

} // namespace sorvelin::engine

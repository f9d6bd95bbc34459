/*
 * Gives pivot records their C++ type from their numeric id. KindOf sorts an id into a kind, and
 * CreatePivotRecord builds the class for that kind around the caller's continuation chain and
 * body. Cloning goes through CloneAs, so a copy has the same class as its source.
 */
#include "engine/features/PivotRecords.h"

#include <utility>

namespace sorvelin::engine {

namespace {

// The clone takes the id and a copy of the body; the source's Continue chain is not carried over
// here.
template <class T> TRecordPtr CloneAs(const TxBaseRecord& record) {
    return TRecordPtr(std::make_unique<T>(record.Id, record.Data).release());
}

enum class TPivotKind { None, Sheet, Cache, View, ViewLink, ChartBits, SBaseRef };

// Listed ids are matched first, then two closed ranges. 0x0805 falls in the first range and gives
// Sheet, while 0x0808 and 0x080B lie between the ranges and give None.
TPivotKind KindOf(std::int32_t id) {
    switch (id) {
    case TPivotRecordId::SxView:
        return TPivotKind::View;
    case TPivotRecordId::SxViewLink:
        return TPivotKind::ViewLink;
    case TPivotRecordId::PivotChartBits:
        return TPivotKind::ChartBits;
    case TPivotRecordId::SBaseRef:
        return TPivotKind::SBaseRef;
    case 0x00CD:
    case 0x00D0:
    case 0x00D1:
    case 0x00D2:
    case 0x00D5:
    case 0x00DC:
    case 0x00E3:
    case 0x0864:
    case 0x0881:
        return TPivotKind::Cache;
    case 0x00B1:
    case 0x00B2:
    case 0x00B4:
    case 0x00B5:
    case 0x00B6:
    case 0x00C5:
    case 0x00F0:
    case 0x00F1:
    case 0x00F2:
    case 0x00F4:
    case 0x00F5:
    case 0x00F7:
    case 0x00FB:
    case 0x0100:
    case 0x080A:
        return TPivotKind::Sheet;
    default:
        if ((id >= 0x0802 && id <= 0x0807) || (id >= 0x080C && id <= 0x0810)) return TPivotKind::Sheet;
        return TPivotKind::None;
    }
}

} // namespace

TRecordPtr TPivotTableRecord::ShallowClone() const {
    return CloneAs<TPivotTableRecord>(*this);
}
// Each derived class needs its own override: with the inherited one, its clone would be a plain
// TPivotTableRecord and a later dynamic_cast to the derived type would fail.
TRecordPtr TSxViewRecord::ShallowClone() const {
    return CloneAs<TSxViewRecord>(*this);
}
TRecordPtr TPivotSheetRecord::ShallowClone() const {
    return CloneAs<TPivotSheetRecord>(*this);
}
TRecordPtr TPivotCacheRecord::ShallowClone() const {
    return CloneAs<TPivotCacheRecord>(*this);
}
TRecordPtr TSxViewLinkRecord::ShallowClone() const {
    return CloneAs<TSxViewLinkRecord>(*this);
}
TRecordPtr TPivotChartBitsRecord::ShallowClone() const {
    return CloneAs<TPivotChartBitsRecord>(*this);
}
TRecordPtr TChartSBaseRefRecord::ShallowClone() const {
    return CloneAs<TChartSBaseRefRecord>(*this);
}

// The body is moved out for a recognised id, so the caller must go on with the returned record, as
// TDvrChart::Place does.
std::unique_ptr<TxBaseRecord> CreatePivotRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& chain,
                                                TBytes& body) {
    switch (KindOf(id)) {
    case TPivotKind::None:
        return nullptr;
    case TPivotKind::View:
        return std::make_unique<TSxViewRecord>(id, chain, std::move(body));
    case TPivotKind::Sheet:
        return std::make_unique<TPivotSheetRecord>(id, chain, std::move(body));
    case TPivotKind::Cache:
        return std::make_unique<TPivotCacheRecord>(id, chain, std::move(body));
    case TPivotKind::ViewLink:
        return std::make_unique<TSxViewLinkRecord>(id, chain, std::move(body));
    case TPivotKind::ChartBits:
        return std::make_unique<TPivotChartBitsRecord>(id, chain, std::move(body));
    case TPivotKind::SBaseRef:
        return std::make_unique<TChartSBaseRefRecord>(id, chain, std::move(body));
    }
    return nullptr;
}

} // namespace sorvelin::engine

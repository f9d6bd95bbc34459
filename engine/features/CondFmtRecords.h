#pragma once
// Conditional formats in xls files: CONDFMT (or CONDFMT12) groups holding the
// ranges, followed by their CF (or CF12) rule records, and CFEX records that
// give CF rules what a CF record has no room for (priority, stop-if-true, the
// rule kind). The loader collects the records of one sheet and turns them into
// the sheet's list; the saver writes a list back.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDataStream;
class IFormulaWorkbook;
class IExternSheetReferences;
class TConditionalFormatDXFList;
class TConditionalFormatRuleDXF;
class TDXFRecord;
class TDXFRecordList;
class TFormatRecordList;
class TFunctionCache;
class TWorkbookGlobals;

namespace TCondFmtRecordId {
constexpr std::uint16_t CondFmt = 0x01B0;
constexpr std::uint16_t CF = 0x01B1;
constexpr std::uint16_t CondFmt12 = 0x0879;
constexpr std::uint16_t CF12 = 0x087A;
constexpr std::uint16_t CFEx = 0x087B;
} // namespace TCondFmtRecordId

class TXlsConditionalFormatLoader : public TDevuRerObject {
public:
    // formats receives user number formats the rules carry; references resolve
    // the 3-D references of thresholds. Any of the pointers may be null.
    TXlsConditionalFormatLoader(TConditionalFormatDXFList& target, IFormulaWorkbook* workbook, TFunctionCache* cache,
                                TFormatRecordList* formats, const IExternSheetReferences* references);
    ~TXlsConditionalFormatLoader() override;

    // One record body (its CONTINUE data appended); truncated bodies raise
    // adapter message 4.
    void OnRecord(std::int32_t id, std::span<const std::uint8_t> body);
    // Hands the differential formats to the workbook and the rules to their formats.
    void Finish(TDXFRecordList& dxfs);

private:
    using TRuleList = std::vector<std::unique_ptr<TConditionalFormatRuleDXF>>;
    void OnCondFmt(std::span<const std::uint8_t> body, std::size_t bodyOffset);
    void OnCF(std::span<const std::uint8_t> body);
    void OnCF12(std::span<const std::uint8_t> body);
    void OnCFEx(std::span<const std::uint8_t> body, bool keepWhenUnknown);
    std::unique_ptr<TConditionalFormatRuleDXF> CF12ToRule(std::span<const std::uint8_t> body);

    TConditionalFormatDXFList& FTarget;
    IFormulaWorkbook* FWorkbook;
    TFunctionCache* FCache;
    TFormatRecordList* FFormats;
    const IExternSheetReferences* FReferences;
    std::vector<std::unique_ptr<TRuleList>> FRuleLists;
    std::vector<std::unique_ptr<TDXFRecord>> FLocalDxfs;
    std::map<std::int32_t, TRuleList*> FListsById;
    TRuleList* FNextCF12Target = nullptr;
    std::vector<TBytes> FPendingCFEx;
};

// Writes every group of the list (or, with stream null, only counts); the
// bytes written. A non-null range keeps only the ranges lying inside it.
// The formula workbook converts the formulas; dxfs are the workbook's differential formats.
std::int64_t SaveConditionalFormats(TConditionalFormatDXFList& list, IDataStream* stream, IValueWorkbook* valueWorkbook,
                                    IFormulaWorkbook* workbook, const TDXFRecordList* dxfs, const TXlsCellRange& range);

} // namespace sorvelin::engine

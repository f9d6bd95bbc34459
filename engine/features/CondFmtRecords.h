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
#include <unordered_map>
#include <vector>

#include "engine/formulas/TableOnSheet.h"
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
class TRangeValuesList;
class TWorkbookGlobals;

namespace TCondFmtRecordId {
constexpr std::uint16_t CondFmt = 0x01B0;
constexpr std::uint16_t CF = 0x01B1;
constexpr std::uint16_t CondFmt12 = 0x0879;
constexpr std::uint16_t CF12 = 0x087A;
constexpr std::uint16_t CFEx = 0x087B;
} // namespace TCondFmtRecordId

// What reading a rule needs besides its record: user number formats go to
// formats, 3-D references of thresholds resolve through references. Any of the
// pointers may be null.
struct TCfReadContext {
    IFormulaWorkbook* Workbook = nullptr;
    TFunctionCache* Cache = nullptr;
    TFormatRecordList* Formats = nullptr;
    const IExternSheetReferences* References = nullptr;
};

// The differential formats read from one sheet's rule records; a rule's
// differential-format index points here until the sheet's records end.
using TCfLocalDxfs = std::vector<std::unique_ptr<TDXFRecord>>;

// The records keep their bytes as read (CONTINUE data included) and are read
// on demand; a truncated body raises FileInvalid.

// CONDFMT, or CONDFMT12 whose body starts after a 12-byte future-record header.
class TCondFmtRecord : public TxBaseRecord {
public:
    std::int32_t BodyOffset = 0;

    TCondFmtRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, std::int32_t bodyOffset,
                   TBytes data);
    TCondFmtRecord(std::int32_t id, std::int32_t bodyOffset, TBytes data);
    TRecordPtr ShallowClone() const override;

    // The format id (nID).
    std::int32_t FormatId() const;
    // The ranges, each the right way round; reversed ones are left out.
    std::unique_ptr<TRangeValuesList> Ranges() const;
};

class TCFRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;

    // The rule, its differential format appended to dxfs; null for an empty
    // record (some writers leave a rule they cannot express that way).
    std::unique_ptr<TConditionalFormatRuleDXF> ToRule(TCfLocalDxfs& dxfs, const TCfReadContext& context) const;
};

class TCF12Record : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;

    // Null for a rule type this engine does not know.
    std::unique_ptr<TConditionalFormatRuleDXF> ToRule(TCfLocalDxfs& dxfs, const TCfReadContext& context) const;
};

class TCFExRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;

    std::int32_t FormatId() const;
    // True when the rule is in the CF12 record that follows.
    bool AnnouncesCF12() const;
    // True when it changes the rule's differential format.
    bool ChangesDxf() const;
    // The CF record's index in its group.
    std::int32_t CFIndex() const;
    // Priority, stop-if-true, extra formats and the rule kind for a CF rule.
    void ApplyTo(TConditionalFormatRuleDXF& rule, TCfLocalDxfs& dxfs, const TCfReadContext& context) const;
};

class TXlsConditionalFormatLoader : public TDevuRerObject {
public:
    // formats receives user number formats the rules carry; references resolve
    // the 3-D references of thresholds. Any of the pointers may be null.
    TXlsConditionalFormatLoader(TConditionalFormatDXFList& target, IFormulaWorkbook* workbook, TFunctionCache* cache,
                                TFormatRecordList* formats, const IExternSheetReferences* references);
    ~TXlsConditionalFormatLoader() override;

    // One record as read (id, its CONTINUE chain, which is taken over, and body):
    // makes the record's class and hands it on.
    void OnRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes body);
    void OnCondFmt(const TCondFmtRecord& record);
    void OnCF(const TCFRecord& record);
    void OnCF12(const TCF12Record& record);
    void OnCFEx(std::unique_ptr<TCFExRecord> record);
    // Hands the differential formats to the workbook and the rules to their formats.
    void Finish(TDXFRecordList& dxfs);

private:
    using TRuleList = std::vector<std::unique_ptr<TConditionalFormatRuleDXF>>;
    // False when the record's format id is not known yet.
    bool ApplyCFEx(const TCFExRecord& record);
    // The differential format the rule just read added, when an equal one was read before, goes: the
    // rule takes the earlier one.
    void ShareNewDxf(TConditionalFormatRuleDXF& rule, std::size_t localsBefore);
    // The rule's differential format is about to change: a shared one is copied for it first.
    void OwnDxf(TConditionalFormatRuleDXF& rule);

    TConditionalFormatDXFList& FTarget;
    TCfReadContext FContext;
    std::vector<std::unique_ptr<TRuleList>> FRuleLists;
    TCfLocalDxfs FLocalDxfs;
    // Rules of a sheet mostly look alike: equal formats are held once. By hash the local formats that
    // are found by their looks, and how many rules use each local format.
    std::unordered_multimap<std::uint32_t, std::int32_t> FDxfByHash;
    std::vector<std::int32_t> FDxfUses;
    std::map<std::int32_t, TRuleList*> FListsById;
    TRuleList* FNextCF12Target = nullptr;
    std::vector<std::unique_ptr<TCFExRecord>> FPendingCFEx;
};

// Writes every group of the list (or, with stream null, only counts); the
// bytes written. A non-null range keeps only the ranges lying inside it.
// The formula workbook converts the formulas; dxfs are the workbook's differential formats.
// A rule whose formulas reach another sheet (directly, or through a table that ownSheet does not
// place on the list's sheet) is left out: an xls conditional format cannot refer to other sheets.
std::int64_t SaveConditionalFormats(TConditionalFormatDXFList& list, IDataStream* stream, IValueWorkbook* valueWorkbook,
                                    IFormulaWorkbook* workbook, const TDXFRecordList* dxfs, const TXlsCellRange& range,
                                    const TTableOnSheet* ownSheet = nullptr);

} // namespace sorvelin::engine

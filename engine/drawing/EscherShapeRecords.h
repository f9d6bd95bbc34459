#pragma once
// The records of an Office Art shape: its container (0xF004), the Sp atom
// (0xF00A: shape id, shape type and flags) and the drawing's solver container
// (0xF005), which holds the connector, arc and callout rules.
#include <cstdint>
#include <map>
#include <memory>

#include "engine/drawing/EscherRecord.h"

namespace sorvelin::engine {

class TEscherClientDataRecord;
class TEscherOPTRecord;
class TEscherSpRecord;

constexpr std::int32_t EscherSpContainerType = 0xF004;
constexpr std::int32_t EscherSolverContainerType = 0xF005;
constexpr std::int32_t EscherSpRecordType = 0xF00A;

class TEscherSpContainerRecord : public TEscherContainerRecord {
public:
    using TEscherContainerRecord::TEscherContainerRecord;

    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // A shape whose client data keeps a chart only in its xlsx form is not written to xls.
    bool IsOmittedFromXls() const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;
    std::int64_t TotalSize() const override;
    void SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                      std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                      std::int32_t prefixLength) const override;

    // The container's own children of each kind; null when it has none.
    TEscherSpRecord* Sp() const;
    TEscherOPTRecord* Opt() const;
    TEscherClientDataRecord* ClientData() const;
};

class TEscherSpRecord : public TEscherDataRecord {
public:
    static constexpr std::uint32_t GroupFlag = 0x001;
    static constexpr std::uint32_t ChildFlag = 0x002;
    static constexpr std::uint32_t PatriarchFlag = 0x004;
    static constexpr std::uint32_t FlipVFlag = 0x080;
    static constexpr std::uint32_t ConnectorFlag = 0x100;
    static constexpr std::uint32_t HasAnchorFlag = 0x200;
    static constexpr std::uint32_t HasShapeTypeFlag = 0x800;

    TEscherSpRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                    TEscherDwgGroupCache* dwgGroupCache, bool complete = false);
    ~TEscherSpRecord() override;
    // A complete record: header (word, 0xF00A, 8), the id and the flags of the arguments.
    static std::unique_ptr<TEscherSpRecord> CreateNew(std::int32_t verInstance, bool connector, bool hasAnchor,
                                                      bool hasShapeType, bool patriarch, bool child, bool group,
                                                      TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                                                      TEscherDwgGroupCache* dwgGroupCache, std::int64_t shapeId);

    // The copy takes a new shape id from the destination drawing's Dg record.
    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    void AfterLoad() override;
    // Shape types the format lacks are written as the nearest it has, then restored.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;

    // RangeCheck for a body shorter than its fields.
    std::int64_t GetShapeId() const;
    // The drawing's shape and option indexes follow the new id.
    void SetShapeId(std::int64_t id);
    // -1 while the body holds no id yet.
    std::int64_t ShapeIdOrNone() const { return FData.size() >= 4 ? GetShapeId() : -1; }
    std::uint32_t GetFlags() const;
    void SetFlags(std::uint32_t flags);
    std::int32_t GetShapeType() const { return Instance(); }
};

class TEscherSolverContainerRecord : public TEscherContainerRecord {
public:
    // Registers with the drawing cache: EscherDuplicatedSolver when it has a solver already.
    TEscherSolverContainerRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                 TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherSolverContainerRecord() override;

    // The copied rules refer to the copies of their shapes (the shapes are copied first).
    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // The instance becomes the number of rules.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;

    // 2, 4, 6 ... for rules created or copied.
    std::int64_t NewRuleId();
    void UpdateMaxRuleId(std::int64_t id);
    std::int64_t LastRuleId() const { return FLastRuleId; }
    // Frees the rules that were about the shape and unties the others from it.
    void RemoveRulesOf(std::int64_t shapeId);

private:
    void Register();
    std::int64_t FLastRuleId = 0;
};

// The new shape id of every shape of the tree that was copied in the batch of the stamp.
void CollectCopiedShapeIds(const TEscherRecord& record, std::uint64_t stamp,
                           std::map<std::uint32_t, std::uint32_t>& ids);

} // namespace sorvelin::engine

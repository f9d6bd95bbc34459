#pragma once
// The client data of an Office Art shape: the BIFF records (an OBJ record, a
// TXO record with its text) that follow the drawing record holding the shape's
// ClientData or ClientTextbox atom.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class IDataStream;
class TExcelFile;
class TWorkbookGlobals;
struct TArrangeSheetInfo;
struct TSheetInfo;
struct TXlsCellRange;

class TBaseClientData : public TDevuRerObject {
public:
    // Client data kinds as GetKind answers them.
    static constexpr std::int32_t TextObjectKind = 1;
    static constexpr std::int32_t ObjKind = 2;

    ~TBaseClientData() override;

    virtual std::int32_t GetId() const { return 0; }
    virtual void SetId(std::int32_t) {}
    virtual std::unique_ptr<TBaseClientData> CopyTo(const TSheetInfo* sheetInfo) const = 0;
    virtual void ArrangeId(std::int32_t& idSource) {}
    virtual void Clear() = 0;
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData) = 0;
    // The bytes SaveToStream writes, record headers included.
    virtual std::int64_t TotalSize(TExcelFile* workbook) = 0;
    virtual void AfterLoad() {}
    virtual bool HasExternRefs() const { return false; }
    virtual std::int32_t GetKind() const { return 0; }
    // The formulas follow inserted or deleted cells (negative counts) and moved ones.
    virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                    const TArrangeSheetInfo& sheetInfo) {}
    virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                  const TArrangeSheetInfo& sheetInfo) {}

    static std::unique_ptr<TBaseClientData> CopyOf(const TBaseClientData* data, const TSheetInfo* sheetInfo) {
        return data ? data->CopyTo(sheetInfo) : nullptr;
    }
    static std::int32_t IdOf(const TBaseClientData* data) { return data ? data->GetId() : 0; }
    static void SetIdOf(TBaseClientData* data, std::int32_t id) {
        if (data) data->SetId(id);
    }

protected:
    // Records that belong to the client data beyond what it decodes; not written back.
    std::unique_ptr<TxBaseRecord> FNextRecords;
};

} // namespace sorvelin::engine

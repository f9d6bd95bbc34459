#pragma once
// A sheet's manual page breaks: between rows (HORIZONTALPAGEBREAKS) and
// between columns (VERTICALPAGEBREAKS). The lists stay sorted by position,
// follow whole rows and columns inserted or deleted, and write at most 1023
// breaks, the most a file holds.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDataStream;
class TxBaseRecord;
struct TSaveData;
enum class TEngineError : std::int32_t;

class TPageBreak : public TDevuRerObject {
public:
    // Stays where it is when rows (columns) are inserted or deleted exactly at it.
    bool KeepPosition = false;

    virtual std::int32_t GetPosition() const = 0;
    virtual void SetPosition(std::int32_t value) = 0;
    std::int32_t GetId() const { return GetPosition(); }
    virtual std::int32_t GetMin() const = 0;
    virtual std::int32_t GetMax() const = 0;
    // The 6 stored bytes; TooManyRows or TooManyColumns outside the xls grid.
    virtual std::array<std::uint8_t, 6> ToBytes() const = 0;
    virtual std::unique_ptr<TPageBreak> Clone() const = 0;
    std::int32_t CompareTo(const TPageBreak& other) const {
        return GetPosition() < other.GetPosition() ? -1 : (GetPosition() > other.GetPosition() ? 1 : 0);
    }
};

class THPageBreak : public TPageBreak {
public:
    std::int32_t Row = 0; // the first row of the new page
    std::int32_t FirstCol = 0;
    std::int32_t LastCol = 0;

    std::int32_t GetPosition() const override { return Row; }
    void SetPosition(std::int32_t value) override { Row = value; }
    std::int32_t GetMin() const override { return FirstCol; }
    std::int32_t GetMax() const override { return LastCol; }
    std::array<std::uint8_t, 6> ToBytes() const override;
    std::unique_ptr<TPageBreak> Clone() const override { return std::make_unique<THPageBreak>(*this); }
};

class TVPageBreak : public TPageBreak {
public:
    std::int32_t Col = 0; // the first column of the new page
    std::int32_t FirstRow = 0;
    std::int32_t LastRow = 0;

    std::int32_t GetPosition() const override { return Col; }
    void SetPosition(std::int32_t value) override { Col = value; }
    std::int32_t GetMin() const override { return FirstRow; }
    std::int32_t GetMax() const override { return LastRow; }
    std::array<std::uint8_t, 6> ToBytes() const override;
    std::unique_ptr<TPageBreak> Clone() const override { return std::make_unique<TVPageBreak>(*this); }
};

// What the xlsx reader and writer use of a page-break list.
class IPageBreakList {
public:
    virtual ~IPageBreakList() = default;
    virtual void AppendBreak(std::int32_t position, std::int32_t first, bool keep, std::int32_t last) = 0;
    virtual std::int32_t GetCount() const = 0;
    virtual std::int32_t CountToSave() const = 0;
    virtual const TPageBreak& GetItem(std::int32_t index) const = 0;
    virtual bool TooMany() const = 0;
};

class TPageBreakList : public TDevuRerObject, public IPageBreakList {
public:
    static constexpr std::int32_t MaxBreaks = 1023;

    std::int32_t GetRecordId() const { return FRecordId; }
    std::int32_t GetCount() const override { return static_cast<std::int32_t>(FBreaks.size()); }
    std::int32_t CountToSave() const override { return std::min(GetCount(), MaxBreaks); }
    const TPageBreak& GetItem(std::int32_t index) const override;
    bool TooMany() const override { return GetCount() > MaxBreaks; }

    bool HasBreak(std::int32_t position);
    // Unless a break exists at the position.
    void AddBreak(std::int32_t position, bool keep);
    void RemoveBreak(std::int32_t position);
    void Clear() { FBreaks.clear(); }
    // Appends without keeping the order (the xlsx reader, before any lookup).
    void AppendBreak(std::int32_t position, std::int32_t first, bool keep, std::int32_t last) override;

    // The breaks of a stored record body; duplicates are dropped. FileInvalid
    // when the body is short.
    void LoadFromRecord(const TxBaseRecord& record);
    // AdapterInternalError for the list itself.
    void CopyFrom(const TPageBreakList* other);

    // Whole rows (columns) inserted or deleted at the position.
    void InsertPositions(std::int32_t position, std::int32_t count);
    void DeletePositions(std::int32_t position, std::int32_t count);

    // The null range writes every break; another range those inside it.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range);
    std::int64_t TotalSize(const TXlsCellRange& range);

protected:
    TPageBreakList(std::int32_t recordId, std::int32_t maxPosition, TEngineError tooManyMessage)
        : FRecordId(recordId), FMaxPosition(maxPosition), FTooManyMessage(tooManyMessage) {}
    virtual std::unique_ptr<TPageBreak> NewBreak(std::int32_t position, std::int32_t first, std::int32_t last,
                                                 bool keep) const = 0;
    // Span of a break added through the API: the whole row (column).
    virtual std::int32_t FullSpanLast() const = 0;
    // Lo and Hi of the range on this list's axis.
    virtual void RangeBounds(const TXlsCellRange& range, std::int32_t& lo, std::int32_t& hi) const = 0;
    virtual std::int32_t ExpandSpanLast(std::int32_t value) const = 0;

    void Sort();
    bool Find(std::int32_t position, std::int32_t& index);
    void RangeOfBreaksIn(const TXlsCellRange& range, std::int32_t& first, std::int32_t& count);

private:
    // The breaks to write: a check against MaxBreaks first.
    void BreaksToWrite(const TSaveData* saveData, IDataStream* stream, const TXlsCellRange& range, std::int32_t& first,
                       std::int32_t& count);

    std::int32_t FRecordId;
    std::int32_t FMaxPosition;
    TEngineError FTooManyMessage;
    bool FSorted = false;
    std::vector<std::unique_ptr<TPageBreak>> FBreaks;
};

class THPageBreakList : public TPageBreakList {
public:
    THPageBreakList();

protected:
    std::unique_ptr<TPageBreak> NewBreak(std::int32_t position, std::int32_t first, std::int32_t last,
                                         bool keep) const override;
    std::int32_t FullSpanLast() const override;
    void RangeBounds(const TXlsCellRange& range, std::int32_t& lo, std::int32_t& hi) const override {
        lo = range.Top;
        hi = range.Bottom;
    }
    std::int32_t ExpandSpanLast(std::int32_t value) const override;
};

class TVPageBreakList : public TPageBreakList {
public:
    TVPageBreakList();

protected:
    std::unique_ptr<TPageBreak> NewBreak(std::int32_t position, std::int32_t first, std::int32_t last,
                                         bool keep) const override;
    std::int32_t FullSpanLast() const override;
    void RangeBounds(const TXlsCellRange& range, std::int32_t& lo, std::int32_t& hi) const override {
        lo = range.Left;
        hi = range.Right;
    }
    std::int32_t ExpandSpanLast(std::int32_t value) const override;
};

} // namespace sorvelin::engine

// Hyperlinks of the active sheet: numbered 1..count in range order, each over
// a cell range that covers whole merged cells.
#include <algorithm>

#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/model/HLinkList.h"
#include "engine/model/HLinkRecord.h"

namespace sorvelin::engine {

namespace {

// Links are appended unsorted; numbers count in range order, so the list is put in order before a lookup.
THLinkList& SortedLinks(TSheet& sheet) {
    // One pass over neighbours finds out whether sorting is needed. Equal neighbours do not count
    // as disorder, so a list already in order is left as it is.
    THLinkList& links = sheet.HLinks();
    for (std::int32_t i = 1; i < links.Count(); ++i)
        if (links.GetItem(i - 1).CompareTo(links.GetItem(i)) > 0) {
            links.Sort();
            break;
        }
    return links;
}

// May reorder the list as a side effect, so every access by number sees the same order. An empty
// list accepts no index.
THLinkRecord& LinkAt(TXlsFile& file, std::int32_t index) {
    THLinkList& links = SortedLinks(ActiveSheetOf(file));
    TExcelFile::CheckRange(index, 1, links.Count(), TArgumentId::HyperLinkIndex);
    return links.GetItem(index - 1);
}

void CheckCellRange(const TXlsCellRange& range) {
    TExcelFile::CheckRowAndCol(range.Top, range.Left);
    TExcelFile::CheckRowAndCol(range.Bottom, range.Right);
}

} // namespace

// Joins the merged areas of the top left and bottom right cells. For A1:B2, with B2 merged into
// B2:C3, the bounds are A1 and B2:C3, which gives A1:C3. Minimum and maximum are taken because
// either corner's merged area may reach further than the other's.
TXlsCellRange TXlsFile::ExpandToMergedBounds(const TXlsCellRange& range) {
    const TXlsCellRange first = GetCellMergedBounds(range.Top, range.Left);
    if (range.Top == range.Bottom && range.Left == range.Right) return first;
    const TXlsCellRange last = GetCellMergedBounds(range.Bottom, range.Right);
    return TXlsCellRange::Create(std::min(first.Top, last.Top), std::min(first.Left, last.Left),
                                 std::max(first.Bottom, last.Bottom), std::max(first.Right, last.Right));
}

// Needs no sorting, since the count does not depend on the order.
std::int32_t TXlsFile::GetHyperLinkCount() {
    CheckActiveSheet();
    return FImpl->ActiveSheet()->HLinks().Count();
}

THyperLink TXlsFile::GetHyperLink(std::int32_t index) {
    return LinkAt(*this, index).GetHyperLink();
}

void TXlsFile::SetHyperLink(std::int32_t index, const THyperLink& value) {
    LinkAt(*this, index).SetHyperLink(value);
}

TXlsCellRange TXlsFile::GetHyperLinkCellRange(std::int32_t index) {
    return LinkAt(*this, index).GetCellRange().ToOneBased();
}

void TXlsFile::SetHyperLinkCellRange(std::int32_t index, const TXlsCellRange& cellRange) {
    // Called for its effects, not its result: it checks the index and sorts the list, so that
    // index - 1 below means the link the caller counted.
    LinkAt(*this, index);
    CheckCellRange(cellRange);
    FImpl->ActiveSheet()->HLinks().SetItemRange(index - 1, ExpandToMergedBounds(cellRange).ToZeroBased());
}

// Both checks come before the list is touched. The link goes to the end; the next access by number
// sorts it into its place, which may shift the numbers of other links.
std::int32_t TXlsFile::AddHyperLink(const TXlsCellRange& cellRange, const THyperLink& value) {
    CheckActiveSheet();
    CheckCellRange(cellRange);
    THLinkList& links = FImpl->ActiveSheet()->HLinks();
    const std::int32_t position = links.Count();
    links.Add(THLinkRecord::CreateForRange(ExpandToMergedBounds(cellRange).ToZeroBased(), value));
    return position;
}

void TXlsFile::DeleteHyperLink(std::int32_t index) {
    // Sorts and checks first, as in SetHyperLinkCellRange; without it Delete could hit another
    // link than the one numbered.
    LinkAt(*this, index);
    FImpl->ActiveSheet()->HLinks().Delete(index - 1);
}

void TXlsFile::LoopHyperLinks(const TXlsCellRange& range, bool onlyInside,
                              const std::function<void(const THyperLink&, const TXlsCellRange&)>& action) {
    CheckActiveSheet();
    const TXlsCellRange r = range.ToZeroBased();
    // The links are gathered first: the callback may change the list.
    std::vector<std::pair<THyperLink, TXlsCellRange>> found;
    const THLinkList& links = SortedLinks(*FImpl->ActiveSheet());
    for (std::int32_t i = 0; i < links.Count(); ++i) {
        const THLinkRecord& link = links.GetItem(i);
        // Overlap in rows and in columns. For the range B2:C3, a link over A1:B2 shares the cell
        // B2 and so meets it, but it is not inside.
        const bool meets =
            link.FirstRow <= r.Bottom && link.LastRow >= r.Top && link.FirstCol <= r.Right && link.LastCol >= r.Left;
        const bool inside =
            link.FirstRow >= r.Top && link.LastRow <= r.Bottom && link.FirstCol >= r.Left && link.LastCol <= r.Right;
        if (onlyInside ? inside : meets) found.emplace_back(link.GetHyperLink(), link.GetCellRange().ToOneBased());
    }
    for (const auto& [link, cells] : found)
        action(link, cells);
}

} // namespace sorvelin::engine

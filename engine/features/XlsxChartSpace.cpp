/*
 * Copies a chart's element tree and keeps its formulas in step with edits of the workbook. Cloning
 * goes from the chart space through the chart definition down to the records, and each copied
 * formula is appended to the Formulas list of the new definition. The edit methods walk that flat
 * list instead of the tree, so a formula missing from it would not follow the edits. The list
 * holds plain pointers into the tree, so the two have to be replaced together.
 */
#include "engine/features/XlsxChartSpace.h"

#include <algorithm>

#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/formulas/XlsxChartFormulaRecord.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

// ---- records ----

TXlsxChartRecord::~TXlsxChartRecord() = default;

// Fills in what all kinds of record share; members of a derived kind must already be set by
// NewOfSameKind. Children are appended, so the copy has to start without any.
void TXlsxChartRecord::CopyInto(TXlsxChartRecord& copy, const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                std::vector<TXlsxChartFormulaRecord*>& formulas) const {
    copy.LocalName = LocalName;
    copy.NamespaceUri = NamespaceUri;
    copy.Prefix = Prefix;
    copy.Text = Text;
    copy.RawXml = RawXml;
    copy.Attributes = Attributes;
    for (const auto& child : Children)
        copy.Children.push_back(child->Clone(sheetInfo, cache, formulas));
}

// A plain record needs none of the arguments, since CopyInto fills it afterwards. A derived kind
// has to override this, or its clone would become a plain record without its own members.
std::unique_ptr<TXlsxChartRecord> TXlsxChartRecord::NewOfSameKind(const TSheetInfo*, TFunctionCache*,
                                                                  std::vector<TXlsxChartFormulaRecord*>&) const {
    return std::make_unique<TXlsxChartRecord>();
}

std::unique_ptr<TXlsxChartRecord> TXlsxChartRecord::Clone(const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                                          std::vector<TXlsxChartFormulaRecord*>& formulas) const {
    // The new record is made before the children are copied, so a formula held by the element
    // itself enters the list ahead of those of its children.
    std::unique_ptr<TXlsxChartRecord> copy = NewOfSameKind(sheetInfo, cache, formulas);
    CopyInto(*copy, sheetInfo, cache, formulas);
    return copy;
}

namespace {

// Sets the names and attributes itself, because no CopyInto follows when the element is the
// formula of a reference record.
std::unique_ptr<TXlsxChartFormulaElement> ChartSpaceCloneFormula(const TXlsxChartFormulaElement& source,
                                                                 const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                                                 std::vector<TXlsxChartFormulaRecord*>& formulas) {
    const TParsedTokenList* tokens = source.Formula().GetTokens();
    const bool cross = sheetInfo && sheetInfo->IsCrossWorkbook();
    // The function cache is passed on only for a copy into another workbook. A formula without
    // tokens is copied as one without tokens.
    auto copy = std::make_unique<TXlsxChartFormulaElement>(std::make_unique<TXlsxChartFormulaRecord>(
        tokens ? tokens->Clone(cross && cache, cross ? cache : nullptr) : nullptr));
    copy->LocalName = source.LocalName;
    copy->NamespaceUri = source.NamespaceUri;
    copy->Prefix = source.Prefix;
    copy->Attributes = source.Attributes;
    // Into another workbook, the references' sheets are looked up again there.
    if (cross) copy->Formula().ArrangeSheetsOnly(ArrangeSheetInfoOf(sheetInfo));
    // The formula record sits behind a unique_ptr of its element, so this address stays valid when
    // the element is moved into its parent.
    formulas.push_back(&copy->Formula());
    return copy;
}

} // namespace

// Takes ownership of the record, which must not be null: Formula() dereferences it unchecked. A
// formula without tokens still needs a record.
TXlsxChartFormulaElement::TXlsxChartFormulaElement(std::unique_ptr<TXlsxChartFormulaRecord> formula)
    : TXlsxChartRecord(TKind::Formula), FFormula(std::move(formula)) {}

// Defined here because the header only declares the formula record's class, and deleting it needs
// the full type.
TXlsxChartFormulaElement::~TXlsxChartFormulaElement() = default;

std::unique_ptr<TXlsxChartRecord>
TXlsxChartFormulaElement::NewOfSameKind(const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                        std::vector<TXlsxChartFormulaRecord*>& formulas) const {
    return ChartSpaceCloneFormula(*this, sheetInfo, cache, formulas);
}

TXlsxChartStrNumRefRecord::~TXlsxChartStrNumRefRecord() = default;

std::unique_ptr<TXlsxChartRecord>
TXlsxChartStrNumRefRecord::NewOfSameKind(const TSheetInfo* sheetInfo, TFunctionCache* cache,
                                         std::vector<TXlsxChartFormulaRecord*>& formulas) const {
    auto copy = std::make_unique<TXlsxChartStrNumRefRecord>();
    copy->IsNumber = IsNumber;
    // The formula is held apart from Children, where CopyInto would not reach it, so it is cloned
    // here.
    if (Formula) copy->Formula = ChartSpaceCloneFormula(*Formula, sheetInfo, cache, formulas);
    return copy;
}

// ---- chart definition ----

TXlsxChartDef::TXlsxChartDef() = default;
TXlsxChartDef::~TXlsxChartDef() = default;

std::unique_ptr<TXlsxChartDef> TXlsxChartDef::Clone(const TSheetInfo* sheetInfo, TFunctionCache* cache) const {
    auto copy = std::make_unique<TXlsxChartDef>();
    // The copy's Formulas list is filled while the tree is cloned. Copying the source's list
    // instead would leave pointers into the source's tree.
    if (Root) copy->Root = Root->Clone(sheetInfo, cache, copy->Formulas);
    return copy;
}

// ---- chart space ----

TXlsxChartSpace::TXlsxChartSpace() = default;
TXlsxChartSpace::~TXlsxChartSpace() = default;

std::unique_ptr<TXlsxChartSpace> TXlsxChartSpace::Clone(const TSheetInfo* sheetInfo, TFunctionCache* cache) const {
    auto copy = std::make_unique<TXlsxChartSpace>();
    copy->Date1904 = Date1904;
    copy->Lang = Lang;
    copy->RoundedCorners = RoundedCorners;
    copy->Style = Style;
    copy->ColorMapOverrideXml = ColorMapOverrideXml;
    if (PivotSource) copy->PivotSource = std::make_unique<TPivotSource>(*PivotSource);
    if (Protection) copy->Protection = std::make_unique<TChartProtection>(*Protection);
    if (Chart) copy->Chart = Chart->Clone(sheetInfo, cache);
    copy->ShapePropertiesXml = ShapePropertiesXml;
    copy->TextPropertiesXml = TextPropertiesXml;
    copy->PrintSettingsXml = PrintSettingsXml;
    copy->UserShapesId = UserShapesId;
    if (UserShapes) copy->UserShapes = std::make_unique<TChartShapePropsList>(*UserShapes);
    // This pointer is shared, not cloned: both chart spaces then refer to the same sheet, unlike
    // the shape list above, which each owns.
    copy->UserShapesSheet = UserShapesSheet;
    copy->ExtensionXml = ExtensionXml;
    return copy;
}

void TXlsxChartSpace::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                         const TSheetInfo* sheetInfo) {
    if (!Chart) return;
    // Worked out once, as the same edit applies to each formula of the chart.
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    for (TXlsxChartFormulaRecord* f : Chart->Formulas)
        f->ArrangeInsertRange(range, rowCount, colCount, 0, 0, arrange);
}

void TXlsxChartSpace::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                       const TSheetInfo* sheetInfo) {
    if (!Chart) return;
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    for (TXlsxChartFormulaRecord* f : Chart->Formulas)
        f->ArrangeMoveRange(range, newRow, newCol, arrange);
}

void TXlsxChartSpace::ArrangeInsertSheets(const TSheetInfo* sheetInfo) {
    if (!Chart) return;
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    for (TXlsxChartFormulaRecord* f : Chart->Formulas) {
        f->DropSheetBounds();
        f->ArrangeInsertSheets(0, 0, arrange);
    }
}

void TXlsxChartSpace::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    if (!Chart) return;
    // Each formula gets both names and finds its own references to the table; the chart space does
    // not check whether there are any.
    for (TXlsxChartFormulaRecord* f : Chart->Formulas)
        f->RenameTable(oldName, newName);
}

// Stops at the first formula that has such a reference. A space without a chart, or a chart
// without formulas, gives false.
bool TXlsxChartSpace::Has3DRefs() const {
    if (!Chart) return false;
    for (TXlsxChartFormulaRecord* f : Chart->Formulas)
        if (f->Has3DRefs()) return true;
    return false;
}

} // namespace sorvelin::engine

#include "engine/api/XlsxChart.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/features/ChartDef.h"
#include "engine/features/DvrChart.h"
#include "engine/features/XlsxChartSpace.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/formulas/XlsxChartFormulaRecord.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t RefError = 0x17;

// The "val" attribute of the first child with the name; empty when either is missing.
std::u16string ValOf(const TXlsxChartRecord& record, std::u16string_view child) {
    const TXlsxChartRecord* c = record.FindChild(child);
    if (!c) return {};
    for (const TXlsxChartAttribute& a : c->Attributes)
        if (a.NamespaceUri.empty() && a.LocalName == u"val") return a.Value;
    return {};
}

double NumberOf(const std::u16string& text, double fallback) {
    if (text.empty()) return fallback;
    const std::string s = ToUtf8(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? fallback : v;
}

std::int32_t IntOf(const std::u16string& text, std::int32_t fallback) {
    const double v = NumberOf(text, fallback);
    return v >= -2147483647.0 && v <= 2147483647.0 ? static_cast<std::int32_t>(v) : fallback;
}

// "val" when absent means true for the flag elements of a chart.
bool FlagOf(const TXlsxChartRecord& record, std::u16string_view child) {
    const TXlsxChartRecord* c = record.FindChild(child);
    if (!c) return false;
    const std::u16string v = ValOf(record, child);
    return v.empty() || v == u"1" || v == u"true";
}

std::int32_t StackedModeOf(const TXlsxChartRecord& group) {
    const std::u16string grouping = ValOf(group, u"grouping");
    return grouping == u"stacked" ? 1 : grouping == u"percentStacked" ? 2 : 0;
}

bool IsXY(const TXlsxChartRecord& group) {
    return group.LocalName == u"scatterChart" || group.LocalName == u"bubbleChart";
}

IChartOptions GroupOptions(const TXlsxChartRecord& group) {
    const std::u16string& name = group.LocalName;
    IChartOptions result;
    if (name == u"barChart" || name == u"bar3DChart") {
        auto bar = std::make_shared<TBarChartOptions>();
        bar->Horizontal = ValOf(group, u"barDir") == u"bar";
        bar->StackedMode = StackedModeOf(group);
        bar->GapWidth = NumberOf(ValOf(group, u"gapWidth"), 150);
        bar->Overlap = NumberOf(ValOf(group, u"overlap"), 0);
        result = bar;
    } else if (name == u"lineChart" || name == u"line3DChart" || name == u"areaChart" || name == u"area3DChart") {
        auto lineArea =
            std::make_shared<TAreaLineChartOptions>(name.starts_with(u"line") ? TChartType::Line : TChartType::Area);
        lineArea->StackedMode = StackedModeOf(group);
        result = lineArea;
    } else if (name == u"pieChart" || name == u"pie3DChart" || name == u"doughnutChart" || name == u"ofPieChart") {
        auto pie = std::make_shared<TPieChartOptions>();
        pie->SetFirstSliceAngle(IntOf(ValOf(group, u"firstSliceAng"), 0));
        pie->DonutHoleSize = name == u"doughnutChart" ? IntOf(ValOf(group, u"holeSize"), 10) : 0;
        result = pie;
    } else if (IsXY(group)) {
        auto scatter = std::make_shared<TScatterChartOptions>();
        scatter->ShowBubbles = name == u"bubbleChart";
        scatter->BubbleSizeRatio = scatter->ShowBubbles ? IntOf(ValOf(group, u"bubbleScale"), 100) : 0;
        scatter->ShowNegativeBubbles = FlagOf(group, u"showNegBubbles");
        scatter->BubbleSizeType = ValOf(group, u"sizeRepresents") == u"w" ? 2 : 1;
        result = scatter;
    } else {
        result = CreateUnknownChartOptions();
    }
    result->VaryColors = FlagOf(group, u"varyColors");
    return result;
}

// The string or number reference of a series child ("tx", "cat", "val", ...); null when none.
TXlsxChartStrNumRefRecord* ReferenceOf(const TXlsxChartRecord* child) {
    if (!child) return nullptr;
    for (const auto& c : child->Children)
        if (c->Kind == TXlsxChartRecord::TKind::Reference) return static_cast<TXlsxChartStrNumRefRecord*>(c.get());
    return nullptr;
}

std::unique_ptr<TXlsxChartRecord> NewElement(std::u16string name, const std::u16string& ns,
                                             const std::u16string& val = {}) {
    auto e = std::make_unique<TXlsxChartRecord>();
    e->LocalName = std::move(name);
    e->NamespaceUri = ns;
    if (!val.empty()) e->Attributes.push_back({u"", u"val", u"", val});
    return e;
}

std::unique_ptr<TParsedTokenList> ParseFormula(TXlsFile& file, const std::u16string& text, std::int32_t sheet) {
    // A reference without sheet is one on the chart's sheet.
    const std::int32_t base = std::max(sheet, 1);
    auto parser = TFormulaConvertTextToInternal::CreateFull(file.GetFormulaWorkbook(), u"=" + text, true, base,
                                                            TBaseFormulaParser::ReferenceClass, false, true,
                                                            file.GetSheetName(base), false);
    parser->Parse();
    return parser->ExtractTokens();
}

std::unique_ptr<TXlsxChartStrNumRefRecord> NewReference(std::unique_ptr<TParsedTokenList> tokens, bool number,
                                                        const std::u16string& ns) {
    auto ref = std::make_unique<TXlsxChartStrNumRefRecord>();
    ref->LocalName = number ? u"numRef" : u"strRef";
    ref->NamespaceUri = ns;
    ref->IsNumber = number;
    ref->Formula =
        std::make_unique<TXlsxChartFormulaElement>(std::make_unique<TXlsxChartFormulaRecord>(std::move(tokens)));
    ref->Formula->LocalName = u"f";
    ref->Formula->NamespaceUri = ns;
    return ref;
}

std::ptrdiff_t IndexOf(const TXlsxChartRecord& ser, std::initializer_list<std::u16string_view> names) {
    for (std::size_t i = 0; i < ser.Children.size(); ++i)
        if (ser.Children[i]->RawXml.empty() &&
            std::find(names.begin(), names.end(), ser.Children[i]->LocalName) != names.end())
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

} // namespace

TXlsxChart::TXlsxChart(TXlsFile* workbook, TDvrChart* chart) : TXlsBaseChart(workbook, chart) {
    FillDefaultFonts();
}

TXlsxChartSpace* TXlsxChart::Space() const {
    return NeedChart().ChartDef().ChartSpace();
}

std::vector<IChartOptions> TXlsxChart::GetChartOptions() {
    std::vector<IChartOptions> groups;
    if (TXlsxChartSpace* space = Chart ? Chart->ChartDef().ChartSpace() : nullptr) {
        std::int32_t order = 0;
        for (TXlsxChartRecord* group : space->ChartGroups()) {
            groups.push_back(GroupOptions(*group));
            groups.back()->ZOrder = order++;
        }
    }
    if (groups.empty()) groups.push_back(CreateUnknownChartOptions());
    return groups;
}

std::int32_t TXlsxChart::GetSeriesCount() {
    TXlsxChartSpace* space = Space();
    return space ? static_cast<std::int32_t>(space->Series().size()) : 0;
}

IChartSeries TXlsxChart::GetSeries(std::int32_t seriesIndex, bool readFormulas, bool readValues, bool readOptions) {
    TExcelFile::CheckRange(seriesIndex, 1, GetSeriesCount(), TArgumentId::SeriesIndex);
    const std::int32_t sheet = CurrentSheet();
    IChartSeries result = CreateChartSeries();
    if (sheet <= 0) {
        result->TitleValue = TCellValue::CreateError(RefError);
        result->Values = {TCellValue::CreateError(RefError)};
        result->Categories = {TCellValue::CreateError(RefError)};
        return result;
    }
    TXlsxChartSpace& space = *Space();
    TXlsxChartRecord* ser = nullptr;
    std::int32_t n = 0, groupIndex = 0;
    for (TXlsxChartRecord* group : space.ChartGroups()) {
        for (const auto& child : group->Children)
            if (child->RawXml.empty() && child->LocalName == u"ser" && ++n == seriesIndex) ser = child.get();
        if (ser) break;
        ++groupIndex;
    }
    result->ChartGroup = groupIndex;
    result->SeriesIndex = IntOf(ValOf(*ser, u"idx"), seriesIndex - 1);
    result->PlotOrder = IntOf(ValOf(*ser, u"order"), seriesIndex - 1);

    const TXlsxChartRecord* tx = ser->FindChild(u"tx");
    const TXlsxChartRecord* cat = ser->FindChild(u"cat");
    if (!cat) cat = ser->FindChild(u"xVal");
    const TXlsxChartRecord* val = ser->FindChild(u"val");
    if (!val) val = ser->FindChild(u"yVal");
    IFormulaWorkbook* names = Workbook->GetFormulaWorkbook();
    auto text = [&](const TXlsxChartRecord* child) -> std::u16string {
        const TXlsxChartStrNumRefRecord* ref = ReferenceOf(child);
        const TParsedTokenList* tokens = ref && ref->Formula ? ref->Formula->Formula().GetTokens() : nullptr;
        if (!tokens || tokens->Count() == 0) return {};
        return TFormulaConvertInternalToText::AsString(*tokens, 0, 0, nullptr, names, 0, true, false, false, true, 0);
    };
    if (readFormulas) {
        result->TitleFormula = text(tx);
        result->CategoriesFormula = text(cat);
        result->ValuesFormula = text(val);
    }
    if (readValues) {
        bool perRow = true;
        auto evaluate = [&](const TXlsxChartRecord* child, bool keep, std::vector<TCellValue>& values,
                            std::vector<std::u16string>& formats, bool& unresolved) {
            const TXlsxChartStrNumRefRecord* ref = ReferenceOf(child);
            const TParsedTokenList* tokens = ref && ref->Formula ? ref->Formula->Formula().GetTokens() : nullptr;
            if (!tokens) return;
            Workbook->EvaluateChartDefinition(*tokens, sheet, PlotHiddenData, perRow, keep, readOptions, values,
                                              unresolved, formats);
        };
        bool unresolved = false;
        evaluate(val, false, result->Values, result->ValueFormats, result->ValuesUnresolved);
        evaluate(cat, true, result->Categories, result->CategoryFormats, unresolved);
        std::vector<TCellValue> title;
        std::vector<std::u16string> titleFormats;
        evaluate(tx, true, title, titleFormats, unresolved);
        if (!title.empty()) {
            result->TitleValue = title[0];
        } else if (const TXlsxChartRecord* v = tx ? tx->FindChild(u"v") : nullptr) {
            result->TitleValue = TCellValue::CreateString(v->Text);
        }
    }
    return result;
}

void TXlsxChart::SetReferences(TXlsxChartRecord& ser, bool xy, const IChartSeries& series) {
    const std::int32_t sheet = CurrentSheet();
    const std::u16string& ns = ser.NamespaceUri;
    struct TSlot {
        std::u16string_view Name;
        const std::u16string* Formula;
        std::initializer_list<std::u16string_view> Before;
    };
    // Children are written in the order the chart vocabulary sets: title, categories, values.
    const TSlot slots[] = {
        {u"tx",
         &series->TitleFormula,
         {u"spPr", u"explosion", u"invertIfNegative", u"pictureOptions", u"marker", u"dPt", u"dLbls", u"trendline",
          u"errBars", u"cat", u"val", u"xVal", u"yVal", u"smooth", u"shape", u"bubbleSize", u"bubble3D", u"extLst"}},
        {xy ? u"xVal" : u"cat",
         &series->CategoriesFormula,
         {u"val", u"yVal", u"smooth", u"shape", u"bubbleSize", u"bubble3D", u"extLst"}},
        {xy ? u"yVal" : u"val", &series->ValuesFormula, {u"smooth", u"shape", u"bubbleSize", u"bubble3D", u"extLst"}},
    };
    for (const TSlot& slot : slots) {
        const std::ptrdiff_t at = IndexOf(ser, {slot.Name});
        if (slot.Formula->empty()) {
            if (at >= 0) ser.Children.erase(ser.Children.begin() + at);
            continue;
        }
        std::unique_ptr<TParsedTokenList> tokens = ParseFormula(*Workbook, *slot.Formula, sheet);
        bool number = slot.Name != u"tx";
        if (slot.Name == u"cat" || slot.Name == u"xVal") {
            // Categories are numbers only when every cell they show holds one.
            std::vector<TCellValue> values;
            std::vector<std::u16string> formats;
            bool perRow = true, unresolved = false;
            if (sheet > 0)
                Workbook->EvaluateChartDefinition(*tokens, sheet, true, perRow, true, false, values, unresolved,
                                                  formats);
            number = !values.empty() &&
                     std::all_of(values.begin(), values.end(), [](const TCellValue& v) { return v.IsNumber(); });
        }
        auto holder = NewElement(std::u16string(slot.Name), ns);
        holder->Children.push_back(NewReference(std::move(tokens), number, ns));
        if (at >= 0) {
            ser.Children[static_cast<std::size_t>(at)] = std::move(holder);
            continue;
        }
        std::ptrdiff_t before = IndexOf(ser, slot.Before);
        if (before < 0) before = static_cast<std::ptrdiff_t>(ser.Children.size());
        ser.Children.insert(ser.Children.begin() + before, std::move(holder));
    }
}

void TXlsxChart::SetSeries(std::int32_t seriesIndex, const IChartSeries& series) {
    TExcelFile::CheckRange(seriesIndex, 1, GetSeriesCount(), TArgumentId::SeriesIndex);
    if (!series) return;
    TXlsxChartSpace& space = *Space();
    TXlsxChartRecord* ser = space.Series()[static_cast<std::size_t>(seriesIndex - 1)];
    bool xy = false;
    for (TXlsxChartRecord* group : space.ChartGroups())
        for (const auto& child : group->Children)
            if (child.get() == ser) xy = IsXY(*group);
    SetReferences(*ser, xy, series);
    space.RebuildFormulas();
}

std::int32_t TXlsxChart::AddSeries(const IChartSeries& series) {
    TXlsxChartSpace* space = Space();
    const std::vector<TXlsxChartRecord*> groups = space ? space->ChartGroups() : std::vector<TXlsxChartRecord*>{};
    if (!series || groups.empty()) return GetSeriesCount() - 1;
    TXlsxChartRecord& group =
        *groups[series->ChartGroup >= 0 && static_cast<std::size_t>(series->ChartGroup) < groups.size()
                    ? static_cast<std::size_t>(series->ChartGroup)
                    : 0];
    // Index and plot order must be unique within the chart, or readers drop the chart.
    std::int32_t idx = 0, order = 0;
    for (TXlsxChartRecord* ser : space->Series()) {
        idx = std::max(idx, IntOf(ValOf(*ser, u"idx"), -1) + 1);
        order = std::max(order, IntOf(ValOf(*ser, u"order"), -1) + 1);
    }
    const std::u16string& ns = group.NamespaceUri;
    auto ser = NewElement(u"ser", ns);
    ser->Children.push_back(NewElement(u"idx", ns, ToUtf16(std::to_string(idx))));
    ser->Children.push_back(NewElement(u"order", ns, ToUtf16(std::to_string(order))));
    SetReferences(*ser, IsXY(group), series);
    space->AddSeries(group, std::move(ser));
    return GetSeriesCount() - 1;
}

void TXlsxChart::DeleteSeries(std::int32_t seriesIndex) {
    TExcelFile::CheckRange(seriesIndex, 1, GetSeriesCount(), TArgumentId::SeriesIndex);
    Space()->DeleteSeries(seriesIndex - 1);
}

} // namespace sorvelin::engine

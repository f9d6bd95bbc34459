/*
 * Carries package parts from a read to a save. Reading gathers trees of parts by relationship type
 * from the workbook part, the package root and the theme part into one holder on the globals, and
 * hands the VBA project back separately as bytes. The write functions put each group out again
 * under relationship ids taken from the caller's numbers, from fixed ranges or, for the theme,
 * from the ids that were read. Trees without data or a target are dropped both when reading and
 * when writing.
 */
#include "engine/xlsx/XlsxPackageParts.h"

#include <algorithm>

#include "engine/foundation/NumberText.h"
#include "engine/foundation/XmlMap.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/DocPropsParts.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxXmlMaps.h"

namespace sorvelin::engine {

namespace {

// Package relationships that are read into the model, or are dropped on purpose.
std::vector<std::u16string> ReadPackageRelationshipTypes() {
    // User customization and task panes stand in this list because the reader collects them on
    // their own; left out, they would turn up among the other parts too and be written twice.
    // Types that differ between the two namespace sets are added for both.
    std::vector<std::u16string> types;
    for (bool strict : {false, true}) {
        const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(strict);
        types.push_back(ns.OfficeDocumentRel);
        types.push_back(ns.ExtendedPropertiesRel);
        types.push_back(ns.CustomPropertiesRel);
        types.push_back(ns.CustomXmlRel);
        types.push_back(ns.ThumbnailRel);
    }
    // The core properties under each type writers give them.
    types.emplace_back(docprops_ns::CorePropertiesRel);
    types.emplace_back(docprops_ns::OlderCorePropertiesRel);
    types.emplace_back(docprops_ns::OfficeDocumentCorePropertiesRel);
    types.emplace_back(VbaProjectRel);
    types.emplace_back(UserCustomizationRel);
    types.emplace_back(WebExtensionTaskPanesRel);
    return types;
}

// The trees of the parts a part relates by the type (every type when it is empty); a missing part is passed over.
std::vector<std::unique_ptr<TPartsAndRelationships>> RelatedTrees(TOpenXmlReader& reader, std::u16string_view source,
                                                                  std::u16string_view type) {
    std::vector<std::unique_ptr<TPartsAndRelationships>> trees;
    TPackageReader* package = reader.Package();
    const auto set = package->GetPartRelationships(source);
    if (!set) return trees;
    for (std::size_t i = 0; i < set->Count(); ++i) {
        const TRelationshipView r = set->Item(i);
        // An external relationship names something outside the package, so there is no part to
        // load for it.
        if ((!type.empty() && r.RelationshipType != type) || r.IsExternal) continue;
        // Targets are relative to the source part: "../customXml/item1.xml" related from
        // "/xl/workbook.xml" resolves to "/customXml/item1.xml".
        const std::u16string target = ResolveRelativePartName(source, r.Target);
        if (!package->HasPart(target)) continue;
        auto part = package->OpenPart(target);
        trees.push_back(reader.LoadPartTreeFrom(*part, r, true));
    }
    return trees;
}

// Tests that the data pointer is set, not its length, so a part of zero bytes still counts as
// data.
bool HasData(const TPartsAndRelationships& tree) {
    return tree.Data != nullptr && !tree.Relationship.Target.empty();
}

// The caller works out the id from the tree's index beforehand, so a skipped tree leaves a gap in
// the numbers and does not shift the ids after it.
void WriteTree(TOpenXmlWriter& writer, const TPartsAndRelationships& tree, std::u16string_view source,
               std::u16string_view id) {
    if (!HasData(tree)) return;
    writer.WriteKeptPartTree(id, source, tree);
}

} // namespace

std::vector<std::uint8_t> ReadXlsxKeptPackageParts(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    // Cleared first, so that globals used before do not keep old parts when this read finds none
    // or returns early.
    globals.KeptPackageParts.reset();
    std::vector<std::uint8_t> vba;
    TPackageReader* package = reader.Package();
    if (!package) return vba;
    auto kept = std::make_shared<TXlsxKeptPackageParts>();
    const std::u16string workbookPart = reader.WorkbookPartName();
    if (!workbookPart.empty()) {
        for (auto& tree : RelatedTrees(reader, workbookPart, reader.Namespaces->CustomXmlRel))
            if (HasData(*tree)) kept->CustomXml.push_back(std::move(tree));
        for (auto& tree : RelatedTrees(reader, workbookPart, CustomDataPropsRel))
            if (HasData(*tree)) kept->CustomData.push_back(std::move(tree));
        // The first project with data wins, and only its bytes are copied; the tree itself is not
        // kept.
        for (auto& tree : RelatedTrees(reader, workbookPart, VbaProjectRel))
            if (HasData(*tree) && vba.empty()) vba = *tree->Data;
        // The maps are read from an open part, which has to be closed again before the reads
        // below, since they expect the reader to stand on no part.
        if (reader.HasWorkbookRelatedPart(reader.Namespaces->XmlMapsRel)) {
            auto map = CreateXmlMap();
            reader.OpenXmlMapsPart();
            ReadXlsxXmlMaps(reader, *map);
            reader.ClosePart();
            if (!map->IsEmpty()) kept->XmlMap = std::move(map);
        }
    }
    // Only the first tree with data is kept, because the writer has a single relationship number
    // for it.
    for (auto& tree : reader.ReadRelatedPartTrees(u"", UserCustomizationRel))
        if (HasData(*tree) && !kept->CustomUI) kept->CustomUI = std::move(tree);
    for (auto& tree : reader.ReadRelatedPartTrees(u"", WebExtensionTaskPanesRel))
        if (HasData(*tree)) kept->TaskPanes.push_back(std::move(tree));
    for (auto& tree : reader.ReadOtherPartTrees(u"", ReadPackageRelationshipTypes()))
        if (HasData(*tree)) kept->Other.push_back(std::move(tree));
    // The theme part is opened just to learn its name, which the lookup of its relationships
    // needs, and is closed before any related part is loaded.
    if (reader.HasThemePart()) {
        reader.OpenThemePart();
        const std::u16string theme = reader.CurrentPartName();
        reader.ClosePart();
        kept->Theme = ReadXlsxThemeRelatedParts(reader, theme);
    }
    // A null pointer in the globals therefore means nothing was kept. The VBA bytes do not count
    // here: a workbook with only a project gives its bytes and a null holder.
    if (!kept->Empty()) globals.KeptPackageParts = std::move(kept);
    return vba;
}

// The empty type asks for each internal relationship of the theme, whatever its type.
std::vector<std::unique_ptr<TPartsAndRelationships>> ReadXlsxThemeRelatedParts(TOpenXmlReader& reader,
                                                                               std::u16string_view themePart) {
    std::vector<std::unique_ptr<TPartsAndRelationships>> trees;
    for (auto& tree : RelatedTrees(reader, themePart, u""))
        if (HasData(*tree)) trees.push_back(std::move(tree));
    return trees;
}

// The trees are held by unique pointers, so each one is cloned, and so are the XML maps, which a
// copied shared pointer would leave shared with the original. A field added to the class has to be
// added here and in Empty().
std::shared_ptr<TXlsxKeptPackageParts> TXlsxKeptPackageParts::Clone() const {
    auto copy = std::make_shared<TXlsxKeptPackageParts>();
    const auto cloneAll = [](const std::vector<std::unique_ptr<TPartsAndRelationships>>& from,
                             std::vector<std::unique_ptr<TPartsAndRelationships>>& into) {
        for (const auto& tree : from)
            into.push_back(tree->Clone());
    };
    cloneAll(CustomXml, copy->CustomXml);
    cloneAll(CustomData, copy->CustomData);
    if (CustomUI) copy->CustomUI = CustomUI->Clone();
    cloneAll(TaskPanes, copy->TaskPanes);
    cloneAll(Other, copy->Other);
    cloneAll(Theme, copy->Theme);
    if (XmlMap) copy->XmlMap = XmlMap->Clone();
    return copy;
}

// Item k gets firstNumber + k: three items from 20 take 20, 21 and 22. The caller must keep that
// many numbers free among the workbook part's relationships.
void WriteXlsxCustomXmlParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept, std::int32_t firstNumber) {
    const std::u16string workbookPart = GetDefaultPartNames().Workbook.ToString();
    for (std::size_t k = 0; k < kept.CustomXml.size(); ++k)
        WriteTree(writer, *kept.CustomXml[k], workbookPart,
                  writer.GetRelationshipId(firstNumber + static_cast<std::int32_t>(k)));
}

// These hang on the workbook part as well, so their run of numbers must not overlap the custom XML
// items' run.
void WriteXlsxCustomDataParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept, std::int32_t firstNumber) {
    const std::u16string workbookPart = GetDefaultPartNames().Workbook.ToString();
    for (std::size_t k = 0; k < kept.CustomData.size(); ++k)
        WriteTree(writer, *kept.CustomData[k], workbookPart,
                  writer.GetRelationshipId(firstNumber + static_cast<std::int32_t>(k)));
}

void WriteXlsxVbaProject(TOpenXmlWriter& writer, const std::vector<std::uint8_t>& bytes, std::int32_t number) {
    if (bytes.empty()) return;
    const std::u16string name = GetDefaultPartNames().VbaProject.ToString();
    writer.WriteBinaryPart(name, content_types::VbaProject, bytes);
    // The target is the name after its last slash, "vbaProject.bin" for "/xl/vbaProject.bin",
    // which resolves against the workbook part's folder.
    writer.AddRelationship(GetDefaultPartNames().Workbook.ToString(), name.substr(name.rfind(u'/') + 1),
                           writer.GetRelationshipId(number), VbaProjectRel, TTargetMode::Internal);
}

// The ids go out exactly as read; renumbering them would cut the theme's picture fills off from
// their pictures.
void WriteXlsxKeptThemeParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept, std::u16string_view themePart) {
    for (const auto& tree : kept.Theme)
        WriteTree(writer, *tree, themePart, tree->Relationship.Id);
}

void WriteXlsxKeptPackageParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept) {
    if (kept.CustomUI) WriteTree(writer, *kept.CustomUI, u"", writer.GetRelationshipId(5));
    for (std::size_t i = 0; i < kept.TaskPanes.size(); ++i)
        WriteTree(writer, *kept.TaskPanes[i], u"", writer.GetRelationshipId(5000 + static_cast<std::int32_t>(i)));
    // The other parts start after an offset of the pane count: with 2 panes and 3 other parts the
    // ids are 5000, 5001 and 10002 to 10004. The last pane's number, 5000 + k - 1, stays below
    // 10000 + k, so the two runs cannot meet.
    const auto k = static_cast<std::int32_t>(kept.TaskPanes.size());
    for (std::size_t i = 0; i < kept.Other.size(); ++i)
        WriteTree(writer, *kept.Other[i], u"", writer.GetRelationshipId(10000 + k + static_cast<std::int32_t>(i)));
}

} // namespace sorvelin::engine

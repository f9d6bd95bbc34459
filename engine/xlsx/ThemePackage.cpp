/*
 * Converts a theme between its record and a small package of its own. Reading follows two
 * relationships, from the package root to the manager part and from there to the theme part, hands
 * that part's stream to FPartIO and holds the parts related to the theme in FRelated until
 * TakeRelatedParts moves them out. Writing builds the same chain in memory with the transitional
 * namespaces and hangs the parts kept in FKept below the theme.
 */
#include "engine/xlsx/ThemePackage.h"

#include <string_view>

#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxPackageParts.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view ThemeManagerPart = u"/xl/theme/theme/themeManager.xml";
constexpr std::u16string_view ThemeManagerContentType =
    u"application/vnd.openxmlformats-officedocument.themeManager+xml";
constexpr std::u16string_view ThemePart = u"/xl/theme/theme1.xml";
constexpr std::u16string_view ThemeContentType = u"application/vnd.openxmlformats-officedocument.theme+xml";

// The themeManager part of the strict or the transitional dialect.
std::u16string FindThemeManager(TPackageReader& package, const TOpenXmlNamespaces*& namespaces) {
    // Tries transitional first, then strict, and leaves namespaces on the dialect that matched;
    // the caller needs the same dialect to look up the theme relationship.
    for (bool strict : {false, true}) {
        namespaces = &GetOpenXmlNamespaces(strict);
        std::u16string target = package.GetPackageRelationshipTarget(namespaces->OfficeDocumentRel);
        if (!target.empty()) return target;
    }
    return {};
}

// A part the theme relates, under the id and target the theme's XML knows it by, with the parts it
// relates in turn.
void WriteThemeRelatedPart(TPackageWriter& writer, std::u16string_view source, const TPartsAndRelationships& tree) {
    const TRelationship& relationship = tree.Relationship;
    // A node without data or target is left out together with everything below it.
    if (!tree.Data || relationship.Target.empty()) return;
    if (relationship.IsExternal) {
        writer.AddRelationship(source, relationship.Target, relationship.Id, relationship.RelationshipType,
                               TTargetMode::External);
        return;
    }
    // The relationship keeps its relative target, but the part needs a full name:
    // "../media/image1.png" seen from "/xl/theme/theme1.xml" becomes "/xl/media/image1.png".
    const std::u16string part = ResolveRelativePartName(source, relationship.Target);
    writer.AddRelationship(source, relationship.Target, relationship.Id, relationship.RelationshipType,
                           TTargetMode::Internal);
    {
        // The part writer ends with this block, before the recursion opens further entries; its
        // stream may not be written after the next CreatePart.
        std::unique_ptr<TPackagePartWriter> partWriter = writer.CreatePart(part, tree.ContentType);
        partWriter->Stream().WriteBuffer(tree.Data->data(), tree.Data->size());
    }
    // Children resolve their targets against this part, not against the theme.
    for (std::int32_t i = 0; i < tree.ChildCount(); ++i)
        WriteThemeRelatedPart(writer, part, tree.Children(i));
}

} // namespace

// Both pointers are borrowed, so partIO and kept must outlive this object. A null kept means that
// no related parts are written.
TXlsxThemePackage::TXlsxThemePackage(IThemePartIO& partIO, bool rIdPrefix, const TXlsxKeptPackageParts* kept)
    : FPartIO(&partIO), FRIdPrefix(rIdPrefix), FKept(kept) {}

TXlsxThemePackage::~TXlsxThemePackage() = default;

// Moving leaves the member empty, so a second call returns nothing until another theme has been
// read.
std::vector<std::unique_ptr<TPartsAndRelationships>> TXlsxThemePackage::TakeRelatedParts() {
    return std::move(FRelated);
}

void TXlsxThemePackage::ReadThemePackage(std::span<const std::uint8_t> package, TThemeRecord& record) {
    // Cleared before the early returns below, so a package without a theme does not leave the
    // parts of the previous one behind.
    FRelated.clear();
    TMemoryStream stream(TBytes(package.begin(), package.end()));
    const std::unique_ptr<TOpenXmlReader> xml =
        TOpenXmlReader::CreateFromPackage(stream, false, TMissingPartOptions{false, true}, u"", false);
    TPackageReader& reader = *xml->Package();
    const TOpenXmlNamespaces* namespaces = nullptr;
    const std::u16string manager = FindThemeManager(reader, namespaces);
    if (manager.empty() || !reader.HasPart(manager)) return;
    for (const TRelationship& relationship : reader.GetRelationshipsOfType(manager, namespaces->ThemeRel)) {
        // External or missing targets are passed over and the next relationship is tried; the
        // first theme part that exists is read and ends the search.
        if (relationship.IsExternal) continue;
        const std::u16string part = ResolveRelativePartName(manager, relationship.Target);
        if (!reader.HasPart(part)) continue;
        {
            std::unique_ptr<TPackagePartReader> partReader = reader.OpenPart(part);
            FPartIO->ReadThemePart(partReader->Stream(), record);
        }
        FRelated = ReadXlsxThemeRelatedParts(*xml, part);
        return;
    }
}

TBytes TXlsxThemePackage::WriteThemePackage(const TThemeRecord& record) {
    const TOpenXmlNamespaces& namespaces = GetOpenXmlNamespaces(false);
    // One id serves both relationships below. Ids need to be unique only within one source, and
    // here the sources differ: the package root and the manager part.
    const std::u16string id = FRIdPrefix ? u"rId1" : u"flId1";
    TMemoryStream stream;
    {
        // The writer works on the local stream, so it lives in an inner block that ends before the
        // bytes are taken. Finish has to be called explicitly, as destruction alone completes
        // nothing.
        TPackageWriter writer(stream);
        {
            std::unique_ptr<TPackagePartWriter> part = writer.CreatePart(ThemeManagerPart, ThemeManagerContentType);
            const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<a:themeManager "
                                    "xmlns:a=\"" +
                                    ToUtf8(namespaces.DrawingMlNs) + "\"/>";
            part->Stream().WriteBuffer(xml.data(), xml.size());
        }
        writer.AddRelationship(u"", StripLeadingSlash(ThemeManagerPart), id, namespaces.OfficeDocumentRel,
                               TTargetMode::Internal);
        {
            std::unique_ptr<TPackagePartWriter> part = writer.CreatePart(ThemePart, ThemeContentType);
            FPartIO->WriteThemePart(part->Stream(), record);
        }
        if (FKept)
            for (const auto& tree : FKept->Theme)
                WriteThemeRelatedPart(writer, ThemePart, *tree);
        // Relative to the manager's folder "/xl/theme/theme/", this target leads to
        // "/xl/theme/theme1.xml". It has to change along with ThemePart or ThemeManagerPart, or
        // ReadThemePackage would not find the theme.
        writer.AddRelationship(ThemeManagerPart, u"../theme1.xml", id, namespaces.ThemeRel, TTargetMode::Internal);
        writer.Finish();
    }
    return stream.Data();
}

} // namespace sorvelin::engine

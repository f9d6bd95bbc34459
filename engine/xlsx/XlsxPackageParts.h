#pragma once
// Package parts the workbook model has no place for, kept whole with the
// parts they lead to and written back: custom XML items (with their item
// properties), the VBA project, the user customization (customUI) part, web
// extension task panes and package-level parts of other types; and per
// sheet, the legacy drawing content the model does not hold.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/xlsx/PackageReader.h"

namespace sorvelin::engine {

class IXmlMap;
class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;
class TWorkbookGlobals;

inline constexpr std::u16string_view VbaProjectRel =
    u"http://schemas.microsoft.com/office/2006/relationships/vbaProject";
inline constexpr std::u16string_view UserCustomizationRel =
    u"http://schemas.microsoft.com/office/2006/relationships/ui/userCustomization";
inline constexpr std::u16string_view CustomDataPropsRel =
    u"http://schemas.microsoft.com/office/2007/relationships/customDataProps";
inline constexpr std::u16string_view WebExtensionTaskPanesRel =
    u"http://schemas.microsoft.com/office/2011/relationships/webextensiontaskpanes";

class TXlsxKeptPackageParts {
public:
    // From the workbook part, in document order: custom XML items, then custom data property
    // parts (each with the custom data parts it leads to).
    std::vector<std::unique_ptr<TPartsAndRelationships>> CustomXml;
    std::vector<std::unique_ptr<TPartsAndRelationships>> CustomData;
    // From the package root.
    std::unique_ptr<TPartsAndRelationships> CustomUI;
    std::vector<std::unique_ptr<TPartsAndRelationships>> TaskPanes;
    std::vector<std::unique_ptr<TPartsAndRelationships>> Other;

    // The workbook's XML maps (null when it has none).
    std::shared_ptr<IXmlMap> XmlMap;

    bool Empty() const {
        return CustomXml.empty() && CustomData.empty() && !CustomUI && TaskPanes.empty() && Other.empty() && !XmlMap;
    }
};

class TXlsxKeptSheetParts {
public:
    // Legacy drawing shapes other than comment boxes (form controls), as XML; a save gives
    // them new shape ids after those of the notes.
    std::vector<std::u16string> VmlShapes;

    bool Empty() const { return VmlShapes.empty(); }
};

// Reads the kept package parts into the globals (null when there are none)
// and gives the bytes of the VBA project (empty without one). The reader
// stands on no part.
std::vector<std::uint8_t> ReadXlsxKeptPackageParts(TOpenXmlReader& reader, TWorkbookGlobals& globals);

// The custom XML items, related from the workbook part with firstNumber,
// firstNumber + 1 ...
void WriteXlsxCustomXmlParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept, std::int32_t firstNumber);
// The custom data property parts with the parts they lead to, related from the workbook part with
// firstNumber, firstNumber + 1 ...
void WriteXlsxCustomDataParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept, std::int32_t firstNumber);
// The VBA project as "/xl/vbaProject.bin", related from the workbook part with the number.
void WriteXlsxVbaProject(TOpenXmlWriter& writer, const std::vector<std::uint8_t>& bytes, std::int32_t number);
// customUI (package relationship 5), the task panes (5000 + i) and the other
// package parts (10000 + task panes + i).
void WriteXlsxKeptPackageParts(TOpenXmlWriter& writer, const TXlsxKeptPackageParts& kept);

} // namespace sorvelin::engine

#pragma once
// OLE objects and ActiveX controls of a drawing, carried into an xlsx save.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/api/CompoundFileBuilder.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TSheet;
class TWorkbook;
class TWorkbookGlobals;
class TXlsxKeptSheetParts;

// For the time of an xlsx save, each sheet whose drawing has OLE objects or ActiveX controls (an
// xls file's, their data kept beside the workbook stream, or ones made with their parts) keeps
// them as xlsx objects of the package's dialect (strict: the Strict namespaces); the sheets get
// their own kept content back at the end of the scope.
class TXlsOleObjectsForXlsx {
public:
    TXlsOleObjectsForXlsx(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage, IFormulaWorkbook* formulas,
                          bool strict = false);
    ~TXlsOleObjectsForXlsx();
    TXlsOleObjectsForXlsx(const TXlsOleObjectsForXlsx&) = delete;
    TXlsOleObjectsForXlsx& operator=(const TXlsOleObjectsForXlsx&) = delete;

private:
    std::vector<std::pair<TSheet*, std::shared_ptr<const TXlsxKeptSheetParts>>> FSaved;
};

// For the time of an xls save, each OLE object an xlsx package embedded and each ActiveX control it
// holds (kept with the sheet's legacy content) is also a picture shape of the sheet's drawing whose
// OBJ record names a storage, or the place of the control's data in the controls stream (one whose
// link or data the file cannot hold is a plain picture of its preview); the shapes go again at the
// end of the scope. An OLE object or ActiveX control added through the engine with
// the parts of its data gets a storage or its place in the stream made from them too.
class TXlsxOleObjectsForXls {
public:
    // keptStorage: the compound file the xls save writes the workbook stream into; formulas read the
    // controls' linked cells and list-fill ranges.
    // Shapes added before a failure part way go again before the error leaves.
    TXlsxOleObjectsForXls(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage,
                          IFormulaWorkbook* formulas);
    // When the save stopped before Restore, on an error of its own: that error is the one the caller gets.
    ~TXlsxOleObjectsForXls();
    TXlsxOleObjectsForXls(const TXlsxOleObjectsForXls&) = delete;
    TXlsxOleObjectsForXls& operator=(const TXlsxOleObjectsForXls&) = delete;

    // Takes the shapes away again from every sheet; raises the first error of a drawing that cannot
    // give them up, after trying the others.
    void Restore();

    // The kept compound file (the one given when made) with the objects' storages and the controls'
    // data added; as it is when there are none.
    std::vector<std::uint8_t> WithStorages(const std::vector<std::uint8_t>& kept) const;
    // The shape id the object the package's legacy drawing held under the id got on the sheet; -1 for none.
    std::int64_t ShapeIdOf(const TSheet& sheet, std::int64_t legacyId) const;

private:
    void AddObjects(TWorkbook& workbook, const std::vector<std::uint8_t>& keptStorage, IFormulaWorkbook* formulas);
    struct TSheetShapes {
        TSheet* Sheet = nullptr;
        bool HadDrawing = false;
        std::vector<std::int64_t> ShapeIds;
        // The legacy shape id of each object read from the package, to the id of its shape.
        std::vector<std::pair<std::int64_t, std::int64_t>> LegacyIds;
    };
    std::vector<TSheetShapes> FSheets;
    std::vector<TCompoundStream> FStreams, FKeptStreams;
    // Control data after the kept controls stream.
    std::vector<std::uint8_t> FControls;
    std::size_t FKeptControlsSize = 0;
    std::vector<TCompoundStorageClass> FClasses, FKeptClasses;
    std::array<std::uint8_t, 16> FRootClass{};
};

// For the time of an xls save, the form controls, OLE objects and ActiveX controls an xlsx package
// placed inside groups (a hidden shape of the group naming the object's legacy shape) are members of
// those groups in the sheets' drawings, placed where the hidden shapes stood; those the groups of a
// legacy drawing held are members of groups made for the save, which cover them. At the end of the
// scope they stand at the top level again as they were, and the groups made go. An object whose group
// is gone, or that is no longer a top-level shape of its own, stays where it is; a legacy group with
// fewer than two such members is not made.
class TXlsxGroupedObjectsForXls {
public:
    // Shapes moved before a failure part way go back before the error leaves.
    TXlsxGroupedObjectsForXls(TWorkbook& workbook, const TXlsxOleObjectsForXls& objects);
    // When the save stopped before Restore, on an error of its own: that error is the one the caller gets.
    ~TXlsxGroupedObjectsForXls();
    TXlsxGroupedObjectsForXls(const TXlsxGroupedObjectsForXls&) = delete;
    TXlsxGroupedObjectsForXls& operator=(const TXlsxGroupedObjectsForXls&) = delete;

    // Takes every moved shape back, from the last moved; raises the first error of a shape that cannot
    // go back, after trying the others.
    void Restore();

    // One shape moved into a group, with what takes it back.
    struct TMove;

private:
    void MoveIntoGroups(TWorkbook& workbook, const TXlsxOleObjectsForXls& objects);
    void MakeLegacyGroups(TSheet& sheet, TWorkbookGlobals& globals, const TXlsxOleObjectsForXls& objects);
    std::vector<TMove> FMoves;
    // The groups made, by their shape ids.
    std::vector<std::pair<TSheet*, std::int64_t>> FGroups;
};

} // namespace sorvelin::engine

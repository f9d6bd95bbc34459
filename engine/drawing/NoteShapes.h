#pragma once
// The comment shapes of a sheet's notes: a note reaches its text and box
// through the ClientData record whose OBJ record has the note's object id.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/RichString.h"

namespace sorvelin::engine {

class ISheetDrawing;
class TEscherClientDataRecord;
class TNoteList;
class TNoteRecord;
class TEscherContainerRecord;

// The ClientData record of the drawing whose OBJ has the object id; null when none.
TEscherClientDataRecord* FindClientDataById(const ISheetDrawing* drawing, std::int32_t objectId);
// Ties every note to the ClientData record with its object id (null when no shape has it).
void FixNoteDrawingLinks(TNoteList& notes, const ISheetDrawing* drawing);
// The text of the note's ClientTextbox; empty without shape or text box.
TRichString GetNoteText(const TNoteRecord& note);
// The OPT record of the note's shape; null when none.
class TEscherOPTRecord;
TEscherOPTRecord* GetNoteShapeOptions(const TNoteRecord& note);

class TDrawing;
class TEscherRecord;
class TSheet;
class TWorkbookGlobals;

// The notes of the sheet whose comment box lies in the record leave it before the record is freed.
void UntieNotesFrom(const TSheet* sheet, const TEscherRecord& removed);

class TEscherDwgCache;
class TEscherDwgGroupCache;
// An empty container record of the type (a shape container for EscherSpContainerType), complete.
std::unique_ptr<TEscherContainerRecord> NewShapeContainer(std::int32_t type, TEscherContainerRecord* parent,
                                                          TEscherDwgCache* cache, TEscherDwgGroupCache* groupCache);
// The sheet's drawing with its Dg record and patriarch, and the drawing group's records with their
// default shape properties, made where missing.
TDrawing& EnsureSheetDrawing(TSheet& sheet, TWorkbookGlobals& globals);
// The same for the drawing of the sheet's header and footer pictures.
TDrawing& EnsureHeaderDrawing(TSheet& sheet, TWorkbookGlobals& globals);
// A new note at the cell (0-based) with its comment shape: a text box shape
// with the comment's properties, a box to the right of the cell, an OBJ record
// of a comment and a text object with the text. The sheet gets a drawing when
// it has none; a note the cell had is replaced.
TNoteRecord& AddNewNote(TSheet& sheet, TWorkbookGlobals& globals, std::int32_t row, std::int32_t col,
                        const TRichString& text, const std::u16string& author);

} // namespace sorvelin::engine

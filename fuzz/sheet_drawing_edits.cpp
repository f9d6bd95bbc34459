// A whole xls file loaded, its sheets' drawings put through range edits (rows
// copied with their objects, deleted, moved and cleared), looked up by object
// paths, read back as shape descriptions, given a new shape, group and connector,
// restacked, and the workbook saved and loaded again. The input is a
// compound file, or, when it is none, the "Workbook" stream of one. A file
// that loads must take every edit without a crash; a saved file must load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/XlsRecordLoader.h"
#include "tests/support/BiffStreamSupport.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<TWorkbook> Load(const Bytes& compoundFile) {
    TMemoryStream memory(compoundFile);
    auto book = std::make_unique<TWorkbook>(nullptr, nullptr);
    try {
        auto file = TOle2File::CreateFromStream(memory, true);
        if (file->IsNotOle2() || !file->SelectStreamEx(u"Workbook", true)) return nullptr;
        TXlsRecordLoader loader(*file, nullptr);
        book->LoadBiff(loader);
    } catch (const Exception&) {
        return nullptr;
    }
    return book;
}

// Each edit on its own: one that the workbook refuses leaves the next to run.
template <class F> void Try(F&& edit) {
    try {
        edit();
    } catch (const Exception&) {
    }
}

void Edit(TWorkbook& book, std::int32_t sheet) {
    const TXlsCellRange rows = TXlsCellRange::Create(4, 0, 5, MaxColIndex());
    Try([&] { book.InsertAndCopyRange(sheet, rows, 9, 0, 2, 0, 0, 2); });
    Try([&] { book.InsertAndCopyRange(sheet, TXlsCellRange::Create(0, 1, MaxRowIndex(), 2), 0, 4, 0, 1, 4, 3); });
    Try([&] { book.DeleteRange(sheet, TXlsCellRange::Create(1, 0, 3, MaxColIndex()), false, 2); });
    Try([&] { book.MoveRange(sheet, TXlsCellRange::Create(2, 0, 8, 3), 12, 1, true); });
    Try([&] { book.DeleteRange(sheet, TXlsCellRange::Create(10, 0, 20, 2), true, 0); });
    auto* drawing = dynamic_cast<TDrawing*>(book.Sheets().GetItem(sheet).Drawing());
    if (!drawing) return;
    for (const char16_t* path : {u"", u"\\1\\1", u"\\2", u"@Picture 1", u"|1025", u"\\1\\0\\0"})
        for (std::int32_t index = -1; index <= 2; ++index)
            Try([&] { drawing->FindObject(index, path); });
    Try([&] { drawing->FindObjectByShapeId(1025); });
    // Names and ids looked up through the drawing's indexes after renames: a name two objects carry
    // finds neither, an object renamed back is found again.
    Try([&] {
        for (std::int32_t i = 0; i < drawing->ObjectCount() && i < 4; ++i)
            Try([&] { drawing->SetObjectName(i, u"", i % 2 ? u"Twin" : u"Picture 1"); });
        drawing->GetObjectPathByName(u"Twin");
        Try([&] { drawing->FindObject(0, u"@Picture 1"); });
        const std::int64_t id = drawing->GetObjectShapeId(0, u"");
        Try([&] { drawing->FindObject(0, u"|" + std::u16string(1, static_cast<char16_t>(u'0' + id % 10))); });
        Check(drawing->FindObjectByShapeId(id) == 0 || id < 0 || drawing->FindShapeById(id) != nullptr);
    });
    for (std::int32_t i = 0; i < drawing->ObjectCount(); ++i)
        Try([&] {
            // A damaged anchor may stand for no object record: the engine's callers report that as not found.
            if (const TEscherContainerRecord* object = drawing->TopLevelObject(i))
                ReadObjectProperties(*object, drawing->Cache()->Solver, u"");
        });
    // New objects beside the loaded ones: a group of a shape and a connector to the first object.
    Try([&] {
        TObjectProperties group;
        group.SetAnchor(TClientAnchor::Create(0, 1, 0, 1, 0, 4, 0, 3, 0));
        group.ChildExtent = TGroupPoint{100, 100};
        for (std::int32_t i = 0; i < 2; ++i) {
            auto member = TObjectProperties::Create();
            member->Extent = {50, 100};
            member->ShapeProperties = CreateShapeProperties();
            member->ShapeProperties->ShapeType = i == 0 ? 1 : 32;
            member->ShapeProperties->IsConnector = i == 1;
            member->ShapeProperties->StartConnection = {static_cast<std::int32_t>(drawing->GetObjectShapeId(0, u"")),
                                                        1};
            group.Children.push_back(member);
        }
        const TRichString text(u"x");
        AddObjectFromProperties(book.Sheets().GetItem(sheet), book.Globals(), group, nullptr, &text);
    });
    drawing->BringToFront(0);
    drawing->SendToBack(drawing->ObjectCount() - 1);
    Try([&] { drawing->HasFormControls(); });
    // Option buttons grouped from the chains read, one selected, and grouped again once an object is gone.
    Try([&] {
        TRadioButtonCache& radios = drawing->RegroupRadioButtons();
        for (std::int32_t g = 0; g < radios.GroupCount(); ++g)
            radios.SelectButton(g, g + 1);
    });
    if (drawing->ObjectCount() > 1) Try([&] { drawing->DeleteObjectByPath(0, u"\\2"); });
    Try([&] { drawing->RegroupRadioButtons(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 300000) return 0;
    Bytes input(data, data + size);
    const bool compound = size >= 8 && data[0] == 0xD0 && data[1] == 0xCF;
    if (!compound) input = sorvelin::testing::biff::CompoundFileWith(input);
    std::unique_ptr<TWorkbook> book = Load(input);
    if (!book) return 0;
    for (std::int32_t i = 0; i < book->Sheets().Count(); ++i)
        if (book->Sheets().GetItem(i).Drawing()) Edit(*book, i);

    Bytes saved;
    try {
        TMemoryStream source(input);
        TMemoryStream output;
        auto target = TOle2File::Create(source);
        target->PrepareForWrite(output, u"Workbook");
        TSaveData saveData;
        book->InitSaveData(saveData);
        book->SaveToStream(*target, saveData);
        target->FinishWrite();
        saved = output.Data();
    } catch (const Exception&) {
        return 0;
    }
    Check(Load(saved) != nullptr);
    return 0;
}

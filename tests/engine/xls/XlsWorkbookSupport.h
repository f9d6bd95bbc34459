// Loading an xls file's bytes into a workbook model and saving the model back
// into a compound file, as the workbook object does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/Stream.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/XlsRecordLoader.h"

namespace sorvelin::testing::xls {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A compound file's bytes loaded into a workbook model.
struct TXlsBook {
    explicit TXlsBook(const Bytes& compoundFile, std::unique_ptr<engine::TEncryptionData> encryption = nullptr)
        : Memory(compoundFile) {
        File = engine::TOle2File::Create(Memory);
        File->SelectStream(u"Workbook");
        Loader = std::make_unique<engine::TXlsRecordLoader>(*File, std::move(encryption));
        Book.LoadBiff(*Loader);
    }
    engine::TSheet& Sheet(std::int32_t i) { return Book.Sheets().GetItem(i); }

    // The workbook saved into a compound file made from the one it was read from.
    Bytes Save() {
        engine::TMemoryStream source(Memory.Data());
        auto target = engine::TOle2File::Create(source);
        engine::TMemoryStream output;
        target->PrepareForWrite(output, u"Workbook");
        engine::TSaveData saveData;
        Book.InitSaveData(saveData);
        Book.SaveToStream(*target, saveData);
        target->FinishWrite();
        return output.Data();
    }

    engine::TMemoryStream Memory;
    std::unique_ptr<engine::TOle2File> File;
    std::unique_ptr<engine::TXlsRecordLoader> Loader;
    engine::TWorkbook Book{nullptr, nullptr};
};

// The "Workbook" stream of a compound file.
inline Bytes WorkbookStream(const Bytes& compoundFile) {
    engine::TMemoryStream memory(compoundFile);
    auto file = engine::TOle2File::Create(memory);
    file->SelectStream(u"Workbook");
    Bytes stream(static_cast<std::size_t>(file->Size()));
    file->Read(stream.data(), file->Size());
    return stream;
}

// A cell as text for comparisons: the formula text for formulas, else the value.
inline std::u16string CellText(engine::TSheet& sheet, std::int32_t row, std::int32_t col) {
    engine::TCell cell = sheet.Cells().GetCell(row, col);
    if (engine::TFormulaRecord* formula = cell.AsFormulaRecord()) {
        if (!formula->GetTokens()) return u"=?";
        return engine::TFormulaConvertInternalToText::AsString(*formula->GetTokens(), row, col, nullptr, nullptr, 0,
                                                               false, false, false, false, 0);
    }
    std::int32_t xf = 0;
    engine::TCellValue value;
    sheet.Cells().GetValue(row, col, -1, xf, value);
    return value.ToString();
}

// Every cell of a sheet as CellText, by (row, column).
inline std::map<std::pair<std::int32_t, std::int32_t>, std::u16string> SheetTexts(engine::TSheet& sheet) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::u16string> texts;
    engine::TCellList& cells = sheet.Cells();
    for (std::int32_t row = 0; row < cells.GetCount(); ++row) {
        const engine::TBaseRowColRecordList* list = cells.TryGetRow(row);
        if (!list) continue;
        for (std::int32_t i = 0; i < list->Count(); ++i) {
            const std::int32_t col = list->GetCell(i).GetCol();
            texts[{row, col}] = CellText(sheet, row, col);
        }
    }
    return texts;
}

} // namespace sorvelin::testing::xls

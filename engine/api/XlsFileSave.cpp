// Saving a workbook: the format by extension, the template flag for the
// duration of a save, the sheets' selected flags, the recalculation before
// writing, the writers of each format, and saving to a file so that a failed
// save never leaves a half-written file nor touches the file it would replace.
#include <algorithm>
#include <cstring>

#include "engine/api/XlsEmbeddedObjects.h"
#include "engine/api/XlsFileShapeDefinitions.h"
#include "engine/api/XlsFileUpkeep.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/features/TableFiltersForXls.h"
#include "engine/features/TableRefsForXls.h"
#include "engine/formats/FontRecord.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/FirstError.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/References.h"
#include "engine/model/Workbook.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/MemOle2.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Ole2Properties.h"
#include "engine/xls/Protection.h"
#include "engine/xls/RC4Encryption.h"
#include "engine/xls/XlsxCryptoStream.h"
#include "engine/xls/XorEncryption.h"
#include "engine/xlsx/DocPropsParts.h"
#include "engine/xlsx/ThemePackage.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxThemeReader.h"
#include "engine/xlsx/XmlWriter.h"
#include "platform/FileReplacement.h"

namespace sorvelin::engine {

// For a save: a text object linked to one cell shows that cell's text as the cell shows it (XlsFileImages.cpp,
// beside the other links of objects to cells); undo takes the texts back.
void ShowLinkedCellTexts(TXlsFile& file, TUndoSteps& undo);
// For an xls save: font colours of object texts that the palette lacks take palette entries that no cell
// format uses, as an object text's font names its colour only by palette index (XlsFilePalette.cpp); undo
// puts the palette back.
void FitObjectTextColorsInPalette(TXlsFile& file, TUndoSteps& undo);

namespace {

// Texts of objects read from xlsx or set through the API hold fonts the font table may not have yet. They
// are in the table for the write only: it shrinks back when the save is done.
void AddObjectTextFonts(TWorkbook& workbook, TUndoSteps& undo) {
    TFontRecordList& fonts = workbook.Globals().GetFonts();
    undo.Add([&fonts, count = fonts.Count()] {
        while (fonts.Count() > count)
            fonts.Delete(fonts.Count() - 1);
    });
    for (std::int32_t i = 0; i < workbook.Sheets().Count(); ++i)
        if (const auto* drawing = dynamic_cast<const TDrawing*>(workbook.Sheets().GetItem(i).Drawing()))
            drawing->AddTextFonts(workbook.Globals().GetFonts());
}

// The pictures' numbers in their stores as they are, to be put back when the save is done.
void NoteBlipNumbers(TWorkbookGlobals& globals, TUndoSteps& undo) {
    for (IDrawingGroup* group : {globals.DrawingGroup(), globals.HeaderImageGroup()}) {
        const auto* drawingGroup = dynamic_cast<TDrawingGroup*>(group);
        TEscherBStoreRecord* store = drawingGroup ? drawingGroup->GetBStore() : nullptr;
        if (!store) continue;
        std::vector<std::int32_t> numbers(static_cast<std::size_t>(store->Children().Count()), 0);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (const TEscherBSERecord* entry = store->GetEntry(static_cast<std::int32_t>(i)))
                numbers[i] = entry->GetBlipIndex();
        undo.Add([store, numbers = std::move(numbers)] {
            for (std::size_t i = 0; i < numbers.size() && i < static_cast<std::size_t>(store->Children().Count()); ++i)
                if (TEscherBSERecord* entry = store->GetEntry(static_cast<std::int32_t>(i)))
                    entry->SetBlipIndex(numbers[i]);
        });
    }
}

// The numbering of the sheets' drawings as it stands before an xls save: the objects the save adds for
// itself (the AutoFilters' arrows, objects of the package's parts) take object and shape ids that are
// given back once they are gone, and a drawing or drawing group made for them alone goes with them, so
// that the next save numbers its objects as this one did.
class TDrawingNumbersScope {
public:
    explicit TDrawingNumbersScope(TWorkbook& workbook) : FWorkbook(workbook) {
        TWorkbookGlobals& globals = workbook.Globals();
        FHadGroup = globals.DrawingGroup() != nullptr;
        if (const auto* group = dynamic_cast<const TDrawingGroup*>(globals.DrawingGroup()))
            if (const TEscherDggRecord* dgg = group->GetDgg()) FDgg = dgg->Data(), FHadDgg = true;
        for (std::int32_t i = 0; i < workbook.Sheets().Count(); ++i) {
            TSheet& sheet = workbook.Sheets().GetItem(i);
            TSheetNumbers numbers{&sheet, sheet.Drawing() != nullptr};
            if (const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing()); drawing && drawing->Cache()) {
                numbers.MaxObjectId = drawing->Cache()->MaxObjectId;
                if (const TEscherDgRecord* dg = drawing->Cache()->Dg) numbers.Dg = dg->Data(), numbers.HadDg = true;
            }
            FSheets.push_back(std::move(numbers));
        }
    }
    TDrawingNumbersScope(const TDrawingNumbersScope&) = delete;
    TDrawingNumbersScope& operator=(const TDrawingNumbersScope&) = delete;

    // Once the save's own objects are gone again.
    void Restore() {
        for (const TSheetNumbers& numbers : FSheets) {
            TSheet& sheet = *numbers.Sheet;
            if (!numbers.HadDrawing) {
                // Made for the save: whatever the drawing holds now is what the save added.
                if (sheet.Drawing()) sheet.SetDrawing(nullptr);
                continue;
            }
            auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
            if (!drawing || !drawing->Cache()) continue;
            drawing->Cache()->MaxObjectId = numbers.MaxObjectId;
            if (TEscherDgRecord* dg = drawing->Cache()->Dg;
                dg && numbers.HadDg && dg->Data().size() == numbers.Dg.size())
                dg->Data() = numbers.Dg;
        }
        TWorkbookGlobals& globals = FWorkbook.Globals();
        if (!FHadGroup) {
            const bool used = std::any_of(FSheets.begin(), FSheets.end(), [](const TSheetNumbers& numbers) {
                return numbers.Sheet->Drawing() != nullptr;
            });
            if (!used) globals.SetDrawingGroup(nullptr);
            return;
        }
        auto* group = dynamic_cast<TDrawingGroup*>(globals.DrawingGroup());
        TEscherDggRecord* dgg = group ? group->GetDgg() : nullptr;
        if (!dgg || !FHadDgg || dgg->Data().size() < FDgg.size()) return;
        std::vector<std::uint8_t>& data = dgg->Data();
        if (data.size() == FDgg.size() || FDgg.size() < 16) {
            if (data.size() == FDgg.size()) data = FDgg;
            return;
        }
        // A cluster the save's drawings took past the old table stays in it (the record keeps its
        // length), free: the counts and the clusters before it are as they were, and the next save
        // takes the same cluster again.
        constexpr std::size_t kClusterCountAt = 4, kClusterCountEnd = 8;
        std::copy(FDgg.begin(), FDgg.begin() + kClusterCountAt, data.begin());
        std::copy(FDgg.begin() + kClusterCountEnd, FDgg.end(), data.begin() + kClusterCountEnd);
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(FDgg.size()), data.end(), std::uint8_t(0));
    }

private:
    struct TSheetNumbers {
        TSheet* Sheet = nullptr;
        bool HadDrawing = false;
        bool HadDg = false;
        std::int32_t MaxObjectId = 0;
        std::vector<std::uint8_t> Dg;
    };
    TWorkbook& FWorkbook;
    bool FHadGroup = false, FHadDgg = false;
    std::vector<std::uint8_t> FDgg;
    std::vector<TSheetNumbers> FSheets;
};

// The workbook's template flag, put back when the save ends however it ends.
class TTemplateFlagScope {
public:
    TTemplateFlagScope(TWorkbookGlobals& globals, bool value) : FGlobals(globals), FOld(globals.IsTemplate()) {
        globals.SetIsTemplate(value);
    }
    ~TTemplateFlagScope() { FGlobals.SetIsTemplate(FOld); }
    TTemplateFlagScope(const TTemplateFlagScope&) = delete;
    TTemplateFlagScope& operator=(const TTemplateFlagScope&) = delete;

private:
    TWorkbookGlobals& FGlobals;
    bool FOld;
};

std::unique_ptr<TEncryptionEngine> CreateSaveEngine(TEncryptionType type, const std::u16string& password) {
    switch (type) {
    case TEncryptionType::Xor:
        return std::make_unique<TXorEncryption>(password);
    case TEncryptionType::Standard:
        return TStandardEncryption::CreateForPassword(password);
    case TEncryptionType::Strong:
        return TStrongEncryption::CreateForPassword(password);
    }
    Raise(TEngineError::EncryptionUnsupported);
}

// The FILEPASS record the globals write, for one save only.
class TFilePassScope {
public:
    TFilePassScope(TWorkbookGlobals& globals, TBytes record) : FGlobals(globals) {
        globals.FilePassRecord = std::move(record);
    }
    ~TFilePassScope() { FGlobals.FilePassRecord.clear(); }
    TFilePassScope(const TFilePassScope&) = delete;
    TFilePassScope& operator=(const TFilePassScope&) = delete;

private:
    TWorkbookGlobals& FGlobals;
};

std::u16string LowerExtension(const std::u16string& fileName) {
    const std::size_t slash = fileName.find_last_of(u"/\\");
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    std::u16string ext = fileName.substr(dot);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return ext;
}

class TXmlTextWriter : public TTextWriter {
public:
    explicit TXmlTextWriter(TXmlStreamWriter& writer) : FWriter(writer) {}
    void Write(char16_t c) override { FWriter.Write(c); }
    void Write(std::u16string_view text) override { FWriter.Write(text); }

private:
    TXmlStreamWriter& FWriter;
};

} // namespace

void TXlsFile::ResolveSaveFormat(const std::u16string& fileName, TFileFormats& format, bool& isTemplate) {
    isTemplate = FImpl->Workbook().Globals().IsTemplate();
    const std::u16string ext = LowerExtension(fileName);
    TFileFormats byExtension = TFileFormats::Automatic;
    if (ext == u".csv" || ext == u".txt") {
        byExtension = TFileFormats::Text;
    } else if (ext == u".pxl") {
        byExtension = TFileFormats::Pxl;
    } else if (ext == u".xls" || ext == u".xlt") {
        byExtension = TFileFormats::Xls;
        isTemplate = ext == u".xlt";
    } else if (ext == u".xlsm" || ext == u".xltm") {
        byExtension = TFileFormats::Xlsm;
        isTemplate = ext == u".xltm";
    } else if (ext == u".xlsx" || ext == u".xltx") {
        byExtension = TFileFormats::Xlsx;
        isTemplate = ext == u".xltx";
    }
    if (format == TFileFormats::Automatic) format = byExtension;
    if (format == TFileFormats::Automatic) format = DefaultSaveFormat;
    if (format == TFileFormats::Automatic) format = FImpl->LastFileFormat();
}

void TXlsFile::SaveFile(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                        const TEncoding& encoding) {
    FImpl->SaveFileWith(fileName, format, delimiter, encoding, nullptr);
}

void TXlsFile::TImpl::SaveFileWith(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                                   const TEncoding& encoding, const TXlsxStreamedSheet* streamed) {
    File.CheckActiveSheet();
    TFileFormats resolved = format;
    bool isTemplate = false;
    File.ResolveSaveFormat(fileName, resolved, isTemplate);
    TTemplateFlagScope templateScope(FWorkbook->Globals(), isTemplate);
    if (!File.AllowOverwritingFiles && FileExists(fileName))
        throw EDevuRerException(TEngineError::FileCreateExists,
                                FormatMessage(TEngineError::FileCreateExists, {fileName}));

    // The workbook is written to a file of its own beside the target, which takes the target's
    // place only once it is complete: a failure at any point leaves the earlier file as it was.
    // Errors name the file chosen, never the one beside it, and say what it holds now.
    const auto raise = [&fileName](const platform::EFileReplaceError& e) {
        std::u16string reason = ToUtf16(e.Reason());
        if (const std::string then = e.OutcomeText(); !then.empty())
            reason += (reason.ends_with(u'.') ? u" " : u". ") + ToUtf16(then);
        if (e.Kind() != platform::EFileReplaceError::fkCreate)
            throw EDevuRerException(TEngineError::FileWriteFailed,
                                    FormatMessage(TEngineError::FileWriteFailed, {fileName, reason}));
        throw EDevuRerException(TEngineError::FileCreateFailed,
                                FormatMessage(TEngineError::FileCreateFailed, {fileName, reason}));
    };
    std::unique_ptr<platform::TFileReplacement> replacement;
    try {
        replacement = std::make_unique<platform::TFileReplacement>(ToUtf8(fileName));
    } catch (const platform::EFileReplaceError& e) {
        raise(e);
    }
    TFileStream output(replacement->Fd(), fileName);
    SaveStreamWith(output, resolved, delimiter, encoding, streamed);
    try {
        replacement->Commit();
    } catch (const platform::EFileReplaceError& e) {
        raise(e);
    }
    FActiveFileName = fileName;
}

void TXlsFile::SaveStream(TStream& stream, TFileFormats format, char16_t delimiter, const TEncoding& encoding) {
    FImpl->SaveStreamWith(stream, format, delimiter, encoding, nullptr);
}

void TXlsFile::TImpl::SaveStreamWith(TStream& stream, TFileFormats format, char16_t delimiter,
                                     const TEncoding& encoding, const TXlsxStreamedSheet* streamed) {
    File.CheckActiveSheet();
    std::u16string fileName;
    if (auto* file = dynamic_cast<TFileStream*>(&stream)) fileName = file->FileName();
    TFileFormats resolved = format;
    bool isTemplate = false;
    File.ResolveSaveFormat(fileName, resolved, isTemplate);
    TTemplateFlagScope templateScope(FWorkbook->Globals(), isTemplate);
    if (FKeptStorage.empty()) Raise(TEngineError::NoOpenFile);

    TWorkbookGlobals& globals = FWorkbook->Globals();
    TSheetList& sheets = FWorkbook->Sheets();
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        if (i == FActiveSheetIndex - 1)
            sheets.GetItem(i).SetSelected(true);
        else if (i < globals.GetSheetCount() && globals.GetSheetVisible(i) != 2)
            sheets.GetItem(i).SetSelected(false);
    }
    File.Recalc(false);
    // Both writers stamp the calculation id the object's setting chooses.
    globals.RecalcIdMode = FCalcIdChoice;

    switch (resolved) {
    case TFileFormats::Automatic:
        Raise(TEngineError::AdapterInternalError);
    case TFileFormats::Xls:
        SaveXls(stream);
        break;
    case TFileFormats::Text:
        SaveDelimitedText(stream, delimiter, encoding);
        break;
    case TFileFormats::Pxl:
        SavePxl(stream);
        break;
    case TFileFormats::Xlsx:
        SaveXlsx(stream, false, streamed);
        break;
    case TFileFormats::Xlsm:
        if (FStrictXml) Raise(TEngineError::StrictXlsxMacros);
        SaveXlsx(stream, true, streamed);
        break;
    default:
        Raise(TEngineError::FileFormatUnsupported);
    }
}

void TXlsFile::TImpl::SaveDelimitedText(TStream& stream, char16_t delimiter, const TEncoding& encoding) {
    // A file written from its start gets the encoding's byte-order mark.
    if (stream.GetPosition() == 0) {
        const std::vector<std::uint8_t> preamble = encoding.GetPreamble();
        if (!preamble.empty()) stream.WriteBuffer(preamble.data(), preamble.size());
    }
    TXmlStreamWriter writer(stream, &encoding, 8192);
    TXmlTextWriter text(writer);
    File.ExportText(text, TXlsCellRange::CreateNull(), delimiter, true);
    writer.Flush();
}

void TXlsFile::TImpl::SaveXls(TStream& stream) {
    // The kept streams go out beside the workbook with their dates refreshed,
    // unless the document properties were given both dates.
    // A macro project given to the workbook goes out in place of any the file had.
    // Objects an xlsx package embedded go out as objects of the sheets' drawings with their storages.
    // Sheet references the save makes for itself (those of tables' filters) go when it is done.
    // The drawings' numbering goes back once the objects the save adds are gone (the last step below).
    TDrawingNumbersScope numbers(*FWorkbook);
    TUndoSteps references;
    references.Add([&refs = FWorkbook->Globals().References(), size = FWorkbook->Globals().References().Size()] {
        refs.ShrinkTo(size);
    });
    std::vector<std::uint8_t> keptBytes =
        WithStandardProperties(*FFileProps, FMacroStorage.empty() ? FKeptStorage : KeptStorageWithMacros());
    // These changes of the workbook last as long as the save: each takes its own back when it fails
    // part way, and all go back below, or when the save stops on an error of its own.
    references.Add([&numbers] { numbers.Restore(); });
    TXlsxOleObjectsForXls embedded(*FWorkbook, keptBytes, FFormulaWorkbook.get());
    // Those and the form controls the package placed inside groups go into their groups.
    TXlsxGroupedObjectsForXls grouped(*FWorkbook, embedded);
    // Table filters become sheet filters, which then get their arrows.
    TTableFiltersForXls tableFilters(FWorkbook->Sheets(), FWorkbook->Globals());
    // References inside a table that name no table name it for the save.
    TTableRefsForXls tableRefs(FWorkbook->Sheets(), FFormulaWorkbook.get());
    TAutoFilterArrowsForXls arrows(FWorkbook->Sheets(), FWorkbook->Globals());
    // Pictures kept as GIF or TIFF go out as PNG, converted now.
    const auto storeOf = [](IDrawingGroup* group) {
        auto* drawingGroup = dynamic_cast<TDrawingGroup*>(group);
        return drawingGroup ? drawingGroup->GetBStore() : nullptr;
    };
    const TStorePicturesForXls pictures(storeOf(FWorkbook->Globals().DrawingGroup()));
    const TStorePicturesForXls headerPictures(storeOf(FWorkbook->Globals().HeaderImageGroup()));
    TMemoryStream kept(embedded.WithStorages(keptBytes));
    const TCoreFileProps* core = FFileProps->Core.get();
    const bool createdSet = core && core->KeepCreated;
    const bool savedSet = core && core->KeepModified;
    // A summary property set too damaged to take the new dates is left out of the file, traced;
    // the workbook still saves.
    bool summaryLeftOut = false;
    if (!(createdSet && savedSet)) {
        std::unique_ptr<TOle2File> dated = TOle2File::Create(kept);
        if (dated->SelectStreamEx(SummaryInformationStream, true)) {
            const TDateTime now = NowUtc();
            try {
                TOle2Properties::UpdateDates(*dated, !createdSet, !savedSet, now, now);
            } catch (const Exception&) {
                summaryLeftOut = true;
                if (TraceEnabled())
                    TraceError(std::make_unique<TSaveLeftOutError>(
                        u"The document's summary properties cannot be read and are left out of the file.",
                        std::u16string(SummaryInformationStream.substr(1))));
            }
        }
    }
    kept.SetPosition(0);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(kept);

    // A workbook whose structure or windows are protected with a password is
    // encrypted even without an open password, with the default one.
    std::u16string password = File.Protection().OpenPassword;
    TWorkbookGlobals& globals = BoundGlobals();
    if (password.empty() && globals.WorkbookProtection().HasWorkbookPassword()) password = DefaultEncryptionPassword;
    TBytes filePass;
    if (!password.empty()) {
        ole->Encryption().Engine = CreateSaveEngine(File.Protection().EncryptionType, password);
        filePass = ole->Encryption().Engine->GetFilePassRecord();
    }
    const TFilePassScope filePassScope(globals, std::move(filePass));
    const std::u16string leftOut[] = {std::u16string(SummaryInformationStream)};
    ole->PrepareForWrite(stream, u"Workbook",
                         summaryLeftOut ? std::span<const std::u16string>(leftOut) : std::span<const std::u16string>());
    SaveBiff8Workbook(*ole);
    {
        // A stream shorter than the mini-stream cutoff is padded up to it. Other
        // programs read the stream (and decrypt an encrypted one) record by
        // record to its very end, so the padding is one filler record after
        // EOF, not loose zeros that may end in half a record header.
        const std::int64_t size = ole->Position();
        const std::int64_t cutoff = ole->Header().MiniStreamCutoff;
        if (size < cutoff) {
            const TBytes filler(static_cast<std::size_t>(std::max<std::int64_t>(0, cutoff - size - 4)), 0);
            ole->WriteHeader(0, static_cast<std::uint16_t>(filler.size()));
            ole->WriteRaw(filler, static_cast<std::int32_t>(filler.size()));
        }
    }
    ole->FinishWrite();
    // A change that cannot go back fails the save rather than leave the workbook changed unseen.
    TFirstError restore;
    restore.Run([&arrows] { arrows.Restore(); });
    tableFilters.Restore();
    tableRefs.Restore();
    restore.Run([&grouped] { grouped.Restore(); });
    restore.Run([&embedded] { embedded.Restore(); });
    restore.Run([&references] { references.Restore(); });
    restore.Raise();
}

void TXlsFile::TImpl::SaveBiff8Workbook(TOle2File& file) {
    BoundGlobals();
    // What the write needs shown otherwise than the workbook keeps it lasts as long as the write.
    TUndoSteps undo;
    SelectOptionButtonsFromLinkedCells(File, undo);
    ShowLinkedCellTexts(File, undo);
    ShapeDefinitionsForXls(File, undo);
    ShadowsFromEffects(File, undo);
    // A theme that came from an xlsx file or was changed goes into the THEME record as a package.
    TXlsxThemePartIO themePart;
    TXlsxThemePackage themePackage(themePart, FRelationshipIdPrefix, FWorkbook->Globals().KeptPackageParts.get());
    FWorkbook->Globals().ThemeRecord().PrepareForSave(&themePackage);
    NoteBlipNumbers(FWorkbook->Globals(), undo);
    RenumberBlips(FWorkbook->Globals());
    AddObjectTextFonts(*FWorkbook, undo);
    FitObjectTextColorsInPalette(File, undo);
    TSaveData saveData;
    FWorkbook->InitSaveData(saveData);
    saveData.ErrorActions = File.ErrorActions;
    saveData.BiffVersionOption = File.LoaderOption;
    FWorkbook->SaveToStream(file, saveData);
    undo.Restore();
}

void TXlsFile::SaveRepeatable(TStream& stream, std::uint8_t options) {
    CheckActiveSheet();
    const auto writeAscii = [&stream](std::u16string_view text) {
        std::string bytes;
        for (const char16_t c : text)
            bytes.push_back(static_cast<char>(c));
        stream.WriteBuffer(bytes.data(), bytes.size());
    };
    writeAscii(u"DevuRer Repeatable File Format 1.0");
    if (!FImpl->KeptStorage().empty()) {
        TMemoryStream kept(FImpl->KeptStorage());
        std::unique_ptr<TOle2File> ole = TOle2File::Create(kept);
        std::vector<std::u16string> paths = ole->GetStreamPaths();
        std::sort(paths.begin(), paths.end());
        for (const std::u16string& path : paths) {
            const std::u16string_view own = std::u16string_view(path).substr(path.rfind(u'\0') + 1);
            if (own == u"Workbook" || own == SummaryInformationStream || own == DocumentSummaryInformationStream)
                continue;
            ole->SelectStream(path);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(ole->Size()));
            ole->Read(bytes.data(), ole->Size());
            writeAscii(u"*DVR");
            writeAscii(path);
            writeAscii(u"*");
            if (!bytes.empty()) stream.WriteBuffer(bytes.data(), bytes.size());
        }
    }
    for (const std::vector<std::uint8_t>* buffer : {&FImpl->RepeatableBuffer2(), &FImpl->RepeatableBuffer1()})
        if (!buffer->empty()) stream.WriteBuffer(buffer->data(), buffer->size());
    writeAscii(u"*DVRWORKBOOK*");
    std::unique_ptr<MemOle2> records = MemOle2::CreateOver(stream);
    FImpl->BoundGlobals();
    TUndoSteps undo;
    AddObjectTextFonts(FImpl->Workbook(), undo);
    TSaveData saveData;
    FImpl->Workbook().InitSaveData(saveData);
    saveData.Repeatable = true;
    saveData.RepeatableOptions = options;
    saveData.ErrorActions = ErrorActions;
    FImpl->Workbook().SaveToStream(*records, saveData);
    undo.Restore();
}

void TXlsFile::TImpl::SaveXlsx(TStream& stream, bool macros, const TXlsxStreamedSheet* streamed) {
    // With an open password the package is written into an encrypting stream,
    // which puts it, encrypted, into a compound file when finished.
    std::unique_ptr<TXlsxCryptoStreamWriter> crypto;
    if (!File.Protection().OpenPassword.empty())
        crypto = std::make_unique<TXlsxCryptoStreamWriter>(stream, File.Protection());
    TXlsxSaveOptions options;
    options.Strict = FStrictXml;
    options.Template = File.GetIsTemplate();
    options.MacroEnabled = macros;
    options.RelationshipIdPrefix = FRelationshipIdPrefix;
    options.FileName = FActiveFileName;
    options.WorkbookObject = &FCallbacks;
    // Policy 0 passes on the flag the file had while the results are still not calculated; 1 always asks.
    options.FullCalcOnLoad = FFullCalcOnLoadPolicy == 1 ||
                             (FFullCalcOnLoadPolicy == 0 && FFullCalcOnLoad && File.Recalculation().GetNeedsRecalc());
    if (streamed) options.StreamedSheet = *streamed;
    if (macros && File.HasMacros()) options.MacroStorage = File.GetMacroStorage();
    // A workbook read from an xls keeps its properties in the property sets; the parts are made from them.
    EnsureStandardPropertyParts();
    LoadCustomProperties();
    // Objects an xls file embeds and its ActiveX controls, and those made with their parts, go out as the
    // package's OLE objects and controls.
    const TXlsOleObjectsForXlsx embedded(*FWorkbook, FKeptStorage, FFormulaWorkbook.get(), options.Strict);
    // Texts linked to cells show what the cells show now, for the write only.
    TUndoSteps linkedTexts;
    ShowLinkedCellTexts(File, linkedTexts);
    SaveXlsxWorkbook(crypto ? *crypto : stream, *FWorkbook, FFileProps.get(), options);
    linkedTexts.Restore();
    if (crypto) crypto->Finish();
}

} // namespace sorvelin::engine

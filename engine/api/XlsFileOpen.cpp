// Opening a workbook: the format argument, detection of the format from the
// content (a compound file with a BIFF8 workbook stream, a zip package), the
// checks on the stream, the loaders, and new files from the built-in template.
#include <algorithm>
#include <typeinfo>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/Resources.h"
#include "engine/foundation/Stream.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/SheetRowsRead.h"
#include "engine/model/VirtualCellEvents.h"
#include "engine/model/VirtualReader.h"
#include "engine/model/Workbook.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Ole2Properties.h"
#include "engine/xls/Protection.h"
#include "engine/xls/PxlRecordLoader.h"
#include "engine/xls/Xls2_4RecordLoader.h"
#include "engine/xls/Xls95RecordLoader.h"
#include "engine/xls/XlsRecordLoader.h"
#include "engine/xls/XlsxCryptoStream.h"
#include "engine/xlsx/DocPropsParts.h"
#include "engine/xlsx/ThemePackage.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxThemeReader.h"
#include "engine/xlsx/XlsxWorkbookSink.h"
#include "engine/xlsx/XmlReader.h"

namespace sorvelin::engine {

namespace {

constexpr std::uint16_t Biff8BofId = 0x0809;
constexpr std::uint16_t Biff8Version = 0x0600;
constexpr std::uint16_t WorkbookGlobalsType = 0x0005;

// Whether the "Book" stream selected in the file starts with a BIFF8 workbook BOF; the position stays.
bool BookHoldsBiff8(TOle2File& ole) {
    if (ole.Size() < 8) return false;
    const std::int64_t position = ole.ReadPosition();
    std::uint8_t head[8] = {};
    ole.Read(head, 8);
    ole.Seek(position);
    return BytesToUInt16(head, 0) == Biff8BofId && BytesToUInt16(head, 4) == Biff8Version &&
           BytesToUInt16(head, 6) == WorkbookGlobalsType;
}

// Whether the stream starts with the workbook BOF of an Excel 5/95 workbook
// stored without its compound file; the position stays.
bool StartsWithBiff5Workbook(TStream& stream) {
    const std::int64_t position = stream.GetPosition();
    std::uint8_t head[8] = {};
    const std::size_t got = stream.Read(head, 8);
    stream.SetPosition(position);
    return got == 8 && BytesToUInt16(head, 0) == Biff8BofId && BytesToUInt16(head, 2) >= 8 &&
           BytesToUInt16(head, 4) == 0x0500 && BytesToUInt16(head, 6) == WorkbookGlobalsType;
}

// Reads the first bytes of the stream and puts it back where it was.
bool PeekHead(TStream& stream, std::uint8_t (&head)[4]) {
    const std::int64_t position = stream.GetPosition();
    const std::size_t got = stream.Read(head, 4);
    stream.SetPosition(position);
    return got == 4;
}

// Whether the stream starts with a zip local-file header.
// The zip layer's errors whose words name the container already.
bool NamesTheZip(TEngineError error) {
    return error == TEngineError::ContainerZipInvalid || error == TEngineError::ContainerZipLocalHeaderInvalid ||
           error == TEngineError::ContainerZipEntryDamaged;
}

bool StartsWithZipHeader(TStream& stream) {
    std::uint8_t head[4] = {};
    return PeekHead(stream, head) && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
}

// The workbook object's virtual-mode events, for the reader of one load.
class TVirtualEvents : public IVirtualCellEvents {
public:
    explicit TVirtualEvents(TXlsFile& file) : FFile(file) {}
    void VirtualCellStartReading(TVirtualCellStartReadingEventArgs& e) override {
        FFile.DoVirtualCellStartReading(FFile, e);
    }
    void VirtualCellRead(TVirtualCellReadEventArgs& e) override { FFile.DoVirtualCellRead(FFile, e); }

private:
    TXlsFile& FFile;
};

// The template without its workbook stream, the creation and last-save times set to now.
std::vector<std::uint8_t> BuildDefaultStorage() {
    // Every new or imported workbook starts from it: the storage is built once, only the times change.
    static const std::vector<std::uint8_t> storage = [] {
        std::unique_ptr<TMemoryStream> source = TXlsFile::OpenEmptyWorkbookTemplate(TExcelFileFormat::v2007);
        TMemoryStream built;
        {
            std::unique_ptr<TOle2File> ole = TOle2File::Create(*source);
            ole->PrepareForWrite(built, u"Workbook");
            ole->FinishWrite();
        }
        return built.Data();
    }();
    TMemoryStream kept(storage);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(kept);
    if (ole->SelectStreamEx(SummaryInformationStream, true)) {
        const TDateTime now = NowUtc();
        TOle2Properties::UpdateDates(*ole, true, true, now, now);
    }
    ole.reset();
    return kept.Data();
}

// The property streams whose directory entry the file cannot hold (a size past its end): left out
// of what the workbook keeps, traced. The cells do not depend on them, and a save would fail on them.
std::vector<std::u16string> DamagedPropertyStreams(TOle2File& ole) {
    std::vector<std::u16string> damaged;
    for (const std::u16string_view name : {SummaryInformationStream, DocumentSummaryInformationStream}) {
        try {
            ole.SelectStreamEx(name, true);
        } catch (const Exception& e) {
            damaged.emplace_back(name);
            TraceDropped(u"document property set", name.substr(1), e);
        }
    }
    return damaged;
}

// The rest of the stream as the "Book" stream of a compound file made from the
// template, so that the Excel 5/95 loader reads it as it reads any other.
std::unique_ptr<TMemoryStream> WrapAsBookStream(TStream& stream) {
    const std::int64_t left = stream.GetSize() - stream.GetPosition();
    if (left <= 0 || left > 0x7FFFFFFF) RaiseFileInvalid();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(left));
    stream.ReadBuffer(bytes.data(), bytes.size());
    std::unique_ptr<TMemoryStream> source = TXlsFile::OpenEmptyWorkbookTemplate(TExcelFileFormat::v2007);
    auto wrapped = std::make_unique<TMemoryStream>();
    {
        std::unique_ptr<TOle2File> ole = TOle2File::Create(*source);
        ole->PrepareForWrite(*wrapped, u"Workbook", {}, u"Book");
        ole->WriteRaw(bytes, static_cast<std::int32_t>(bytes.size()));
        ole->FinishWrite();
    }
    wrapped->SetPosition(0);
    return wrapped;
}

} // namespace

std::unique_ptr<TMemoryStream> TXlsFile::OpenEmptyWorkbookTemplate(TExcelFileFormat version) {
    // Each version's template has that version's default font and its stamp in the globals' BOF.
    static constexpr const char16_t* Names[] = {u"EmptyWorkbook_xls",     u"EmptyWorkbook2007_xls",
                                                u"EmptyWorkbook2010_xls", u"EmptyWorkbook2013_xls",
                                                u"EmptyWorkbook2016_xls", u"EmptyWorkbook2019_xls"};
    const auto index = static_cast<std::size_t>(version);
    const char16_t* name = index < std::size(Names) ? Names[index] : Names[0];
    const std::span<const std::uint8_t> bytes = GetResource(name);
    return std::make_unique<TMemoryStream>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

namespace {

void CheckOpenStream(TStream& stream) {
    const std::int64_t size = stream.GetSize();
    if (size == 0) Raise(TEngineError::FileEmpty);
    if (stream.GetPosition() >= size) Raise(TEngineError::StreamAtEnd);
}

} // namespace

void TXlsFile::OpenFile(const std::u16string& fileName, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                        std::int32_t firstCol, std::span<const std::int32_t> columnFormats,
                        std::span<const std::u16string> dateFormats, const TEncoding* encoding, bool detectBom) {
    FImpl->SetActiveFileName({});
    TFileStream stream(fileName, TFileMode::OpenRead);
    OpenStream(stream, format, delimiter, firstRow, firstCol, columnFormats, dateFormats, encoding, detectBom);
    FImpl->SetActiveFileName(fileName);
}

void TXlsFile::OpenStream(TStream& stream, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                          std::int32_t firstCol, std::span<const std::int32_t> columnFormats,
                          std::span<const std::u16string> dateFormats, const TEncoding* encoding, bool detectBom) {
    FImpl->SetActiveFileName({});
    switch (format) {
    case TFileFormats::Automatic:
        CheckOpenStream(stream);
        if (!FImpl->OpenXlsStream(stream, true, encoding, false) && !FImpl->OpenXlsxStream(stream, true) &&
            !FImpl->OpenPxlStream(stream))
            Raise(TEngineError::FileFormatUnsupported);
        break;
    case TFileFormats::Xls:
        CheckOpenStream(stream);
        FImpl->OpenXlsStream(stream, false, encoding, false);
        break;
    case TFileFormats::Text: {
        TDevuRerStreamReader reader(stream, detectBom, EncodingOrUtf8(encoding));
        NewFile(1, TExcelFileFormat::v2003);
        class TReaderAdapter : public TTextReader {
        public:
            explicit TReaderAdapter(TDevuRerStreamReader& r) : FReader(r) {}

        protected:
            std::int32_t ReadChar() override { return FReader.Read(); }

        private:
            TDevuRerStreamReader& FReader;
        } text(reader);
        ImportText(text, firstRow, firstCol, delimiter, u'"', columnFormats, dateFormats);
        break;
    }
    case TFileFormats::Pxl:
        CheckOpenStream(stream);
        if (!FImpl->OpenPxlStream(stream)) Raise(TEngineError::FileFormatUnsupported);
        break;
    case TFileFormats::Xlsx:
    case TFileFormats::Xlsm:
        CheckOpenStream(stream);
        FImpl->OpenXlsxStream(stream, false);
        break;
    default:
        Raise(TEngineError::FileFormatUnsupported);
    }
    if (auto* file = dynamic_cast<TFileStream*>(&stream)) FImpl->SetActiveFileName(file->FileName());
    // A file that asks for a full calculation on load, or whose formulas came without results
    // (writers that leave calculating to the reader), holds no values to show until calculated.
    Recalculation().SetNeedsRecalc(FImpl->FullCalcOnLoad() ||
                                   (FImpl->XlsxParts() && FImpl->XlsxParts()->FormulasWithoutResults));
    FImpl->RecalculatingSetting() = false;
    if (FImpl->RecalcModeSetting() == TRecalcMode::Manual) FImpl->AfterLoadFormulas();
    TVirtualCellEndReadingEventArgs endArgs;
    DoVirtualCellEndReading(*this, endArgs);
}

bool TXlsFile::TImpl::OpenXlsStream(TStream& stream, bool quiet, const TEncoding* encoding, bool fromNewFile) {
    const std::int64_t start = stream.GetPosition();
    std::unique_ptr<TOle2File> ole = TOle2File::CreateFromStream(stream, true);
    if (ole->IsNotOle2()) {
        stream.SetPosition(start);
        // An Excel 5/95 workbook stream without its compound file opens as it would inside one, also
        // when the file was opened as xls; only automatic detection reaches the raw BIFF2-4 road.
        if (StartsWithBiff5Workbook(stream)) {
            ole.reset();
            std::unique_ptr<TMemoryStream> book = WrapAsBookStream(stream);
            OpenXlsStream(*book, false, encoding, false);
            // The compound file was only a carrier: nothing of it is the file's.
            FKeptStorage = BuildDefaultStorage();
            return true;
        }
        if (!quiet) Raise(TEngineError::FileNotXls);
        if (!TXls2_4RecordLoader::IsBiff2To4(stream)) return false;
        ole.reset();
        LoadBiff2To4Workbook(stream, encoding);
        return true;
    }
    bool fromWorkbookStream = ole->SelectStreamEx(u"Workbook", true);
    if (!fromWorkbookStream) {
        if (!ole->SelectStreamEx(u"Book", quiet)) {
            stream.SetPosition(start);
            return false;
        }
    }
    // An Excel 5/95 workbook; a "Book" stream that starts as a BIFF8 workbook is read as one.
    const bool biff5 = !fromWorkbookStream && !BookHoldsBiff8(*ole);

    FActiveSheetIndex = 0;
    FActiveSheet = nullptr;
    FWorkbook->Clear();
    FXlsxParts.reset();
    FFullCalcOnLoad = false;
    if (biff5)
        LoadBiff5Workbook(*ole, encoding);
    else
        LoadBiff8Workbook(*ole);

    TMemoryStream kept;
    if (fromNewFile) {
        FKeptStorage = BuildDefaultStorage();
    } else if (fromWorkbookStream) {
        const std::vector<std::u16string> damaged = DamagedPropertyStreams(*ole);
        ole->PrepareForWrite(kept, u"Workbook", damaged);
        ole->FinishWrite();
        FKeptStorage = kept.Data();
    } else {
        // A "Book" workbook is saved as BIFF8 in a "Workbook" stream; its other streams (the
        // document properties above all) stay. Its class stream names the old format, so it goes.
        std::vector<std::u16string> stale = DamagedPropertyStreams(*ole);
        if (biff5) stale.push_back(u"\x01CompObj");
        ole->PrepareForWrite(kept, u"Book", stale, u"Workbook");
        ole->FinishWrite();
        FKeptStorage = kept.Data();
    }
    FRepeatableBuffer2.clear();
    FFileProps->Clear();
    FinishOpen(TFileFormats::Xls);
    if (fromNewFile && FWorkbook->Sheets().Count() > 0) FWorkbook->Sheets().GetItem(0).ApplyDefaultPrinterSettings();
    return true;
}

bool TXlsFile::TImpl::OpenXlsxStream(TStream& stream, bool quiet) {
    FRepeatableBuffer2.clear();
    // A password-protected package travels encrypted inside a compound file;
    // the loader reads it decrypted, segment by segment.
    TEncryptionData encryption(File.FProtection.get());
    std::unique_ptr<TStream> decrypted;
    if (IsEncryptedPackage(stream))
        decrypted = OpenEncryptedPackage(stream, encryption);
    else if (quiet && !StartsWithZipHeader(stream))
        return false;
    TStream& package = decrypted ? *decrypted : stream;
    TXlsxLoadOptions options;
    // The active file name is set once the open succeeds; what the reader reports on the way (a damaged
    // part read in recovery mode) names the file being opened.
    auto* file = dynamic_cast<TFileStream*>(&stream);
    options.FileName = file ? file->FileName() : FActiveFileName;
    options.Recovering = File.RecoveryMode;
    options.Missing.RaiseOnMissing = (File.ErrorActions & 0x10) != 0;
    options.Missing.Suppress = File.MissingPartCheckOff;
    options.FontContext = &File;
    options.DrawingContext = &FCallbacks;
    options.Formulas = FFormulaWorkbook.get();
    options.WorkbookObject = &FCallbacks;
    options.DocumentProperties = FFileProps.get();
    options.RaiseOnInvalidName = (File.ErrorActions & 0x08) != 0;
    options.RaiseOnInvalidHyperlink = (File.ErrorActions & 0x40) != 0;
    FFileProps->Clear();
    FActiveSheetIndex = 0;
    FActiveSheet = nullptr;
    BoundGlobals();
    TVirtualEvents events(File);
    if (File.VirtualMode) {
        options.VirtualEvents = &events;
        options.VirtualWorkbookObject = &FCallbacks;
    } else {
        options.RowsRead = TSheetRowsRead::Current();
    }
    auto parts = std::make_unique<TXlsxLoadedParts>();
    // A package that is a zip file but no workbook as the format has it says so, and why, rather
    // than in the words of the layer that met it (records, dictionaries, the XML reader).
    try {
        LoadXlsxIntoWorkbook(package, *FWorkbook, options, *parts);
    } catch (const EDevuRerException& e) {
        switch (e.Error()) {
        case TEngineError::FileInvalid:
            // Still the damaged-file error, but in the words of this format: no records here.
            throw EDevuRerException(
                TEngineError::FileInvalid,
                FormatMessage(TEngineError::XlsxPartDamaged, {FormatMessage(TEngineError::InvalidXlsx)}));
        case TEngineError::DictionaryKeyNotFound:
            Raise(TEngineError::XlsxPartMissing, {FormatMessage(TEngineError::InvalidXlsx)});
        default:
            // The zip layer's own errors name the container already, and the engine's numbered
            // errors say what they are.
            if (ErrorTable(e.Error()) != TMessageTable::Plain || NamesTheZip(e.Error())) throw;
            throw EDevuRerException(e.Error(), FormatMessage(TEngineError::InvalidXlsx) + u" " + e.Message());
        }
    }
    // The texts of the cells handed over are not the workbook's: nothing holds them any more.
    if (File.VirtualMode) FWorkbook->Globals().GetSST().RemoveUnused();
    File.FProtection->OpenPassword = encryption.Password;
    FFullCalcOnLoad = parts->Info.HasCalcPr && parts->Info.Calc.FullCalcOnLoad;
    FStrictXml = parts->Strict;
    const bool macros = parts->Info.MacroEnabled;
    // The macros are the file's own: none left from a file opened before.
    FMacroStorage.clear();
    File.SetMacroStorage(parts->VbaProject);
    FXlsxParts = std::move(parts);
    FRepeatableBuffer1.clear();
    FKeptStorage = BuildDefaultStorage();
    FinishOpen(macros ? TFileFormats::Xlsm : TFileFormats::Xlsx);
    return true;
}

bool TXlsFile::TImpl::OpenPxlStream(TStream& stream) {
    if (!TPxlRecordLoader::IsPocketExcel(stream)) return false;
    FActiveSheetIndex = 0;
    FActiveSheet = nullptr;
    FWorkbook->Clear();
    FXlsxParts.reset();
    FFullCalcOnLoad = false;
    BoundGlobals();
    {
        std::unique_ptr<TPxlRecordLoader> loader =
            TPxlRecordLoader::Create(stream, std::make_unique<TEncryptionData>(File.FProtection.get()));
        loader->RecoveryMode = File.RecoveryMode;
        LoadBiffRecords(*loader);
    }
    FKeptStorage = BuildDefaultStorage();
    FRepeatableBuffer2.clear();
    FFileProps->Clear();
    FinishOpen(TFileFormats::Pxl);
    return true;
}

void TXlsFile::TImpl::FinishOpen(TFileFormats lastFormat) {
    BoundGlobals();
    FSummaryInformation.reset();
    FDocumentSummaryInformation.reset();
    TWorkbookGlobals& globals = FWorkbook->Globals();
    std::int32_t active = globals.GetActiveSheet();
    if (active < 0 || active >= FWorkbook->Sheets().Count()) {
        globals.SetActiveSheet(0);
        active = 0;
    }
    FActiveSheetIndex = active + 1;
    FActiveSheet = &FWorkbook->Sheets().GetItem(active);
    FLastFileFormat = lastFormat;
}

void TXlsFile::TImpl::AfterLoadFormulas() {
    // A workbook that is never recalculated unless asked reads the results
    // the file stored: no formula counts as waiting for its calculation.
    TSheetList& sheets = FWorkbook->Sheets();
    for (std::int32_t s = 0; s < sheets.Count(); ++s)
        for (TFormulaRecord* f = sheets.GetItem(s).Cells().GetFormulaCache().First(); f; f = f->Next) {
            f->Calculated = true;
            f->InCalculation = false;
            if (TArrayRecord* array = f->GetArrayRecord()) array->Calculated = true;
        }
}

void TXlsFile::TImpl::LoadBiff8Workbook(TOle2File& file) {
    // Bound before loading: formulas resolve names and functions through this object.
    BoundGlobals();
    TXlsRecordLoader loader(file, std::make_unique<TEncryptionData>(File.FProtection.get()));
    loader.RecoveryMode = File.RecoveryMode;
    if (!File.VirtualMode) loader.RowsRead = TSheetRowsRead::Current();
    LoadBiffRecords(loader);
    // A THEME record carries the workbook's theme as a package: the theme read
    // from it is the workbook's; its bytes stay to be written back as they were.
    TThemeRecord& theme = FWorkbook->Globals().ThemeRecord();
    const TBytes& raw = theme.RawData();
    if (raw.size() > static_cast<std::size_t>(ThemeRecordHeaderSize)) {
        TXlsxThemePartIO partIO;
        TXlsxThemePackage package(partIO, FRelationshipIdPrefix);
        const TBytes bytes = raw;
        package.ReadThemePackage(std::span<const std::uint8_t>(bytes).subspan(ThemeRecordHeaderSize), theme);
        // What the theme relates (a picture fill's image) stays with the workbook, so that an xlsx
        // save writes it beside the theme.
        auto related = package.TakeRelatedParts();
        if (!related.empty()) {
            const auto& kept = FWorkbook->Globals().KeptPackageParts;
            std::shared_ptr<TXlsxKeptPackageParts> parts =
                kept ? kept->Clone() : std::make_shared<TXlsxKeptPackageParts>();
            parts->Theme = std::move(related);
            FWorkbook->Globals().KeptPackageParts = std::move(parts);
        }
    }
}

void TXlsFile::TImpl::LoadBiff5Workbook(TOle2File& file, const TEncoding* encoding) {
    BoundGlobals();
    TXls95RecordLoader loader(file, std::make_unique<TEncryptionData>(File.FProtection.get()), encoding);
    loader.RecoveryMode = File.RecoveryMode;
    LoadBiffRecords(loader);
    for (const TXls95RecordLoader::TSheetNote& note : loader.TakeNotes())
        if (!File.VirtualMode) AddNoteAsComment(*note.Sheet, note.Row, note.Col, note.Text);
}

void TXlsFile::TImpl::AddNoteAsComment(TSheet& sheet, std::int32_t row, std::int32_t col, const std::u16string& text) {
    // Old notes hold only their text: each gets a new comment's box, sized to show the whole text.
    TSheetList& sheets = FWorkbook->Sheets();
    std::int32_t index = 0;
    while (index < sheets.Count() && &sheets.GetItem(index) != &sheet)
        ++index;
    if (index >= sheets.Count()) return;
    // The note's sheet stands in as the active one for the comment; the file's own active tab is untouched.
    const std::int32_t activeIndex = FActiveSheetIndex;
    TSheet* const active = FActiveSheet;
    struct TRestore {
        TXlsFile& File;
        std::int32_t Index;
        TSheet* Sheet;
        ~TRestore() {
            File.FImpl->FActiveSheetIndex = Index;
            File.FImpl->FActiveSheet = Sheet;
        }
    } restore{File, activeIndex, active};
    FActiveSheetIndex = index + 1;
    FActiveSheet = &sheet;
    std::shared_ptr<TCommentProperties> box = File.CreateStandardCommentProperties(row + 1, col + 1);
    // Without a text measurement (a run with no platform) the box keeps the standard size.
    if (HasGraphicsFactory()) box->SetAnchor(File.AutofitComment(TRichString(text), 0, 1.6, 1.2, box->GetAnchor()));
    File.SetCommentText(row + 1, col + 1, text, u"", box.get());
}

void TXlsFile::TImpl::LoadBiff2To4Workbook(TStream& stream, const TEncoding* encoding) {
    FActiveSheetIndex = 0;
    FActiveSheet = nullptr;
    FWorkbook->Clear();
    FXlsxParts.reset();
    FFullCalcOnLoad = false;
    BoundGlobals();
    // The only sheet is named after the file, when there is one.
    std::u16string name = u"Sheet";
    if (auto* file = dynamic_cast<TFileStream*>(&stream)) {
        std::u16string path = file->FileName();
        const std::size_t slash = path.find_last_of(u"/\\");
        if (slash != std::u16string::npos) path.erase(0, slash + 1);
        const std::size_t dot = path.find_last_of(u'.');
        if (dot != std::u16string::npos && dot > 0) path.erase(dot);
        if (!path.empty()) name = path;
    }
    {
        std::unique_ptr<TXls2_4RecordLoader> loader = TXls2_4RecordLoader::Create(
            stream, encoding, name, std::make_unique<TEncryptionData>(File.FProtection.get()));
        loader->RecoveryMode = File.RecoveryMode;
        LoadBiffRecords(*loader);
        // Notes hold only their text, as in Excel 5/95 files.
        for (const TXls95RecordLoader::TSheetNote& note : loader->TakeNotes())
            if (!File.VirtualMode) AddNoteAsComment(*note.Sheet, note.Row, note.Col, note.Text);
    }
    FKeptStorage = BuildDefaultStorage();
    FRepeatableBuffer2.clear();
    FFileProps->Clear();
    FinishOpen(TFileFormats::Xls);
}

void TXlsFile::TImpl::LoadBiffRecords(TBinRecordLoader& loader) {
    if (!File.VirtualMode) {
        FWorkbook->LoadBiff(loader);
        return;
    }
    // Cells go to the read event instead of the sheets.
    TVirtualEvents events(File);
    TVirtualReader reader(events, FWorkbook->Globals());
    struct TEndVirtual {
        TWorkbook& Workbook;
        ~TEndVirtual() { Workbook.SetVirtualReader(nullptr); }
    } endVirtual{*FWorkbook};
    FWorkbook->SetVirtualReader(&reader);
    FWorkbook->LoadBiff(loader);
    reader.Clear();
    // The texts of the cells handed over are not the workbook's: nothing holds them any more.
    FWorkbook->Globals().GetSST().RemoveUnused();
}

void TXlsFile::NewFile(std::int32_t sheetCount, TExcelFileFormat version) {
    CheckRange(sheetCount, 1, 65531, TArgumentId::SheetCount);
    FImpl->SetActiveFileName({});
    std::unique_ptr<TMemoryStream> empty = OpenEmptyWorkbookTemplate(version);
    FImpl->OpenXlsStream(*empty, false, nullptr, true);
    if (sheetCount >= 2) InsertEmptySheets(0, 2, sheetCount - 1);
}

} // namespace sorvelin::engine

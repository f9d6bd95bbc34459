/*
 * Builds small BIFF8 workbook streams by hand, loads them through the xls loader and checks what
 * reaches the workbook model, what is written back and which inputs stop the load. Byte helpers
 * make record bodies, AddRecord frames them into a Stream, and Stream::Build adds the BOF and EOF
 * records that make one globals section and one worksheet. Loaded then wraps the bytes in a
 * compound file if needed and keeps the file, loader and model alive together while a test looks
 * at the result. Record order matters in most streams here, because several record types only have
 * meaning after the record they belong to. The last tests use real files: an encrypted workbook, a
 * LibreOffice fixture and a corpus directory, whose tests are skipped when it is absent.
 */
#include <gtest/gtest.h>

#include "engine/features/ConditionalFormatList.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "engine/drawing/BaseClientData.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/MsObj.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/formats/SST.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Stream.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetProtection.h"
#include "engine/model/Window.h"
#include "engine/model/Workbook.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/MemOle2.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Protection.h"
#include "engine/xls/RecordDispatcher.h"
#include "engine/xls/XlsRecordLoader.h"
#include "tests/support/BiffStreamSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EscherBytes.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;
using namespace sorvelin::testing::biff;

using sorvelin::engine::test::AdapterError;

namespace {

// The body is 16 bytes and only the low byte of type is stored, with a zero after it, so a type
// must stay below 0x100. The tests pass 5 for the globals, 0x10 for a worksheet and 0x20 for a
// nested chart.
Bytes DispatcherBOFBody(std::uint16_t type) {
    return {0x00, 0x06, static_cast<std::uint8_t>(type), 0, 0xAA, 0x1F, 0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06, 0x04,
            0x00, 0x00};
}

// Appends the low byte first, the byte order of BIFF fields: 0x0900 becomes 00 09.
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The six bytes that open every cell record body built here: row, column and XF index. Cell(0, 2,
// 3) gives 00 00 02 00 03 00, so the XF sits at bytes 4 and 5.
Bytes Cell(std::uint16_t row, std::uint16_t col, std::uint16_t xf = 0) {
    Bytes b;
    Put16(b, row);
    Put16(b, col);
    Put16(b, xf);
    return b;
}

// An SST with the given compressed strings.
Bytes SstBody(const std::vector<std::string>& texts) {
    // Eight bytes hold two 32-bit counts, total and unique, set to the same number. Only the low
    // byte of each is filled in, so the list must hold fewer than 256 strings.
    Bytes b(8, 0);
    b[0] = b[4] = static_cast<std::uint8_t>(texts.size());
    for (const auto& t : texts) {
        // A string is a 16-bit length, a zero flag byte for one byte per character, then the
        // characters. "only" becomes 04 00 00 and four letters.
        Put16(b, static_cast<std::uint16_t>(t.size()));
        b.push_back(0);
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// The text uses the same layout as an SST string, length, zero flag and 8-bit characters, but sits
// directly in the cell record after the six cell bytes.
Bytes LabelBody(std::uint16_t row, std::uint16_t col, const std::string& text) {
    Bytes b = Cell(row, col);
    Put16(b, static_cast<std::uint16_t>(text.size()));
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// FORMULA with the given token bytes and cached result bytes.
Bytes DispatcherFormulaBody(std::uint16_t row, std::uint16_t col, const Bytes& tokens,
                            const Bytes& result = Bytes(8, 0), std::uint16_t options = 0) {
    // The layout is 6 cell bytes, 8 result bytes, 2 option bytes, 4 zero bytes, a 16-bit token
    // length and the tokens. A five-byte reference token therefore gives a 27-byte body. The
    // result must be exactly 8 bytes, or the fields after it shift.
    Bytes b = Cell(row, col);
    b.insert(b.end(), result.begin(), result.end());
    Put16(b, options);
    b.insert(b.end(), 4, 0);
    Put16(b, static_cast<std::uint16_t>(tokens.size()));
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

// tRefN / tRef to (row, col) relative both ways.
Bytes RefToken(std::uint8_t ptg, std::uint16_t row, std::uint16_t col) {
    // The two top bits of the column word mark row and column as relative, so column 0xFF is
    // stored as 0xC0FF. The token is five bytes long: the ptg, the row and the column word.
    Bytes b{ptg};
    Put16(b, row);
    Put16(b, static_cast<std::uint16_t>(col | 0xC000));
    return b;
}

// Token 0x01 holds no expression; it names the cell where the array or shared formula starts. Its
// row and column are plain numbers without the relative bits of RefToken.
Bytes ExpToken(std::uint16_t row, std::uint16_t col) {
    Bytes b{0x01};
    Put16(b, row);
    Put16(b, col);
    return b;
}

// A workbook stream: globals (with the given records) and one worksheet.
struct Stream {
    // Both buffers hold complete records, header included. The surrounding BOF and EOF come from
    // Build and must not be added here.
    Bytes Globals;
    Bytes Sheet;
    // Leaves both buffers untouched, so a test can build the same stream twice, once for LoadError
    // and once to inspect the result.
    Bytes Build() const {
        Bytes s;
        AddRecord(s, 0x0809, DispatcherBOFBody(5));
        s.insert(s.end(), Globals.begin(), Globals.end());
        AddRecord(s, 0x000A, {});
        AddRecord(s, 0x0809, DispatcherBOFBody(0x10));
        s.insert(s.end(), Sheet.begin(), Sheet.end());
        AddRecord(s, 0x000A, {});
        return s;
    }
};

// A workbook stream loaded into a workbook model through the xls loader.
struct Loaded {
    // Accepts either a whole compound file or a bare workbook stream. A compound file begins with
    // 0xD0, while a stream from Build begins with 0x09, the low byte of the BOF id, and is wrapped
    // first. Errors from the load leave the constructor as exceptions, which is what LoadError
    // catches.
    explicit Loaded(const Bytes& workbook, std::unique_ptr<TEncryptionData> encryption = nullptr)
        : Memory(workbook.size() >= 8 && workbook[0] == 0xD0 ? workbook : CompoundFileWith(workbook)) {
        File = TOle2File::Create(Memory);
        File->SelectStream(u"Workbook");
        Loader = std::make_unique<TXlsRecordLoader>(*File, std::move(encryption));
        Book.LoadBiff(*Loader);
    }
    // The reference points into Book, so it must not be used after this Loaded is gone.
    TSheet& Sheet(std::int32_t i = 0) { return Book.Sheets().GetItem(i); }
    TWorkbookGlobals& Globals() { return Book.Globals(); }
    // Members are destroyed in reverse order of declaration: the model goes first, then the
    // loader, the file and at last the bytes they were opened on. Keep this order when adding a
    // member.
    TMemoryStream Memory;
    std::unique_ptr<TOle2File> File;
    std::unique_ptr<TXlsRecordLoader> Loader;
    TWorkbook Book{nullptr, nullptr};
};

// The globals written back: every record's body by id.
std::multimap<std::uint16_t, Bytes> GlobalsRecords(TWorkbookGlobals& globals) {
    // Saves the globals to memory and cuts the bytes back into records. A multimap is used because
    // one id may occur several times.
    MemOle2 out;
    TSaveData saveData;
    globals.SaveSections(out, saveData, -1);
    const Bytes bytes = out.GetBytes();
    std::multimap<std::uint16_t, Bytes> records;
    // A record is a four-byte header, id then size, both low byte first, followed by the body. The
    // step is 4 + size, so a record with an empty body moves on by 4 and is stored with no bytes.
    for (std::size_t p = 0; p + 4 <= bytes.size();) {
        const std::uint16_t id = bytes[p] | (bytes[p + 1] << 8);
        const std::size_t size = bytes[p + 2] | (bytes[p + 3] << 8);
        records.emplace(id, Bytes(bytes.begin() + p + 4, bytes.begin() + p + 4 + size));
        p += 4 + size;
    }
    return records;
}

Bytes ReadFile(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty result and no error, so callers with an optional
    // file check that it exists first.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Returns an empty optional when the load succeeds. The loaded workbook lives only inside the
// lambda, so a test that also needs the model has to load again.
std::optional<TEngineError> LoadError(const Stream& s) {
    return AdapterError([&] { Loaded loaded(s.Build()); });
}

// The formula of a cell as text, without a workbook.
std::u16string FormulaText(TSheet& sheet, std::int32_t row, std::int32_t col) {
    TFormulaRecord* formula = sheet.Cells().GetCell(row, col).AsFormulaRecord();
    // A cell without a formula, or a formula without tokens, gives an empty text, so a comparison
    // with the expected formula fails as a normal test failure.
    if (!formula || !formula->GetTokens()) return {};
    return TFormulaConvertInternalToText::AsString(*formula->GetTokens(), row, col, nullptr, nullptr, 0, false, false,
                                                   false, false, 0);
}

TCellValue ValueAt(TSheet& sheet, std::int32_t row, std::int32_t col) {
    // The XF index the call also reports is dropped here. The column XF test needs it and calls
    // GetValue itself.
    std::int32_t xf = 0;
    TCellValue value;
    sheet.Cells().GetValue(row, col, -1, xf, value);
    return value;
}

} // namespace

// Holds the expected routes as a second, hand-written list next to the engine's table, so a route
// that is changed, added or lost shows up under its id.
TEST(RecordDispatcher, IdTableRoutesEveryRecord) {
    using R = TRecordRoute;
    // Several ids may share one route: 0x0006 and 0x0406 both go to Formula, 0x0021 and 0x0221 to
    // Array. An id that is not listed is expected to be Raw, so a new route in the engine needs a
    // line here too.
    const std::map<std::uint16_t, R> expected = {
        {0x0006, R::Formula},
        {0x000A, R::Eof},
        {0x000C, R::CalcCount},
        {0x000D, R::CalcMode},
        {0x000E, R::Precision},
        {0x000F, R::RefMode},
        {0x0010, R::Delta},
        {0x0011, R::Iteration},
        {0x0012, R::Protect},
        {0x0013, R::Password},
        {0x0014, R::Header},
        {0x0015, R::Footer},
        {0x0017, R::ExternSheet},
        {0x0018, R::Name},
        {0x0019, R::WindowProtect},
        {0x001A, R::VPageBreaks},
        {0x001B, R::HPageBreaks},
        {0x001C, R::Keep},
        {0x001D, R::Selection},
        {0x0021, R::Array},
        {0x0022, R::DateMode},
        {0x0023, R::ExternName},
        {0x0026, R::Margin},
        {0x0027, R::Margin},
        {0x0028, R::Margin},
        {0x0029, R::Margin},
        {0x002A, R::PrintHeaders},
        {0x002B, R::PrintGridLines},
        {0x002F, R::FilePass},
        {0x0031, R::Font},
        {0x0033, R::PrintSize},
        {0x003C, R::Continue},
        {0x003D, R::Window1},
        {0x0040, R::Backup},
        {0x0041, R::Pane},
        {0x0042, R::CodePage},
        {0x004D, R::Pls},
        {0x0050, R::Keep},
        {0x0051, R::Keep},
        {0x0052, R::Keep},
        {0x0055, R::DefColWidth},
        {0x0059, R::Xct},
        {0x005A, R::Crn},
        {0x005B, R::FileSharing},
        {0x005C, R::WriteAccess},
        {0x005D, R::ObjOrTxo},
        {0x005F, R::SaveRecalc},
        {0x0060, R::Template},
        {0x0061, R::Intl},
        {0x0063, R::ObjProtect},
        {0x007D, R::ColInfo},
        {0x007F, R::ImData},
        {0x0080, R::Guts},
        {0x0081, R::WsBool},
        {0x0082, R::GridSet},
        {0x0083, R::HCenter},
        {0x0084, R::VCenter},
        {0x0085, R::BoundSheet},
        {0x0086, R::WriteProt},
        {0x008C, R::Country},
        {0x008D, R::HideObj},
        {0x0090, R::Keep},
        {0x0092, R::Palette},
        {0x0097, R::Sync},
        {0x0098, R::Lpr},
        {0x0099, R::StandardWidth},
        {0x009A, R::Keep},
        {0x009B, R::Keep},
        {0x009C, R::Keep},
        {0x009D, R::Keep},
        {0x009E, R::Keep},
        {0x00A0, R::Scl},
        {0x00A1, R::Setup},
        {0x00AE, R::Keep},
        {0x00AF, R::Keep},
        {0x00B0, R::Keep},
        {0x00B1, R::Keep},
        {0x00B2, R::Keep},
        {0x00B4, R::Keep},
        {0x00B5, R::Keep},
        {0x00B6, R::Keep},
        {0x00B8, R::Keep},
        {0x00B9, R::Keep},
        {0x00BD, R::MulRK},
        {0x00BE, R::MulBlank},
        {0x00C5, R::Keep},
        {0x00CD, R::Keep},
        {0x00D0, R::Keep},
        {0x00D1, R::Keep},
        {0x00D2, R::Keep},
        {0x00D3, R::ObProj},
        {0x00D5, R::Keep},
        {0x00D6, R::RString},
        {0x00D7, R::Dropped},
        {0x00DA, R::BookBool},
        {0x00DC, R::Keep},
        {0x00DD, R::ScenProtect},
        {0x00DE, R::Keep},
        {0x00E0, R::XF},
        {0x00E1, R::InterfaceHdr},
        {0x00E2, R::InterfaceEnd},
        {0x00E3, R::Keep},
        {0x00E5, R::MergedCells},
        {0x00E9, R::Bitmap},
        {0x00EB, R::DrawingGroup},
        {0x00EC, R::Drawing},
        {0x00ED, R::Keep},
        {0x00EF, R::Dropped},
        {0x00F0, R::Keep},
        {0x00F1, R::Keep},
        {0x00F2, R::Keep},
        {0x00F4, R::Keep},
        {0x00F5, R::Keep},
        {0x00F7, R::Keep},
        {0x00FB, R::Keep},
        {0x00FC, R::SST},
        {0x00FD, R::LabelSST},
        {0x00FF, R::Dropped},
        {0x0100, R::Keep},
        {0x013F, R::Keep},
        {0x015F, R::Keep},
        {0x0160, R::UsesElfs},
        {0x0161, R::Dropped},
        {0x01A9, R::Keep},
        {0x01AA, R::UserSViewBegin},
        {0x01AB, R::UserSViewEnd},
        {0x01AD, R::Keep},
        {0x01AE, R::SupBook},
        {0x01AF, R::Prot4Rev},
        {0x01B0, R::CondFmt},
        {0x01B1, R::CF},
        {0x01B2, R::DVal},
        {0x01B5, R::Keep},
        {0x01B6, R::ObjOrTxo},
        {0x01B7, R::RefreshAll},
        {0x01B8, R::HLink},
        {0x01B9, R::Keep},
        {0x01BA, R::CodeName},
        {0x01BC, R::Prot4RevPass},
        {0x01BD, R::ObNoMacros},
        {0x01BE, R::DV},
        {0x01C0, R::Excel9File},
        {0x01C1, R::RecalcId},
        {0x01C2, R::Dropped},
        {0x0200, R::Dimensions},
        {0x0201, R::Blank},
        {0x0203, R::Number},
        {0x0204, R::Label},
        {0x0205, R::BoolErr},
        {0x0207, R::String},
        {0x0208, R::Row},
        {0x020B, R::Dropped},
        {0x0221, R::Array},
        {0x0223, R::ExternName},
        {0x0225, R::DefaultRowHeight},
        {0x0236, R::Table},
        {0x023E, R::Window2},
        {0x027E, R::RK},
        {0x0293, R::Style},
        {0x0406, R::Formula},
        {0x0418, R::Keep},
        {0x041E, R::Format},
        {0x043C, R::Keep},
        {0x04BC, R::ShrFmla},
        {0x0800, R::HLinkTooltip},
        {0x0801, R::Keep},
        {0x0802, R::Keep},
        {0x0803, R::Keep},
        {0x0804, R::Keep},
        {0x0805, R::Keep},
        {0x0806, R::Keep},
        {0x0807, R::Keep},
        {0x0809, R::Bof},
        {0x080A, R::Keep},
        {0x080B, R::Keep},
        {0x080C, R::Keep},
        {0x080D, R::Keep},
        {0x080E, R::Keep},
        {0x080F, R::Keep},
        {0x0810, R::Keep},
        {0x0813, R::Keep},
        {0x0850, R::Keep},
        {0x0858, R::Keep},
        {0x0859, R::Keep},
        {0x0862, R::SheetExt},
        {0x0863, R::BookExt},
        {0x0864, R::Keep},
        {0x0866, R::HFPicture},
        {0x0867, R::FeatHdr},
        {0x0868, R::Feat},
        {0x0871, R::Keep},
        {0x0872, R::Keep},
        {0x0874, R::Keep},
        {0x0876, R::Keep},
        {0x0877, R::Keep},
        {0x0878, R::Keep},
        {0x0879, R::CondFmt},
        {0x087A, R::CF},
        {0x087B, R::CondFmt},
        {0x087C, R::XFCRC},
        {0x087D, R::XFExt},
        {0x087E, R::AutoFilter12},
        {0x0881, R::Keep},
        {0x0884, R::Keep},
        {0x0885, R::Keep},
        {0x0886, R::Keep},
        {0x0887, R::Keep},
        {0x0888, R::Keep},
        {0x0889, R::Keep},
        {0x088A, R::Keep},
        {0x088B, R::Plv},
        {0x088C, R::Compat12},
        {0x088D, R::Dxf},
        {0x088E, R::Keep},
        {0x088F, R::Keep},
        {0x0890, R::Keep},
        {0x0892, R::StyleExt},
        {0x0894, R::NameCmt},
        {0x0895, R::Keep},
        {0x0896, R::Theme},
        {0x0897, R::GuidTypeLib},
        {0x0898, R::Keep},
        {0x089A, R::MTRSettings},
        {0x089B, R::CompressPictures},
        {0x089C, R::HeaderFooter},
        {0x089D, R::Keep},
        {0x089E, R::Keep},
        {0x08A3, R::ForceFullCalculation},
        {0x08A7, R::Keep},
        {0x1001, R::Units},
        {0x1002, R::Chart},
        {0x1048, R::Keep},
        {0x105C, R::Keep},
        {0x1060, R::Dropped},
        {0x1065, R::Keep},
        {0x1068, R::Dropped},
    };
    // Every id of the table and every id in between.
    for (std::int32_t id = 0; id <= 0x1100; ++id) {
        // Looks up each id up to 0x1100, which is past the last listed one, 0x1068. This also
        // catches a range that is too wide: 0x1033 is not in the list, for example, so it must
        // come back as Raw.
        const auto it = expected.find(static_cast<std::uint16_t>(id));
        EXPECT_EQ(Biff8RouteOf(id), it == expected.end() ? R::Raw : it->second) << std::hex << id;
    }
    // The highest 16-bit id lies far behind the last range, so the lookup has to end without a
    // match.
    EXPECT_EQ(Biff8RouteOf(0xFFFF), R::Raw);
    // The table is sorted and its ranges do not overlap.
    const auto table = Biff8RecordRoutes();
    // Starts at 1 because each range is compared with the one before it. The strict comparison
    // also rejects two ranges that share an end point.
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_GT(table[i].First, table[i - 1].Last) << i;
}

// Covers the cell records whose meaning depends on other records: labels that refer to the SST, a
// text result stored in a following STRING, and an array formula stored after its first cell.
TEST(RecordDispatcher, CellsLabelsAndFormulasLoadIntoTheSheet) {
    Stream s;
    AddRecord(s.Globals, 0x00FC, SstBody({"shared", "other"}));
    // A LABEL with the text of SST entry 0 and a LABELSST of it share one entry.
    AddRecord(s.Sheet, 0x0204, LabelBody(0, 0, "shared"));
    // A LABELSST body is the six cell bytes and a 32-bit index into the SST, here entry 0,
    // "shared".
    Bytes labelSst = Cell(0, 1);
    labelSst.insert(labelSst.end(), {0, 0, 0, 0});
    AddRecord(s.Sheet, 0x00FD, labelSst);
    // A text formula with its STRING, then a FORMULA with an ARRAY after it.
    const Bytes textResult = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // The last two result bytes, FF FF, say that the result is not a number, and the first byte,
    // 0, says that it is text. The text itself comes in the STRING record, which must therefore
    // follow this FORMULA directly.
    AddRecord(s.Sheet, 0x0006, DispatcherFormulaBody(1, 0, RefToken(0x24, 0, 0), textResult));
    // Length 3 in two bytes, a zero flag for 8-bit characters, then the characters.
    Bytes str = {3, 0, 0, 'a', 'b', 'c'};
    AddRecord(s.Sheet, 0x0207, str);
    // The anchor cell names itself, row 2 and column 0. Its expression arrives in the ARRAY record
    // that follows.
    AddRecord(s.Sheet, 0x0006, DispatcherFormulaBody(2, 0, ExpToken(2, 0)));
    // The array covers rows 2 to 3 in two-byte fields and column 0 to 0 in one-byte fields. The
    // last two of the 14 bytes are the token length, still zero at this point.
    Bytes array = {2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes arrayTokens = RefToken(0x24, 0, 0);
    // The length is that of the tokens alone, 5 for a single reference, and must be set before
    // they are appended.
    array[12] = static_cast<std::uint8_t>(arrayTokens.size());
    array.insert(array.end(), arrayTokens.begin(), arrayTokens.end());
    AddRecord(s.Sheet, 0x0221, array);
    // The second cell of the range names row 2, not itself, and has no ARRAY record of its own.
    AddRecord(s.Sheet, 0x0006, DispatcherFormulaBody(3, 0, ExpToken(2, 0)));
    Loaded loaded(s.Build());
    TSheet& sheet = loaded.Sheet();

    const TCell a1 = sheet.Cells().GetCell(0, 0);
    const TCell b1 = sheet.Cells().GetCell(0, 1);
    ASSERT_NE(a1.AsSSTEntry(), nullptr);
    // Compares pointers, not texts: a second SST entry with the same text would pass a text
    // comparison but fail here.
    EXPECT_EQ(a1.AsSSTEntry(), b1.AsSSTEntry());
    EXPECT_EQ(ValueAt(sheet, 0, 0).StringValueText(), u"shared");

    TFormulaRecord* text = sheet.Cells().GetCell(1, 0).AsFormulaRecord();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->GetTokens(), nullptr);
    EXPECT_EQ(text->GetTokens()->Count(), 1);
    ASSERT_TRUE(text->GetResult().IsString());
    EXPECT_EQ(text->GetResult().Text(), u"abc");

    // The anchor holds the array once; the cell below points at it.
    TFormulaRecord* anchor = sheet.Cells().GetCell(2, 0).AsFormulaRecord();
    ASSERT_NE(anchor, nullptr);
    ASSERT_NE(anchor->GetArrayRecord(), nullptr);
    TFormulaRecord* part = sheet.Cells().GetCell(3, 0).AsFormulaRecord();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetArrayRecord(), nullptr);
    // Both start at -1, which is no cell, so a call that leaves them unset cannot look like the
    // anchor (2, 0).
    std::int32_t r = -1, c = -1;
    EXPECT_TRUE(part->TryGetAnchor(r, c));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 0);
    // The three formula cells are (1, 0), (2, 0) and (3, 0). The array record does not count as a
    // formula of its own.
    EXPECT_EQ(sheet.Cells().GetFormulaCache().Count(), 3);
}

// Follows six values through load, save and a second load. The first four are finite and must keep
// every bit; the last two are NaN and infinity.
TEST(RecordDispatcher, NumberRecordsLoadIntoTheSlotAndSaveBackUnchanged) {
    // Values are compared by their bits because number comparison would hide errors: -0.0 equals
    // 0.0, and NaN is not equal even to itself.
    const std::uint64_t bitsOf[] = {std::bit_cast<std::uint64_t>(0.1),
                                    std::bit_cast<std::uint64_t>(1e300),
                                    std::bit_cast<std::uint64_t>(-0.0),
                                    std::bit_cast<std::uint64_t>(2.0),
                                    0x7FF8000000000001ull,
                                    0x7FF0000000000000ull};
    // The body is built by a callback, so the same loop can also produce records that are too
    // short. Value number c goes into column c.
    const auto numbers = [&](const std::function<Bytes(std::uint16_t col, std::uint64_t bits)>& body) {
        Stream s;
        for (std::uint16_t c = 0; c < std::size(bitsOf); ++c)
            AddRecord(s.Sheet, 0x0203, body(c, bitsOf[c]));
        return s;
    };
    // A NUMBER body is the six cell bytes and the eight bytes of the double, low byte first, 14 in
    // all. Row 4 is the row the save range below asks for.
    const auto numberBody = [](std::uint16_t col, std::uint64_t bits) {
        Bytes b = Cell(4, col);
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return b;
    };
    Loaded first(numbers(numberBody).Build());
    TCellList& cells = first.Sheet().Cells();
    for (std::uint16_t c = 0; c < 4; ++c) {
        EXPECT_TRUE(cells.GetCell(4, c).IsInline()) << c;
        // 2.0 would also fit the shorter RK form, but it was read from a NUMBER record and must
        // not be turned into an RK.
        EXPECT_FALSE(cells.GetCell(4, c).IsRK()) << c;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ValueAt(first.Sheet(), 4, c).AsNumber()), bitsOf[c]) << c;
    }
    // NaN and infinity keep their record.
    EXPECT_NE(cells.GetCell(4, 4).GetRecord(), nullptr);
    EXPECT_NE(cells.GetCell(4, 5).GetRecord(), nullptr);
    // These bodies end after the six cell bytes, so the eight value bytes are missing and the load
    // has to stop.
    EXPECT_EQ(LoadError(numbers([](std::uint16_t col, std::uint64_t) { return Cell(0, col); })),
              TEngineError::FileInvalid);

    // Saved and read again: the same NUMBER bodies; what a file cannot hold is #NUM!.
    MemOle2 out;
    // The range is limited to row 4, the only row that holds cells.
    cells.SaveToStream(out, TSaveData(), TXlsCellRange::Create(4, 0, 4, 255));
    const Bytes saved = out.GetBytes();
    Stream again;
    std::vector<std::pair<std::uint16_t, Bytes>> cellRecords;
    for (std::size_t p = 0; p + 4 <= saved.size();) {
        const std::uint16_t id = saved[p] | (saved[p + 1] << 8);
        const std::size_t size = saved[p + 2] | (saved[p + 3] << 8);
        const Bytes body(saved.begin() + p + 4, saved.begin() + p + 4 + size);
        // Only NUMBER and BOOLERR records are kept for comparison. Whatever else the save writes
        // still goes into the second stream below, so the reload sees the complete output.
        if (id == 0x0203 || id == 0x0205) cellRecords.emplace_back(id, body);
        AddRecord(again.Sheet, id, body);
        p += 4 + size;
    }
    // Stops the test here if a cell record is missing, because the checks below index the list up
    // to 5.
    ASSERT_EQ(cellRecords.size(), std::size(bitsOf));
    // Row, column and the value's bytes as read; the XF is the one mapped for saving.
    const auto withoutXF = [](Bytes body) {
        // Bytes 4 and 5 are the XF index written by Cell. The expected bodies have zero there, so
        // clearing them leaves just row, column and value to compare.
        if (body.size() >= 6) body[4] = body[5] = 0;
        return body;
    };
    for (std::uint16_t c = 0; c < 4; ++c)
        EXPECT_EQ(std::make_pair(cellRecords[c].first, withoutXF(cellRecords[c].second)),
                  std::make_pair(std::uint16_t{0x0203}, numberBody(c, bitsOf[c])))
            << c;
    // NaN in column 4 and infinity in column 5 are written as BOOLERR, not as NUMBER.
    EXPECT_EQ(cellRecords[4].first, 0x0205);
    EXPECT_EQ(cellRecords[5].first, 0x0205);
    Loaded second(again.Build());
    for (std::uint16_t c = 0; c < 4; ++c)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ValueAt(second.Sheet(), 4, c).AsNumber()), bitsOf[c]) << c;
    EXPECT_TRUE(ValueAt(second.Sheet(), 4, 4).IsError());
}

TEST(RecordDispatcher, ColumnRunsTakeTheCellXFTheirStoredIndexStandsFor) {
    // Two style XFs, then two cell XFs: stored 3 is the second cell XF, stored 1 a style.
    Stream s;
    // The index of an XF is its position in this list. The bit 0x0004 in the type word marks a
    // style: it is set in 0xFFF5 and clear in 0x0001, so indexes 0 and 1 are styles and 2 and 3
    // are cell formats.
    for (const std::uint16_t typeWord : {0xFFF5, 0xFFF5, 0x0001, 0x0001}) {
        Bytes xf(20, 0);
        xf[4] = static_cast<std::uint8_t>(typeWord);
        xf[5] = static_cast<std::uint8_t>(typeWord >> 8);
        AddRecord(s.Globals, 0x00E0, xf);
    }
    // Six words: first column, last column, width, XF index and two zero words. First and last are
    // the same, so each record covers a single column.
    const auto colInfo = [](std::uint16_t col, std::uint16_t xf) {
        Bytes b;
        for (const std::uint16_t v : {col, col, std::uint16_t{0x0900}, xf, std::uint16_t{0}, std::uint16_t{0}})
            Put16(b, v);
        return b;
    };
    AddRecord(s.Sheet, 0x007D, colInfo(2, 3));
    AddRecord(s.Sheet, 0x007D, colInfo(4, 1));
    // The cell stores the same XF index, 3, as the column record for its column 2. Filling the
    // body up to 14 bytes with zeros makes the value 0.0.
    Bytes number = Cell(0, 2, 3);
    number.resize(14, 0);
    AddRecord(s.Sheet, 0x0203, number);
    Loaded loaded(s.Build());
    TSheet& sheet = loaded.Sheet();
    std::int32_t cellXF = -1;
    TCellValue value;
    sheet.Cells().GetValue(0, 2, -1, cellXF, value);
    // The model does not keep the stored number 3. What counts is that the cell and its column,
    // which stored the same index, end up with the same model index.
    EXPECT_NE(cellXF, 3);
    EXPECT_EQ(sheet.Columns().GetColXF(2), cellXF);
    // Column 4 stored index 1, a style and not a cell format, and falls back to 0.
    EXPECT_EQ(sheet.Columns().GetColXF(4), 0);
}

TEST(RecordDispatcher, SharedFormulasExpandForEveryCell) {
    Stream s;
    // B1:B3 point at B1; the SHRFMLA after B1 holds A(same row)*2.
    Bytes tokens = RefToken(0x2C, 0, 0xFF);
    // The tokens read: reference, integer 2, multiply. The reference holds offsets from the cell
    // using the formula: row 0 and column 0xFF, which is -1 in eight bits, so a cell in column 1
    // refers to column 0. Together they take 5 + 4 = 9 bytes.
    tokens.insert(tokens.end(), {0x1E, 2, 0, 0x05});
    // The range is rows 0 to 2 in two-byte fields and columns 1 to 1 in one-byte fields, then a
    // zero byte and the number of cells using it, 3. The token length and the tokens follow.
    Bytes shared = {0, 0, 2, 0, 1, 1, 0, 3};
    Put16(shared, static_cast<std::uint16_t>(tokens.size()));
    shared.insert(shared.end(), tokens.begin(), tokens.end());
    for (std::uint16_t row = 0; row < 3; ++row) {
        // All three cells name the first one, (0, 1), and carry option bit 0x0008, which marks a
        // formula as shared.
        AddRecord(s.Sheet, 0x0006, DispatcherFormulaBody(row, 1, ExpToken(0, 1), Bytes(8, 0), 0x0008));
        // The shared expression is written once, straight after the first cell, and the two later
        // cells rely on it having been read.
        if (row == 0) AddRecord(s.Sheet, 0x04BC, shared);
    }
    Loaded loaded(s.Build());
    for (std::int32_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(FormulaText(loaded.Sheet(), row, 1),
                  u"=A" + std::u16string(1, static_cast<char16_t>(u'1' + row)) + u"*2");
        // After expansion each cell owns its tokens, so the shared bit has to be gone; otherwise
        // the cell would still claim to use a shared formula.
        EXPECT_EQ(loaded.Sheet().Cells().GetCell(row, 1).AsFormulaRecord()->GetOptionFlags() & 0x0008, 0);
    }
}

// Each case needs its own stream, because the load stops at the first error and would never reach
// a second one.
TEST(RecordDispatcher, RecordsOutOfPlaceStopTheLoad) {
    Stream stringAlone;
    AddRecord(stringAlone.Sheet, 0x0207, {1, 0, 0, 'a'});
    EXPECT_EQ(LoadError(stringAlone), TEngineError::FileInvalid);
    Stream arrayAlone;
    AddRecord(arrayAlone.Sheet, 0x0221, Bytes(14, 0));
    EXPECT_EQ(LoadError(arrayAlone), TEngineError::FileInvalid);
    Stream shrFmlaAlone;
    // The formula holds an ordinary reference and not the token 0x01 that points to a shared
    // formula, so the SHRFMLA after it has no cell that asked for it.
    AddRecord(shrFmlaAlone.Sheet, 0x0006, DispatcherFormulaBody(0, 0, RefToken(0x24, 1, 1)));
    AddRecord(shrFmlaAlone.Sheet, 0x04BC, Bytes(12, 0));
    EXPECT_EQ(LoadError(shrFmlaAlone), TEngineError::FileInvalid);
    Stream pastSst;
    AddRecord(pastSst.Globals, 0x00FC, SstBody({"only"}));
    Bytes labelSst = Cell(0, 0);
    // The SST has one string, so the only valid index is 0 and index 1 is the first one past the
    // end.
    labelSst.insert(labelSst.end(), {1, 0, 0, 0});
    AddRecord(pastSst.Sheet, 0x00FD, labelSst);
    EXPECT_EQ(LoadError(pastSst), TEngineError::FileInvalid);
    Stream tooltipAlone;
    AddRecord(tooltipAlone.Sheet, 0x0800, Bytes(8, 0));
    EXPECT_EQ(LoadError(tooltipAlone), TEngineError::FileInvalid);
    Stream externNameFirst;
    // An EXTERNNAME belongs to an external book, and no SUPBOOK has come before it.
    AddRecord(externNameFirst.Globals, 0x0023, Bytes(8, 0));
    EXPECT_EQ(LoadError(externNameFirst), TEngineError::FileInvalid);
    Stream chartInWorksheet;
    AddRecord(chartInWorksheet.Sheet, 0x1002, Bytes(16, 0));
    EXPECT_EQ(LoadError(chartInWorksheet), TEngineError::FileInvalid);
    // A body of 10 bytes is accepted, as the settings test below shows, so 9 is one byte short of
    // it. The other two sizes must be rejected as well.
    for (std::size_t size : {9u, 14u, 19u}) {
        Stream window2;
        AddRecord(window2.Sheet, 0x023E, Bytes(size, 0));
        EXPECT_EQ(LoadError(window2), TEngineError::FileInvalid) << size;
    }
    // A CONTINUE reaching the dispatch on its own.
    Stream plain;
    // An empty worksheet loads without error, so the failure checked below can come only from the
    // direct call to the dispatcher.
    Loaded loaded(plain.Build());
    TRecordDispatcher dispatcher(*loaded.Loader, loaded.Globals(), nullptr, loaded.Book.FunctionCache());
    std::unique_ptr<TContinueRecord> none;
    EXPECT_EQ(AdapterError([&] { dispatcher.DispatchRecord(0x003C, none, Bytes(4, 0)); }), TEngineError::FileInvalid);
}

TEST(RecordDispatcher, ARuleRecordBeforeAnyConditionalFormatIsPassedOver) {
    // A stray CF belongs to no format; the formats after it load as usual.
    Stream s;
    // This rule comes before any CONDFMT, so there is no format it could be added to.
    AddRecord(s.Sheet, 0x01B1, Bytes(12, 0));
    // The fields are: 1 rule, a flag word, the bounds rows 1 to 2 and columns 0 to 0, then 1 range
    // with the same four numbers.
    AddRecord(s.Sheet, 0x01B0, {1, 0, 2, 0, 1, 0, 2, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0});
    AddRecord(s.Sheet, 0x01B1, Bytes(12, 0));
    ASSERT_EQ(LoadError(s), std::nullopt);
    Loaded loaded(s.Build());
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(loaded.Sheet());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    // A single rule shows that the stray CF was not kept back and added to the format that came
    // later.
    EXPECT_EQ(list->GetItem(0).Rules.size(), 1u);
    EXPECT_EQ(list->GetItem(0).Bounds.LastRow, 2);
}

// Loads one workbook with many small records and checks where each one ends up. Several ids occur
// twice on purpose, in the globals and in the sheet or inside and outside a block, so the result
// depends on the position of the record as well as on its id.
TEST(RecordDispatcher, SettingsViewAndKeptRecordsFindTheirPlace) {
    Stream s;
    AddRecord(s.Globals, 0x0012, {1, 0});
    AddRecord(s.Globals, 0x0013, {0xEB, 0xCB});
    AddRecord(s.Globals, 0x00E1, {0xB0, 0x04});
    AddRecord(s.Globals, 0x0BAD, {1, 2, 3}); // unknown, inside the interface block
    AddRecord(s.Globals, 0x00E2, {});
    AddRecord(s.Globals, 0x0BAD, {4}); // unknown, after it
    // An external book of one sheet with its cached value: XCT and CRN are kept with it.
    AddRecord(s.Globals, 0x01AE, {1, 0, 1, 0, 0, 'b', 1, 0, 0, 'S'});
    // Announces one CRN record for sheet 0 of the external book above, so the CRN has to come
    // next.
    AddRecord(s.Globals, 0x0059, {1, 0, 0, 0});
    // Last column 0, first column 0 and row 0, then type 1 for a number and the eight bytes of
    // 1.5.
    const Bytes crn = {0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    AddRecord(s.Globals, 0x005A, crn);
    AddRecord(s.Globals, 0x0022, {1, 0});
    Bytes mtr(24, 0);
    // Newer records repeat their own id at the start of the body, here 0x089A with the low byte
    // first. The NAMECMT body below does the same with 0x0894.
    mtr[0] = 0x9A;
    mtr[1] = 0x08;
    mtr[12] = mtr[16] = 1;
    mtr[20] = 0x88; // 5000 threads asked for
    mtr[21] = 0x13;
    AddRecord(s.Globals, 0x089A, mtr);
    // Byte 0 is the built-in flag 0x20, byte 3 the name length 1, and byte 8 the sheet number 2,
    // counted from one. The last byte is the name itself, the character 6. The model counts sheets
    // from zero and reports scope 1.
    Bytes name = {0x20, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 6};
    AddRecord(s.Globals, 0x0018, name);
    Bytes cmt(12, 0);
    cmt[0] = 0x94;
    cmt[1] = 0x08;
    // Name length 1, comment length 2, then the name and the comment, each after its own zero flag
    // byte. The name must match the NAME record above for the comment to find it.
    cmt.insert(cmt.end(), {1, 0, 2, 0, 0, 6, 0, 'h', 'i'});
    AddRecord(s.Globals, 0x0894, cmt);

    AddRecord(s.Sheet, 0x003D, Bytes(18, 0)); // WINDOW1 inside a sheet: dropped
    Bytes window2(10, 0);
    window2[0] = 0xB6;
    AddRecord(s.Sheet, 0x023E, window2);
    // The zoom is stored as a fraction, 3 over 4, which the model reports as 75 percent.
    AddRecord(s.Sheet, 0x00A0, {3, 0, 4, 0});
    // Four words; the third is the number of row levels, 4, and the others are zero.
    AddRecord(s.Sheet, 0x0080, {0, 0, 0, 0, 4, 0, 0, 0});
    AddRecord(s.Sheet, 0x0014, {2, 0, 0, 'S', 'h'});
    Bytes view(16, 0x11);
    // From here to the USERSVIEWEND record, page settings belong to the custom view. That is why
    // the second HEADER must not replace "Sh" on the sheet.
    AddRecord(s.Sheet, 0x01AA, view);
    AddRecord(s.Sheet, 0x0014, {2, 0, 0, 'C', 'v'});
    AddRecord(s.Sheet, 0x01AB, {});
    // The value differs from the 1 in the globals, so the checks below can tell the two PROTECT
    // records apart.
    AddRecord(s.Sheet, 0x0012, {2, 0});
    AddRecord(s.Sheet, 0x0DDD, {7});
    // One range: rows 1 to 3 and columns 0 to 2.
    Bytes merged = {1, 0, 1, 0, 3, 0, 0, 0, 2, 0};
    AddRecord(s.Sheet, 0x00E5, merged);
    Loaded loaded(s.Build());
    TWorkbookGlobals& g = loaded.Globals();
    TSheet& sheet = loaded.Sheet();

    // Protection records are written back as read.
    const auto written = GlobalsRecords(g);
    // The sheet has a PROTECT record too, but it must stay with the sheet, so the globals write
    // exactly one, with the value 1.
    EXPECT_EQ(written.count(0x0012), 1u);
    EXPECT_EQ(written.find(0x0012)->second, (Bytes{1, 0}));
    EXPECT_EQ(written.find(0x0013)->second, (Bytes{0xEB, 0xCB}));
    EXPECT_EQ(written.find(0x0059)->second, (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(written.find(0x005A)->second, crn);
    // The unknown record inside the interface block stays in it, the other after it.
    ASSERT_EQ(g.InterfaceRecords().GetCount(), 1);
    EXPECT_EQ(g.InterfaceRecords().GetItem(0)->GetId(), 0x0BAD);
    ASSERT_EQ(g.OtherRecords().GetCount(), 1);
    EXPECT_EQ(g.OtherRecords().GetItem(0)->GetId(), 0x0BAD);
    EXPECT_TRUE(g.GetDates1904());
    // The file asks for 0x1388, or 5000, threads; the model holds the limit, 1024.
    EXPECT_EQ(g.GetMultithreadRecalc(), 1024);
    // The WINDOW1 inside the sheet is not the workbook's: the globals make their own.
    EXPECT_EQ(g.Window1Count(), 1);
    ASSERT_EQ(g.Names().GetCount(), 1);
    EXPECT_EQ(g.Names().GetItem(0)->GetName(), std::u16string(1, char16_t{6}));
    EXPECT_EQ(g.Names().GetItem(0)->GetScope(), 1);
    // The comment names "\x06" and is attached to it.
    EXPECT_EQ(g.Names().GetItem(0)->GetComment(), u"hi");

    // A 10-byte WINDOW2 is written back at its length.
    ASSERT_NE(sheet.Window().Window2(), nullptr);
    // The total counts the four header bytes as well: 10 + 4 = 14.
    EXPECT_EQ(sheet.Window().Window2()->TotalSize(), 14);
    EXPECT_EQ(sheet.Window().GetZoom(), 75);
    EXPECT_EQ(sheet.SheetGlobals().Guts()->GetRowLevels(), 4);
    // The levels came from the file, so the model must not mark them to be worked out again.
    EXPECT_FALSE(sheet.SheetGlobals().Guts()->Recompute);
    EXPECT_EQ(sheet.PageSetup().HeaderAndFooter.DefaultHeader, u"Sh");
    ASSERT_EQ(sheet.CustomViews().GetCount(), 1);
    EXPECT_EQ(sheet.CustomViews().GetView(0).PageSetup().HeaderAndFooter.DefaultHeader, u"Cv");
    ASSERT_NE(sheet.Protection().Protect(), nullptr);
    EXPECT_EQ(sheet.Protection().Protect()->GetId(), 0x0012);
    ASSERT_EQ(sheet.UnknownRecords().GetCount(), 1);
    EXPECT_EQ(sheet.UnknownRecords().GetItem(0)->GetId(), 0x0DDD);
    EXPECT_EQ(sheet.MergedCells().GetCount(), 1);
}

TEST(RecordDispatcher, XorEncryptedCorpusFileLoadsWithItsPasswordOrTheEvent) {
    const std::filesystem::path path = std::filesystem::path(SORVELIN_CORPUS) / "files" / "poi__xor-encryption-abc.xls";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing";
    const Bytes bytes = ReadFile(path);
    auto load = [&](TProtection& protection) {
        // The encryption data gets a pointer to the caller's protection object, which therefore
        // has to outlive the load. A password given by the event is written back to that same
        // object.
        return std::make_unique<Loaded>(bytes, std::make_unique<TEncryptionData>(&protection));
    };
    TProtection protection(nullptr);
    protection.OpenPassword = u"abc";
    {
        auto loaded = load(protection);
        // Everything after FILEPASS decrypts: the sheet name, the page setup, the cells 1, 2, 3.
        ASSERT_EQ(loaded->Book.Sheets().Count(), 1);
        EXPECT_EQ(loaded->Globals().GetSheetName(0), u"Sheet1");
        ASSERT_NE(loaded->Sheet().PageSetup().Setup(), nullptr);
        // The corpus file has 1, 2 and 3 in the first three rows of column 0. Wrong decryption
        // would give other numbers even if the record structure survived.
        for (std::int32_t row = 0; row < 3; ++row)
            EXPECT_EQ(ValueAt(loaded->Sheet(), row, 0).AsNumber(), row + 1.0);
    }

    // A wrong password fails without an event; the event is asked once and its
    // answer used, and it becomes the password the workbook saves with.
    TProtection wrong(nullptr);
    wrong.OpenPassword = u"abd";
    EXPECT_EQ(AdapterError([&] { load(wrong); }), TEngineError::InvalidPassword);
    // Counts over both loads that have a handler, so it is expected to be 1 after the first and 2
    // after the second.
    int asked = 0;
    wrong.OnPassword = [&](TOnPasswordEventArgs& args) {
        ++asked;
        args.Password = u"abc";
    };
    auto viaEvent = load(wrong);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ValueAt(viaEvent->Sheet(), 2, 0).AsNumber(), 3.0);
    EXPECT_EQ(wrong.OpenPassword, u"abc");
    // The successful load replaced the password with the event's answer. Without this reset the
    // next load would open at once and never ask.
    wrong.OpenPassword = u"abd";
    wrong.OnPassword = [&](TOnPasswordEventArgs& args) {
        ++asked;
        args.Password = u"nope";
    };
    // A wrong answer ends the load with the same error as a wrong password, and the count of 2
    // shows that the event is not asked again.
    EXPECT_EQ(AdapterError([&] { load(wrong); }), TEngineError::InvalidPassword);
    EXPECT_EQ(asked, 2);
}

TEST(RecordDispatcher, LibreOfficeFilledDownFormulaGivesEachCellItsTokens) {
    // The fixture is read without a check for its existence, unlike the corpus files, so this test
    // fails when it is missing.
    Loaded loaded(ReadFile(std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "xls" / "lo_filled.xls"));
    ASSERT_EQ(loaded.Book.Sheets().Count(), 1);
    for (std::int32_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(FormulaText(loaded.Sheet(), row, 1),
                  u"=A" + std::u16string(1, static_cast<char16_t>(u'1' + row)) + u"*2");
    }
    // Each of the three cells in column 1 has a formula record of its own, as with the shared
    // formulas built by hand above.
    EXPECT_EQ(loaded.Sheet().Cells().GetFormulaCache().Count(), 3);
}

// Every BIFF8 workbook of the corpus loads or stops with an engine error; the
// errors are listed for the record.
TEST(RecordDispatcher, CorpusWorkbooksLoadOrFailCleanly) {
    const std::filesystem::path dir = std::filesystem::path(SORVELIN_CORPUS) / "files";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "corpus missing";
    std::int32_t biff8 = 0, failed = 0;
    std::map<std::string, std::int32_t> reasons;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".xls") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The whole file is kept in memory because it is read twice: first by the probe, then by
        // Loaded, which opens its own copy from the start.
        const Bytes bytes(std::istreambuf_iterator<char>(in), {});
        TMemoryStream file(bytes);
        std::unique_ptr<TOle2File> ole;
        try {
            ole = TOle2File::CreateFromStream(file, true);
            // A file that is no compound file, or has no stream named Workbook, is passed over and
            // does not count as a BIFF8 workbook.
            if (!ole || ole->IsNotOle2() || !ole->SelectStreamEx(u"Workbook", true)) continue;
        } catch (const Exception&) {
            continue; // not a compound file with a workbook stream: not BIFF8
        }
        {
            // The probe reads only the first record header. It has its own scope so that it is
            // gone before the full load starts.
            TXlsRecordLoader probe(*ole, nullptr);
            try {
                probe.ReadHeader();
            } catch (const Exception&) {
                continue;
            }
            // The workbook stream has to start with a BOF record of at least two body bytes;
            // anything else is left out of the count.
            if (probe.RecordHeader.Id != 0x0809 || probe.RecordHeader.Size < 2) continue;
        }
        ++biff8;
        // Only the engine's Exception is caught here. Any other exception type leaves the loop and
        // fails the test, which is how an unclean stop is noticed.
        try {
            Loaded loaded(bytes);
        } catch (const Exception& e) {
            ++failed;
            // Grouped by message, so the summary shows how often each reason occurs.
            ++reasons[e.what()];
            std::printf("  %s: %s\n", entry.path().filename().string().c_str(), e.what());
        }
    }
    std::printf("BIFF8 workbooks: %d, stopped with an engine error: %d\n", biff8, failed);
    for (const auto& [reason, count] : reasons)
        std::printf("  %d x %s\n", count, reason.c_str());
    // Failed loads are printed but do not fail the test. This lower limit makes sure that the loop
    // really found workbooks, since a nearly empty directory would otherwise pass.
    EXPECT_GT(biff8, 100);
}

TEST(RecordDispatcher, DrawingsReadTheirObjectsAndNestedChartsAndSaveThemInOrder) {
    // Two shapes: a chart whose substream follows its OBJ record, the drawing
    // going on in a CONTINUE record after the chart, then a picture.
    const test::TEscherBytes tree =
        test::DgContainer(test::Concat({test::ShapeContainer(1025, true), test::ShapeContainer(1026, true)}));
    Stream s;
    test::TEscherBytes drawing = test::SheetDrawingStream(tree, [&](test::TEscherBytes& out, std::int32_t piece) {
        if (piece == 0) {
            // The callback runs after each piece of the drawing. Piece 0 gets an object of type 5
            // with id 1, followed by the complete chart substream from BOF to EOF, which has to
            // come directly after its OBJ record.
            test::AppendBiff(out, 0x005D, test::ObjBody(5, 1));
            test::AppendBiff(out, 0x0809, DispatcherBOFBody(0x20));
            test::AppendBiff(out, 0x1002, Bytes(16, 0));
            test::AppendBiff(out, 0x1033, {}); // the chart's block: BEGIN, END
            test::AppendBiff(out, 0x1034, {});
            test::AppendBiff(out, 0x000A, {});
        } else {
            test::AppendBiff(out, 0x005D, test::ObjBody(8, 2));
        }
    });
    // The second MSODRAWING after the chart becomes a CONTINUE, as some writers store it.
    for (std::size_t i = 0, records = 0; i + 4 <= drawing.size(); ++records) {
        // Walks the finished bytes record by record and changes only the id of later 0x00EC
        // records to 0x003C, low byte first. Sizes stay as they are, so no offset moves. The first
        // record keeps its id because a CONTINUE needs something to continue.
        const std::uint16_t id = static_cast<std::uint16_t>(drawing[i] | (drawing[i + 1] << 8));
        const std::size_t size = drawing[i + 2] | (drawing[i + 3] << 8);
        if (id == 0x00EC && records > 0) {
            drawing[i] = 0x3C;
            drawing[i + 1] = 0x00;
        }
        i += 4 + size;
    }
    s.Sheet.insert(s.Sheet.end(), drawing.begin(), drawing.end());
    // This cell comes after the whole drawing, so it is read only if the loader returns to the
    // worksheet after the EOF of the nested chart.
    AddRecord(s.Sheet, 0x0203, [] {
        Bytes b = Cell(0, 0);
        b.insert(b.end(), 8, 0);
        return b;
    }());
    Loaded loaded(s.Build());
    const auto* sheetDrawing = dynamic_cast<const TDrawing*>(loaded.Sheet().Drawing());
    ASSERT_NE(sheetDrawing, nullptr);
    std::vector<std::int32_t> types;
    sheetDrawing->ForEachClientData(
        [&](TBaseClientData& data) { types.push_back(static_cast<TMsObj&>(data).GetObjectType()); });
    // The objects come back in shape order, the chart first, with the types given to ObjBody
    // above.
    EXPECT_EQ(types, (std::vector<std::int32_t>{5, 8}));
    EXPECT_EQ(ValueAt(loaded.Sheet(), 0, 0).AsNumber(), 0.0);
    // The chart has its own BOF, but it belongs to a shape and must not appear as a second sheet.
    EXPECT_EQ(loaded.Book.Sheets().Count(), 1);

    // Saved, the drawing after the chart starts a new MSODRAWING record.
    test::TMemoryDataStream out;
    TSaveData saveData;
    const_cast<TDrawing*>(sheetDrawing)->SaveToStream(out, saveData);
    std::vector<std::int32_t> ids;
    const Bytes& bytes = out.Bytes;
    // Collects only the ids, stepping over each body by the size in its header.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4 + (bytes[i + 2] | (bytes[i + 3] << 8)))
        ids.push_back(bytes[i] | (bytes[i + 1] << 8));
    // The embedded chart is written in its record order: PRINTSIZE and UNITS come before the chart block.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{0x00EC, 0x005D, 0x0809, 0x0033, 0x1001, 0x1002, 0x1033, 0x1034, 0x000A,
                                              0x00EC, 0x005D}));
    // The size worked out in advance has to match the bytes really written, nested chart included.
    EXPECT_EQ(const_cast<TDrawing*>(sheetDrawing)->TotalSize(saveData), static_cast<std::int64_t>(bytes.size()));
}

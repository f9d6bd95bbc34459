#pragma once
// The workbook object over the engine's workbook model.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/api/ExcelFile.h"
#include "engine/api/ProtectionOptions.h"
#include "engine/api/TextReaderWriter.h"
#include "engine/api/TypedText.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/HLinkFactory.h"
#include "engine/foundation/HeaderAndFooter.h"
#include "engine/foundation/HtmlRichText.h"
#include "engine/foundation/PaperSizes.h"
#include "engine/foundation/ReplaceAction.h"
#include "engine/foundation/SheetView.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

struct TDvrFormat;
struct TDvrApplyFormat;
enum class THDvrAlignment : std::int32_t;
struct TCellAddressRange;
struct TXlsNamedRange;
struct TAutofitOptions;
struct TCachedFontWidth;
struct TColumnBlock;
struct TXlsMargins;
struct TProtectedRange;
struct TDocumentCustomProperty;
enum class TCustomPropertyKind : std::int32_t;
using TPropertyId = std::uint32_t;
enum class TSortOrder : std::int32_t;
using TCellValueComparer = std::function<std::int32_t(const TCellValue&, const TCellValue&)>;
class TThemeFont;
class TFunctionCache;
class TRecalcEntry;
struct TClientAnchor;
class TImageProperties;
class THeaderOrFooterImageProperties;
class TObjectProperties;
struct TSpinProperties;
class TShapeProperties;
using IImageProperties = std::shared_ptr<TImageProperties>;
using IHeaderOrFooterImageProperties = std::shared_ptr<THeaderOrFooterImageProperties>;
enum class TXlsImgType : std::int32_t;
struct TConditionalFormat;
class TDrawingConditionalFormat;
class TMemoryStream;
class TParsedTokenList;
class TXlsBaseChart;
using IExcelChart = std::shared_ptr<TXlsBaseChart>;
class TTheme;
class TCommentProperties;
class TCustomTableStyle;
class TTableDefinition;
class ICustomTableStyle;
class IDataConnections;
struct TDataValidationInfo;
struct TCustomXmlPart;
class IXmlMap;
class TTokenList;

// A point of a sheet's window: split positions.
struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

// The defined name of another workbook that a formula refers to.
struct TExternalNameInfo {
    bool IsExternal = false;
    std::u16string BookName;
    std::u16string SheetName; // empty for a name of the whole book
    std::u16string Name;
};

// The raw printer-driver data of a sheet.
struct TPrinterDriverSettings {
    TBytes Data;
};

class TXlsFile;
// The label of a total row: the workbook, the last detail row, the group column, the group value and its shown text.
using TSubtotalLabelEvent = std::function<std::u16string(TXlsFile& file, std::int32_t row, std::int32_t col,
                                                         const TCellValue& value, const std::u16string& shown)>;
// The formats of the rows and cells a subtotal writes, each made from the format (XF) of the last detail row's
// row or cell; any may be empty.
struct TSubtotalFormats {
    std::function<std::int32_t(std::int32_t xf, const TCellValue&groupValue)> TotalRow, GrandTotalRow;
    std::function<std::int32_t(std::int32_t xf)> TotalValue, TotalLabel, GrandTotalValue, GrandTotalLabel;
};

// Kinds of the fields of imported text.
namespace ColumnImportType {
constexpr std::int32_t General = 0; // typed as typed-in text is
constexpr std::int32_t Text = 1;    // stored unchanged as a string
constexpr std::int32_t Skip = 2;    // not stored
} // namespace ColumnImportType

class TXlsFile : public TExcelFile {
public:
    // No workbook: most operations raise "There is no open file." until one is opened or made.
    TXlsFile();
    // A new file of sheetCount sheets (format v2003).
    TXlsFile(std::int32_t sheetCount, bool allowOverwritingFiles);
    ~TXlsFile() override;

    std::unique_ptr<TExcelFile> CreateShallowCopy() override;

    std::int32_t GetActiveSheetIndex() override;
    void SetActiveSheetIndex(std::int32_t sheet) override;
    std::u16string GetActiveFileName() override;
    void SetActiveFileName(std::u16string name) override;
    std::int32_t GetSheetCount() override;
    std::u16string GetSheetName(std::int32_t sheetIndex) override;

    // ---- cell values (XlsFileCells.cpp) ----
    // Sheets, rows and columns are 1-based; an XF of -1 keeps the cell's XF.
    TCellValue GetCellValue(std::int32_t row, std::int32_t col, std::int32_t& xf) override;
    TCellValue GetCellValueOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& xf);
    // The index-th (1-based) cell stored in the row; InvalidColumn past the row's cells.
    TCellValue GetCellValueIndexed(std::int32_t row, std::int32_t index, std::int32_t& xf) override;
    TCellValue GetCellValueIndexedOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t index, std::int32_t& xf);
    std::u16string GetFormattedCellTextOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                               TUIColor& color) override;
    // What GetFormattedCellTextOnSheet shows for a cell of the sheet holding the value with the XF.
    std::u16string GetFormattedValueTextOnSheet(std::int32_t sheet, const TCellValue& value, std::int32_t xf,
                                                TUIColor& color);
    // A cell stored in a row: its 1-based column, its XF, its value as GetCellValue gives them and
    // (when asked for) the text GetFormattedCellText shows.
    struct TRowCell {
        std::int32_t Col = 0;
        std::int32_t XF = -1;
        TCellValue Value;
        std::u16string Text;
        // For a cell showing a shared string, the string's identity (the same for every cell that
        // shows it, so such cells with the same XF show the same text); null for other cells.
        const void* SharedString = nullptr;
        // The reader knew the shared string with this XF: the value and text were left out.
        bool Known = false;
    };
    // The shared strings a reader of rows holds the texts of, by identity and XF. Met is told of
    // each shared string of a row that Knows did not know, before the row's later cells are asked.
    class IKnownStrings {
    public:
        virtual bool Knows(const void* sharedString, std::int32_t xf) const = 0;
        virtual void Met(const void* sharedString, std::int32_t xf) const = 0;

    protected:
        ~IKnownStrings() = default;
    };
    // The cells stored in a row of the active sheet, in column order, into cells (grown as needed,
    // kept for the next row); returns how many there are. A cell of a shared string that known
    // knows comes with its column, XF and SharedString alone, Known set: a large sheet of strings
    // repeated down its columns then reads and formats each string once.
    std::int32_t GetRowCells(std::int32_t row, std::vector<TRowCell>& cells, bool withTexts,
                             const IKnownStrings* known = nullptr);
    std::u16string GetCellAsHtml(std::int32_t row, std::int32_t col, THtmlVersion version, bool useSpan);
    std::int32_t GetSheetObjectCount();

    void SetCellValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf);
    // Whether the text is a formula the active sheet's cell can hold ("=SUM(A1:A3)" is, "=====" is
    // not), without raising for a text that is none.
    bool TryParseFormula(std::int32_t row, std::int32_t col, const std::u16string& text);
    void SetCellValueOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, const TCellValue& value,
                             std::int32_t xf);
    void SetCellString(std::int32_t row, std::int32_t col, const std::u16string& text, std::int32_t xf);
    void SetCellStringOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, const std::u16string& text,
                              std::int32_t xf);
    void SetCellRichString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t xf);
    void SetCellNumber(std::int32_t row, std::int32_t col, double number, std::int32_t xf);
    void SetCellNumberOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, double number, std::int32_t xf);
    // Stored as the serial of the workbook's date system, out-of-range dates included.
    void SetCellDateTime(std::int32_t row, std::int32_t col, TDateTime value, std::int32_t xf);
    void SetCellInteger(std::int32_t row, std::int32_t col, std::int32_t value, std::int32_t xf);
    void SetCellIntegerOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t value,
                               std::int32_t xf);
    // Typed-in text: formula, number (percent, exponent, currency), boolean, date, text.
    void SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t xf,
                           std::span<const std::u16string> dateFormats) override;
    void SetCellFromStringOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col, const TRichString& text,
                                  std::int32_t xf, std::span<const std::u16string> dateFormats);
    void SetCellFromHtml(std::int32_t row, std::int32_t col, std::int32_t xf, std::u16string_view html);
    // The value typed-in text stands for; may add a cell format and change xf.
    TCellValue ConvertStringToCellValue(const TRichString& text, std::int32_t& xf,
                                        std::span<const std::u16string> dateFormats);
    // Typing text in two steps, for callers that type many cells: ReadTypedText reads the text alone
    // (it touches no workbook, so it may run on any thread); SetCellFromTypedText stores what it read
    // exactly as SetCellFromString would store the text.
    static TTypedText ReadTypedText(std::u16string_view plain, std::span<const std::u16string> dateFormats);
    void SetCellFromTypedText(std::int32_t row, std::int32_t col, TRichString text, const TTypedText& typed,
                              std::int32_t xf, TTypedTextFormats* formats = nullptr);
    // Storing many texts fast: SharedStringHash is what a text is found by in the workbook's
    // shared strings (it touches no workbook: any thread); PrefetchSharedString brings the
    // memory that finding it reads towards the cache, in stages 0, 1 and 2 called a few cells
    // apart before the text is stored. Only a hint: it changes nothing.
    static std::uint32_t SharedStringHash(std::u16string_view text);
    void PrefetchSharedString(std::uint32_t hash, std::int32_t stage);

    std::int32_t GetCellXF(std::int32_t row, std::int32_t col) override;
    std::int32_t GetCellXFOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
    std::int32_t GetRowXF(std::int32_t row) override;
    std::int32_t GetRowXFOnSheet(std::int32_t sheet, std::int32_t row) override;
    std::int32_t GetColXF(std::int32_t col) override;
    std::int32_t GetColXFOnSheet(std::int32_t sheet, std::int32_t col) override;
    bool GetRowHidden(std::int32_t row) override;

    // ---- cell formats, fonts and styles (XlsFileFormats.cpp) ----
    TDvrFormat GetFormat(std::int32_t xf);
    std::u16string GetXFNumberFormat(std::int32_t xf);
    // Whether the cell XF's number format is one the workbook defines itself rather than a built-in
    // one (whose text may follow the culture, as the short date does).
    bool IsOwnNumberFormat(std::int32_t xf);
    // Keeps the text as a number format of the workbook's own: cell formats with that text use it,
    // even where a built-in format shows the same text under the current culture.
    void AddOwnNumberFormat(const std::u16string& text);
    std::int32_t GetFormatCount();
    // The index of an equal cell XF, or of the one added.
    std::int32_t AddFormat(const TDvrFormat& format);
    void SetFormat(std::int32_t xf, const TDvrFormat& format);
    std::int32_t AddFont(const TDvrFont& font) override;
    TDvrFont GetFont(std::int32_t index) override;
    void SetFont(std::int32_t index, const TDvrFont& font);
    std::int32_t GetFontCount();
    void SetCellFormat(std::int32_t row, std::int32_t col, std::int32_t xf);
    void SetCellFormatRange(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol,
                            std::int32_t xf);
    // Applies the members of format that apply selects to the cells of the range, each keeping the rest
    // of its own format. With exteriorBorders, borders go only on the range's outer edges.
    void SetCellFormatApplied(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol,
                              const TDvrApplyFormat& apply, const TDvrFormat& format, bool exteriorBorders);
    THDvrAlignment GetCellHAlignment(std::int32_t row, std::int32_t col);
    bool CellTextIsConfined(std::int32_t row, std::int32_t col, THDvrAlignment alignment);
    TDvrFormat GetEffectiveCellFormat(std::int32_t row, std::int32_t col);
    // The format the cell (1-based) of the active sheet shows, from the base format (the cell's own,
    // usually): with withTables, the style of the table holding it first; then the conditional formats
    // whose rules hold for the cell, the rule of highest precedence winning and a rule that stops the
    // others stopping them. Rules that rank or compare the whole range (top and bottom, averages,
    // duplicates) look at the used cells of their ranges; a colour scale gives a solid fill of its
    // blended colour. Data bars and icons change no format: given drawing, it gets what the first of
    // them draws over the cell (null when none does).
    TDvrFormat GetCellVisibleFormat(std::int32_t row, std::int32_t col, const TDvrFormat& baseFormat, bool withTables,
                                    std::shared_ptr<TDrawingConditionalFormat>* drawing = nullptr);
    std::u16string GetStyleName(std::int32_t index);
    TDvrFormat GetStyleByIndex(std::int32_t index);
    TDvrFormat GetStyle(const std::u16string& name, bool asCellFormat);
    void SetStyle(const std::u16string& name, const TDvrFormat& format);
    void RenameStyle(const std::u16string& oldName, const std::u16string& newName);
    // Cell XFs in the style are re-linked.
    void DeleteStyle(const std::u16string& name);
    // level is 1-based (outline styles).
    std::u16string GetBuiltInStyleName(std::int32_t styleId, std::int32_t level);
    // False (id 0) for a name of no built-in style; outline styles give a 1-based level.
    bool TryGetBuiltInStyleType(const std::u16string& name, std::int32_t& styleId, std::int32_t& level);

    // ---- delimited and fixed-width text (XlsFileText.cpp) ----
    void ImportText(TTextReader& reader, std::int32_t firstRow, std::int32_t firstCol, char16_t delimiter,
                    char16_t quote, std::span<const std::int32_t> columnKinds,
                    std::span<const std::u16string> dateFormats);
    void ImportFixedText(TTextReader& reader, std::int32_t firstRow, std::int32_t firstCol,
                         std::span<const std::int32_t> columnWidths, std::span<const std::int32_t> columnKinds,
                         std::span<const std::u16string> dateFormats);
    // A null range writes the used range.
    void ExportText(TTextWriter& writer, const TXlsCellRange& range, char16_t delimiter, bool includeHidden);
    void ExportFixedText(TTextWriter& writer, const TXlsCellRange& range, double characterScale,
                         std::span<const std::int32_t> columnWidths, bool includeHidden, bool useFormats);

    // ---- open and save (XlsFileOpen.cpp, XlsFileSave.cpp) ----
    // Replaces the workbook with an empty one of sheetCount sheets (1..65531).
    void NewFile(std::int32_t sheetCount, TExcelFileFormat version) override;
    void OpenFile(const std::u16string& fileName, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                  std::int32_t firstCol, std::span<const std::int32_t> columnFormats,
                  std::span<const std::u16string> dateFormats, const TEncoding* encoding, bool detectBom) override;
    // Automatic detection tries xls, then xlsx, then Pocket Excel, from the content alone.
    void OpenStream(TStream& stream, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                    std::int32_t firstCol, std::span<const std::int32_t> columnFormats,
                    std::span<const std::u16string> dateFormats, const TEncoding* encoding, bool detectBom) override;
    // Writes a temporary file beside the target and renames it over the target
    // only once complete; a failure leaves any earlier file as it was.
    void SaveFile(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                  const TEncoding& encoding) override;
    void SaveStream(TStream& stream, TFileFormats format, char16_t delimiter, const TEncoding& encoding) override;
    // A byte-stable form for comparing workbooks: the kept streams other than
    // the workbook and property sets, then the workbook's BIFF8 records.
    void SaveRepeatable(TStream& stream, std::uint8_t options);
    // The format a save to this name writes (by extension, then the default
    // save format, then the last opened format) and the template flag it writes with.
    void ResolveSaveFormat(const std::u16string& fileName, TFileFormats& format, bool& isTemplate);
    // A new stream at position 0 holding the empty workbook new files start from.
    static std::unique_ptr<TMemoryStream> OpenEmptyWorkbookTemplate(TExcelFileFormat version);

    // ---- workbook and sheet settings (XlsFileAccessors.cpp) ----
    TExcelFileFormat GetLastSavedVersion();
    bool GetUseRIdPrefix() const;
    void SetUseRIdPrefix(bool value);
    bool GetStrictOpenXml() const;
    void SetStrictOpenXml(bool value);
    bool GetIsTemplate();
    void SetIsTemplate(bool value);
    std::u16string GetActiveSheetByName() { return GetActiveSheetName(); }
    std::u16string GetActiveSheetName();
    // The name is made valid first; SheetNameExists when another sheet has it.
    void SetActiveSheetName(const std::u16string& name);
    std::int32_t GetVisibleSheetCount();
    std::u16string GetSheetCodeName();
    // MacroFileCodeNameRename on a workbook with macros.
    void SetSheetCodeName(const std::u16string& name);
    TGuid GetActiveSheetGuid();
    // 0 hidden, 1 very hidden, 2 visible; any other value shows the sheet.
    std::int32_t GetActiveSheetVisibility();
    void SetActiveSheetVisibility(std::int32_t visibility);
    std::int32_t GetActiveSheetType();
    bool GetActiveSheetIsChart();
    TFileFormats GetLastFileFormat() const;
    std::int32_t GetHPageBreakCount();
    std::int32_t GetVPageBreakCount();
    std::int32_t GetStyleCount();
    // Rows in use; the last column holding a cell; the last column with column
    // settings (plus 1); the larger of the two.
    std::int32_t GetRowCount();
    std::int32_t GetCellColCount();
    std::int32_t GetColFormatCount();
    std::int32_t GetColCount();
    std::int32_t GetMergedCellCount();
    std::int32_t GetNamedRangeCount();
    std::int32_t GetDataValidationCount();
    // Counts of the records kept for the active sheet: conditional formats,
    // hyperlinks, pictures, and drawing objects other than comment boxes.
    std::int32_t GetConditionalFormatCount();
    // Removes conditional format index (1..count) of the active sheet.
    void DeleteConditionalFormat(std::int32_t index);
    void ClearConditionalFormats();
    // Conditional formats of the active sheet as callers see them (engine/foundation/ConditionalFormat.h):
    // add returns the 0-based position; set and get take index 1..count. Ranges are checked
    // as cell positions, then the format is validated (RaiseCondFmtError).
    std::int32_t AddConditionalFormat(const TConditionalFormat& format);
    void SetConditionalFormat(std::int32_t index, const TConditionalFormat& format);
    TConditionalFormat GetConditionalFormat(std::int32_t index);
    // The ranges conditional format index (1..count) of the active sheet applies to.
    std::vector<TXlsCellRange> GetConditionalFormatRanges(std::int32_t index);
    std::int32_t GetHyperLinkCount();
    std::int32_t GetImageCount();
    std::int32_t GetObjectCount();

    // ---- pictures, drawing objects and form controls of the active sheet (XlsFileImages.cpp) ----
    // Image numbers count the sheet's pictures, object numbers every object but the comment boxes, both
    // from 1; an object path ("\N\i", "@name", "|shapeId") selects the object without its number.
    TXlsImgType GetImage(std::int32_t imageIndex, TStream& stream);
    TXlsImgType GetImageByPath(std::int32_t objectIndex, const std::u16string& objectPath, TStream& stream);
    std::vector<std::uint8_t> GetImageData(std::int32_t imageIndex, TXlsImgType& imageType);
    // The picture whose name equals the name ignoring case; empty data and Unknown when none.
    std::vector<std::uint8_t> GetImageDataByName(const std::u16string& name, TXlsImgType& imageType);
    IImageProperties GetImageProperties(std::int32_t imageIndex);
    std::u16string GetImageName(std::int32_t imageIndex);
    // The range (as formula text) a picture linked to cells shows; empty for any other picture
    // (XlsFileCommentFit.cpp).
    std::u16string GetImageLinkedRange(std::int32_t imageIndex);
    std::u16string GetImageLinkedRangeByPath(std::int32_t objectIndex, const std::u16string& objectPath);
    // A comment box anchor starting where anchor starts and sized to the text: its lines as they are with
    // no aspect ratio (0), else wrapped to about that width-to-height ratio; the text's width and height
    // are multiplied by the two factors (XlsFileCommentFit.cpp).
    TClientAnchor AutofitComment(const TRichString& text, double aspectRatio, double widthFactor, double heightFactor,
                                 const TClientAnchor& anchor);
    // Picture anchors count rows and columns from 1, as object anchors do; a camera JPEG is turned as its
    // EXIF block says.
    void AddImage(const std::vector<std::uint8_t>& data, TXlsImgType imageType, const TImageProperties& properties);
    // A picture that shows the cells of the range (formula text, on one sheet; InvalidRange for
    // anything but a cell or area reference, RangeSpansSheets for a range over two sheets); the
    // data is what it shows until a reader draws the cells again.
    void AddLinkedImage(const std::vector<std::uint8_t>& data, TXlsImgType imageType,
                        const TImageProperties& properties, const std::u16string& range);
    // The format found from the bytes (an OLE object's header skipped); bitmaps are stored as PNG.
    void AddImageBytes(const std::vector<std::uint8_t>& data, const TImageProperties& properties);
    void AddImageFromStream(TStream& stream, const TImageProperties& properties);
    void SetImage(std::int32_t imageIndex, const std::vector<std::uint8_t>& data, TXlsImgType imageType);
    void SetImageProperties(std::int32_t imageIndex, const TImageProperties& properties);
    void DeleteImage(std::int32_t imageIndex);
    // The picture shows the placeholder bitmap instead.
    void ClearImage(std::int32_t imageIndex);
    // 0 when the object is no picture.
    std::int32_t ImageIndexToObjectIndex(std::int32_t imageIndex);
    std::int32_t ObjectIndexToImageIndex(std::int32_t objectIndex);
    std::u16string GetObjectName(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetObjectName(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& name);
    std::int64_t GetObjectShapeId(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    // 0 when no object has the id, -1 when the sheet has no objects.
    std::int32_t ObjectIndexFromShapeId(std::int64_t shapeId);
    std::u16string GetObjectPathByName(const std::u16string& name);
    // 1-based rows and columns.
    TClientAnchor GetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath, const TClientAnchor& anchor);
    void DeleteObject(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SendObjectToBack(std::int32_t objectIndex);
    void BringObjectToFront(std::int32_t objectIndex);
    void SendObjectBackward(std::int32_t objectIndex);
    void BringObjectForward(std::int32_t objectIndex);
    void SetObjectShapeOptionInt(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t optionId,
                                 std::int32_t value);
    // Stored as 16.16 fixed point.
    void SetObjectShapeOptionDouble(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t optionId,
                                    double value);
    // Sets or clears bit `bit` of the option, and always its use bit (bit + 16).
    void SetObjectShapeOptionBool(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t optionId,
                                  std::int32_t bit, bool value);
    void SetObjectShapeOptionString(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t optionId,
                                    const std::u16string& value);
    // The hyperlink option (0x0382 the click hyperlink); an empty link removes it.
    void SetObjectShapeOptionHyperLink(std::int32_t objectIndex, const std::u16string& objectPath,
                                       std::int32_t optionId, const THyperLink& link);
    // Form controls at a 1-based anchor; each returns the new object's number.
    std::int32_t AddCheckBox(const TClientAnchor& anchor, const TRichString& text, std::int32_t checkState,
                             const std::u16string& name);
    std::int32_t AddRadioButton(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name);
    std::int32_t AddGroupBox(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name);
    std::int32_t AddButton(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name);
    std::int32_t AddLabel(const TClientAnchor& anchor, const TRichString& text, const std::u16string& name);
    std::int32_t AddListBox(const TClientAnchor& anchor, const std::u16string& name);
    std::int32_t AddComboBox(const TClientAnchor& anchor, const std::u16string& name);
    // With the selected item (from 1, 0 none), the lines it drops down, and the input range and linked
    // cell as formula texts (empty: none).
    std::int32_t AddComboBox(const TClientAnchor& anchor, const std::u16string& name, std::int32_t selection,
                             std::int32_t dropLines, const std::u16string& inputRange,
                             const std::u16string& linkedCell);
    std::int32_t AddSpinButton(const TClientAnchor& anchor, const std::u16string& name);
    std::int32_t AddScrollBar(const TClientAnchor& anchor, const std::u16string& name);
    // 0 clear, 1 ticked, 2 mixed. A check box with a linked cell reads its state from the cell (empty clear,
    // #N/A mixed, a value that is a Boolean as that Boolean, anything else as stored) and writes TRUE, FALSE
    // or #N/A there; on an option button these are GetRadioButtonState and SetRadioButtonState.
    std::int32_t GetCheckBoxState(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetCheckBoxState(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t state);
    // An option button is selected when its group's linked cell holds its place in the group (from 1), or
    // as stored when the cell says nothing of the group; selecting one clears the others of its group and
    // writes its place into the cell. False for other objects, which the setter leaves alone.
    bool GetRadioButtonState(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetRadioButtonState(std::int32_t objectIndex, const std::u16string& objectPath, bool selected);
    // The selected item of a list or combo box (from 1, 0 none), the value of a spinner or scroll bar: a
    // linked cell's number above 0 when it holds one (empty and #N/A give 0), else the stored value; the
    // setters store the value and write it into the linked cell.
    std::int32_t GetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t selection);
    std::int32_t GetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t value);
    // Limits and steps of a spinner or scroll bar (steps and arrow width also of lists); empty for an
    // object without scroll data, and an empty record changes nothing.
    TSpinProperties GetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath,
                                 const TSpinProperties& properties);
    // The cell a control writes its state to, the range a list takes its lines from and the macro an
    // object runs, as formula texts without "=" (plain references are on the active sheet); empty
    // when none, and an empty text removes it. Objects that hold no such formula ignore the setter.
    std::u16string GetObjectLinkedCell(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetObjectLinkedCell(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& text);
    std::u16string GetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& text);
    std::u16string GetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    void SetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& text);
    // Shapes, groups and connectors from their description: the 1-based anchor of the properties places a
    // top-level object, a group's members lie at their offset and extent inside its box; a connector ties
    // the shapes whose ids its shape properties name. Returns the new object's number.
    std::int32_t AddObject(const TObjectProperties& properties);
    // A shape of the drawing format's type (1 rectangle, 3 ellipse, 5 rounded rectangle...) with a text.
    std::int32_t AddAutoShape(std::int32_t shapeType, const TClientAnchor& anchor, const TRichString& text,
                              const std::u16string& name);
    // What the object is, read from its records (a group with its members); anchors are 1-based.
    std::shared_ptr<TShapeProperties> GetObjectProperties(std::int32_t objectIndex,
                                                          const std::u16string& objectPath = u"");
    // The same for the object (at any depth) whose shape has the id; null when none has.
    std::shared_ptr<TShapeProperties> GetObjectPropertiesByShapeId(std::int64_t shapeId);
    TRichString GetObjectText(std::int32_t objectIndex, const std::u16string& objectPath = u"");
    // An empty text removes the object's text box.
    void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath, const TRichString& text);
    // Header and footer pictures: section 0..5 (left, centre, right header, then the footers), page kind
    // 0 all pages, 1 first page, 2 even pages.
    TXlsImgType GetHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section, std::vector<std::uint8_t>& data);
    IHeaderOrFooterImageProperties GetHeaderOrFooterImageProperties(std::int32_t pageKind, std::int32_t section);
    // Adds, replaces or (empty or missing data) removes the picture of the section.
    void SetHeaderOrFooterImage(std::int32_t pageKind, std::int32_t section,
                                const THeaderOrFooterImageProperties& properties, TXlsImgType imageType,
                                const std::vector<std::uint8_t>* data);
    // The active sheet's background picture: empty or missing data removes it, other data of a
    // kind its bytes tell becomes it; Unknown and empty data when there is none.
    void SetSheetBackground(const std::vector<std::uint8_t>* data);
    TXlsImgType GetSheetBackground(std::vector<std::uint8_t>& data);
    // 57 entries, by 1-based palette index: whether a cell format or a font uses it.
    std::vector<bool> GetUsedPaletteColors();
    // The workbook's palette (1..56): its own, or the default one until an entry is set.
    TUIColor GetColorPalette(std::int32_t index) override;
    void SetColorPalette(std::int32_t index, TUIColor color);
    // The palette entry nearest to a colour. With a usage table (by entry number) an exact entry is
    // flagged and returned; else the nearest entry not yet used takes the colour itself, is flagged
    // and returned; with every entry used, the nearest one is flagged and returned.
    std::int32_t GetNearestColorIndex(TUIColor color, std::span<bool> used = {});
    // The workbook's measurements of its default font (shared with shallow copies).
    TCachedFontWidth GetCachedFontWidth();
    void SetCachedFontWidth(const TCachedFontWidth& value);
    // The workbook's cache of parsed function names.
    TFunctionCache& GetFunctionCache();
    TDvrFont GetDefaultFont();
    bool GetDates1904();
    void SetDates1904(bool value);
    bool GetR1C1ReferenceMode();
    void SetR1C1ReferenceMode(bool value);
    bool GetSaveExternalLinkValues();
    void SetSaveExternalLinkValues(bool value);
    bool GetAutoCompressPictures();
    void SetAutoCompressPictures(bool value);
    bool GetCheckCompatibility();
    void SetCheckCompatibility(bool value);
    bool GetCreateBackup();
    void SetCreateBackup(bool value);
    // The first workbook window's option bits masked with 0x3B.
    std::int32_t GetWorkbookWindowOptions();
    void SetWorkbookWindowOptions(std::int32_t options);
    // 1-based.
    std::int32_t GetFirstSheetVisible();
    void SetFirstSheetVisible(std::int32_t sheet);
    // 0 manual, 1 automatic, 2 automatic except data tables.
    std::int32_t GetCalcModeValue();
    void SetCalcModeValue(std::int32_t mode);
    bool GetCalcIterate();
    void SetCalcIterate(bool value);
    std::int32_t GetCalcIterationCount();
    void SetCalcIterationCount(std::int32_t count);
    double GetCalcMaxChange();
    void SetCalcMaxChange(double value);
    bool GetPrecisionAsDisplayed();
    void SetPrecisionAsDisplayed(bool value);
    // -1 automatic, 0 off, else threads (at most 1024); negative removes the setting.
    std::int32_t GetMultithreadRecalc();
    void SetMultithreadRecalc(std::int32_t threads);
    bool GetForceFullCalculation();
    void SetForceFullCalculation(bool value);
    bool GetFullCalcOnLoad();
    // 0 only when the workbook needs recalculation, 1 always, other values never.
    std::int32_t GetFullCalcOnLoadPolicy();
    void SetFullCalcOnLoadPolicy(std::int32_t policy);
    std::int32_t GetCalcIdStamp() const;
    void SetCalcIdStamp(std::int32_t value);
    // Twips; 255 without the record.
    std::int32_t GetDefaultRowHeight();
    void SetDefaultRowHeight(std::int32_t height);
    bool GetDefaultRowHeightAutomatic();
    void SetDefaultRowHeightAutomatic(bool value);
    bool GetDefaultRowHidden();
    void SetDefaultRowHidden(bool value);
    std::int32_t GetDefaultColWidth();
    void SetDefaultColWidth(std::int32_t width);
    bool GetOutlineSummaryRowsBelowDetail();
    void SetOutlineSummaryRowsBelowDetail(bool value);
    bool GetOutlineSummaryColsRightOfDetail();
    void SetOutlineSummaryColsRightOfDetail(bool value);
    bool GetOutlineAutomaticStyles();
    void SetOutlineAutomaticStyles(bool value);
    // Setting a header or footer also drops the different first and even pages.
    std::u16string GetPageHeader();
    void SetPageHeader(const std::u16string& text);
    std::u16string GetPageFooter();
    void SetPageFooter(const std::u16string& text);
    bool GetPrintHeadings();
    void SetPrintHeadings(bool value);
    bool GetPrintGridLines();
    void SetPrintGridLines(bool value);
    bool GetPrintToFit();
    void SetPrintToFit(bool value);
    bool GetPrintHCentered();
    void SetPrintHCentered(bool value);
    bool GetPrintVCentered();
    void SetPrintVCentered(bool value);
    // The setters of the printer settings check 0..65535 (PropertyIndexOutOfRange naming the property).
    std::int32_t GetPrintPaperSize();
    void SetPrintPaperSize(std::int32_t size);
    std::int32_t GetPrintScale();
    void SetPrintScale(std::int32_t scale);
    std::optional<std::int32_t> GetPageStart();
    void SetPageStart(std::optional<std::int32_t> page);
    std::int32_t GetPrintNumberHorizontalPages();
    void SetPrintNumberHorizontalPages(std::int32_t pages);
    std::int32_t GetPrintNumberVerticalPages();
    void SetPrintNumberVerticalPages(std::int32_t pages);
    std::int32_t GetPrintXResolution();
    void SetPrintXResolution(std::int32_t dpi);
    std::int32_t GetPrintYResolution();
    void SetPrintYResolution(std::int32_t dpi);
    std::int32_t GetPrintCopies();
    void SetPrintCopies(std::int32_t copies);
    bool GetPrintLandscape();
    void SetPrintLandscape(bool landscape);
    std::int32_t GetPrintOptions();
    void SetPrintOptions(std::int32_t options);
    double GetHeightCorrection() const;
    // Values outside the open range 0..2 are ignored.
    void SetHeightCorrection(double value);
    double GetWidthCorrection() const;
    void SetWidthCorrection(double value);
    std::int32_t GetScreenScaling() const;
    // ParameterOutOfRange outside 100..500.
    void SetScreenScaling(std::int32_t value);
    bool GetAllowEmptyStringCells() const;
    void SetAllowEmptyStringCells(bool value);
    bool GetAllowUnknownNamesInFormulas() const;
    void SetAllowUnknownNamesInFormulas(bool value);
    // Whether a save writes the created and modified dates as set instead of the save time.
    bool GetKeepCreatedDate();
    void SetKeepCreatedDate(bool value);
    bool GetKeepModifiedDate();
    void SetKeepModifiedDate(bool value);

    // ---- document properties (XlsFileDocProps.cpp) ----
    // From the property sets kept beside an opened xls workbook; ids of 0xFFFF
    // and above read the DocumentSummaryInformation set. Empty when missing.
    std::u16string GetDocumentPropertyById(TPropertyId id);
    // The core or extended part's value when that part exists, else the kept sets'.
    std::u16string GetDocumentCoreProperty(TPropertyId id);
    std::vector<TPropertyId> GetDocumentPropertyIds(bool coreOnly);
    // Ids without a place in the core or extended parts change nothing.
    void SetDocumentCoreProperty(TPropertyId id, const std::u16string& text);
    // Kind Other and an empty value for a name none has.
    TDocumentCustomProperty GetCustomDocumentProperty(const std::u16string& name);
    // An empty value removes every property of that name, the case of letters ignored.
    void SetCustomDocumentProperty(const std::u16string& name, TCustomPropertyKind kind, const std::u16string& value,
                                   std::int32_t propId);
    std::vector<std::u16string> GetCustomDocumentPropertyNames();
    // Clears the file properties and drops the property sets from the kept storage.
    void RemoveDocumentProperties();

    // ---- the active sheet's window, selection and panes (XlsFileWindow.cpp) ----
    // Zoom in percent, stored within 10..400.
    std::int32_t GetSheetZoom();
    void SetSheetZoom(std::int32_t zoom);
    TSheetView GetSheetView();
    void SetSheetView(const TSheetView& view);
    // Automatic when the sheet has no tab colour; setting automatic removes it.
    TExcelColor GetSheetTabColor();
    void SetSheetTabColor(const TExcelColor& color);
    // The window's option bits masked with 0x8F7; setting keeps the other bits.
    std::int32_t GetSheetOptions();
    void SetSheetOptions(std::int32_t options);
    bool GetSheetRightToLeft();
    void SetSheetRightToLeft(bool value);
    bool GetShowGridLines();
    void SetShowGridLines(bool value);
    bool GetShowRowAndColHeaders();
    void SetShowRowAndColHeaders(bool value);
    bool GetShowFormulaText();
    void SetShowFormulaText(bool value);
    // False, not an error, without an open file.
    bool GetHideZeroValues();
    void SetHideZeroValues(bool value);
    TExcelColor GetGridLinesColor();
    void SetGridLinesColor(const TExcelColor& color);
    // 1-based ranges of the active pane; an empty list selects A1.
    void SetSelection(std::span<const TXlsCellRange> ranges);
    std::vector<TXlsCellRange> GetSelection();
    // Panes: 0 bottom-right, 1 top-right, 2 bottom-left, 3 top-left.
    void ScrollWindow(std::int32_t pane, std::int32_t row, std::int32_t col);
    TCellAddress GetWindowScroll(std::int32_t pane);
    // The first cell below and right of the frozen rows and columns; a null address unfreezes.
    void FreezePanes(const TCellAddress& cell);
    TCellAddress GetFrozenPanes();
    void SplitWindow(std::int32_t x, std::int32_t y);
    TPoint GetSplitWindow();
    // ---- rows, columns and merged cells (XlsFileRowsCols.cpp) ----
    // Ranges are 1-based; a cell outside any merged range is its own one-cell range.
    TXlsCellRange GetCellMergedBounds(std::int32_t row, std::int32_t col);
    // Merged ranges the rectangle meets are absorbed: the result is their union's bounds.
    void MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
    // Only a merged range equal to the rectangle goes.
    void UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
    void UnmergeAllInRange(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol,
                           bool onlyInside);
    TXlsCellRange GetMergedCell(std::int32_t index);
    // The merged range after the running position, advancing it; the null range past the last.
    TXlsCellRange NextMergedCell(std::int32_t& position);
    std::int32_t GetRowCountOnSheet(std::int32_t sheet);
    std::int32_t GetColCountOnSheet(std::int32_t sheet, bool includeFormatted);
    bool IsEmptyRow(std::int32_t row);
    bool IsNotFormattedCol(std::int32_t col);
    void SetRowXF(std::int32_t row, std::int32_t xf, bool resetCells) override;
    void SetRowFormat(std::int32_t row, const TDvrApplyFormat& apply, const TDvrFormat& format, bool resetCells);
    void SetColXF(std::int32_t col, std::int32_t xf, bool resetCells);
    void SetColXFRange(std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf, bool resetCells);
    void SetColFormat(std::int32_t col, const TDvrApplyFormat& apply, const TDvrFormat& format, bool resetCells);
    // The option byte with 0x100 added; 0 without a row record.
    std::int32_t GetRowOptions(std::int32_t row);
    void SetRowOptions(std::int32_t row, std::int32_t options);
    std::int32_t GetColOptions(std::int32_t col);
    void SetColOptions(std::int32_t col, std::int32_t options);
    // Twips; the sheet's default without a row record.
    std::int32_t GetRowHeight(std::int32_t row) override;
    std::int32_t GetRowHeightOnSheet(std::int32_t sheet, std::int32_t row, bool hiddenIsZero);
    // Capped at 8192 twips; marks the height custom.
    void SetRowHeight(std::int32_t row, std::int32_t height);
    // 1/256 of the default font's "0".
    std::int32_t GetColWidth(std::int32_t col);
    std::int32_t GetColWidthHiddenIsZero(std::int32_t col, bool hiddenIsZero);
    std::int32_t GetColWidthOnSheet(std::int32_t sheet, std::int32_t col, bool hiddenIsZero);
    void SetColWidth(std::int32_t col, std::int32_t width);
    void SetColWidthRange(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width);
    // No checks: for callers that have checked already.
    void SetColWidthRaw(std::int32_t col, std::int32_t width);
    std::int32_t GetSheetDefaultRowHeight(bool fromFont);
    bool GetRowHiddenOnSheet(std::int32_t sheet, std::int32_t row);
    void SetRowHidden(std::int32_t row, bool hidden);
    bool GetColHidden(std::int32_t col);
    void SetColHidden(std::int32_t col, bool hidden);
    void SetColHiddenRange(std::int32_t firstCol, std::int32_t lastCol, bool hidden);
    bool GetAutoRowHeight(std::int32_t row);
    void SetAutoRowHeight(std::int32_t row, bool automatic);
    std::int32_t ColCountInRow(std::int32_t row);
    std::int32_t ColCountInRowOnSheet(std::int32_t sheet, std::int32_t row);
    // The column of the index-th stored cell of the row; 0 outside the row's cells.
    std::int32_t ColFromIndex(std::int32_t row, std::int32_t index);
    std::int32_t ColFromIndexOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t index);
    // Where the column is, or would go, among the row's stored cells; 0 without a row record.
    std::int32_t ColToIndex(std::int32_t row, std::int32_t col);
    std::int32_t ColToIndexOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col);
    std::vector<TColumnBlock> GetColumnBlocks(std::int32_t sheet, std::int32_t firstCol, std::int32_t lastCol);
    // Column settings of another (or this) workbook object's sheet onto the active sheet.
    void CopyColumnFormatsFrom(TXlsFile& source, std::int32_t sourceSheet, std::int32_t firstCol, std::int32_t lastCol,
                               std::int32_t destFirstCol);
    std::int32_t GetRowOutlineLevel(std::int32_t row);
    void SetRowOutlineLevel(std::int32_t firstRow, std::int32_t lastRow, std::int32_t level);
    std::int32_t GetColOutlineLevel(std::int32_t col);
    void SetColOutlineLevel(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level);
    // Shows the outline up to the level: deeper rows hide. nodeMode (TCollapseChildrenMode) 0 keeps the
    // collapsed flag of hidden nodes, 1 sets it, 2 clears it.
    void CollapseOutlineRows(std::int32_t level, std::int32_t nodeMode, std::int32_t firstRow, std::int32_t lastRow);
    void CollapseOutlineCols(std::int32_t level, std::int32_t nodeMode, std::int32_t firstCol, std::int32_t lastCol);
    bool IsOutlineNodeRow(std::int32_t row);
    bool IsOutlineNodeCol(std::int32_t col);
    bool IsOutlineNodeRowCollapsed(std::int32_t row);
    bool IsOutlineNodeColCollapsed(std::int32_t col);
    void CollapseRowNode(std::int32_t row, bool collapse);
    void CollapseColNode(std::int32_t col, bool collapse);
    // Autofit (XlsFileAutofit.cpp): recalculates first, then sizes rows (columns) to their
    // displayed text as the registered text measurement gives it.
    void AutofitRows(std::int32_t firstRow, std::int32_t lastRow, const TAutofitOptions& options);
    void AutofitCols(std::int32_t firstCol, std::int32_t lastCol, const TAutofitOptions& options);
    // Every row of every sheet; the active sheet stays.
    void AutofitRowsOnWorkbook(const TAutofitOptions& options);
    // The rows and columns flagged on the active sheet, each with the adjustment stored with its
    // flag where it has one (a factor above 0, other values not 0), else the call's.
    void AutofitFlaggedRowsAndCols(const TAutofitOptions& options);
    // Only rows with a row record keep the flag. The adjustment's factor, added size, minimum and
    // maximum are kept with it; mergedCellsOnly flags a row (column) whose merged cells take part
    // while its own size stays.
    void SetRowAutofitFlag(std::int32_t row, bool autofit);
    void SetRowAutofitFlag(std::int32_t row, bool autofit, const TAutofitOptions& adjustment,
                           bool mergedCellsOnly = false);
    bool GetRowAutofitFlag(std::int32_t row);
    void SetColAutofitFlag(std::int32_t col, bool autofit);
    void SetColAutofitFlag(std::int32_t col, bool autofit, const TAutofitOptions& adjustment,
                           bool mergedCellsOnly = false);
    bool GetColAutofitFlag(std::int32_t col);

    // ---- print setup, headers and footers (XlsFilePrint.cpp) ----
    THeaderAndFooter GetPageHeaderAndFooter();
    void SetPageHeaderAndFooter(const THeaderAndFooter& headerAndFooter);
    // The left, center and right sections of a header or footer text; text without
    // section codes is all center.
    static void GetHeaderFooterSections(std::u16string_view text, std::u16string& left, std::u16string& center,
                                        std::u16string& right);
    std::u16string GetHeaderFooterAsHtml(std::u16string_view section, std::u16string_view pictureHtml,
                                         std::int32_t pageNumber, std::int32_t totalPages, THtmlVersion version,
                                         const THtmlFontEvent& fontHandler);
    // Unset margins read as 0.748 inches left and right, 0.984 top and bottom.
    TXlsMargins GetPrintMargins();
    void SetPrintMargins(const TXlsMargins& margins);
    TPrinterDriverSettings GetPrinterDriverSettings();
    // Empty data removes the sheet's printer-driver record.
    void SetPrinterDriverSettings(const TPrinterDriverSettings& settings);
    // ---- the printed page (XlsFilePrintFit.cpp) ----
    // Name and size (hundredths of an inch) of the sheet's paper; a size the paper
    // table does not know is read from the printer-driver data; empty when unknown.
    TPaperDimensions GetPrintPaperDimensions();
    // The print scale (10..100) at which the first percentOfUsedSheet percent of the
    // used sheet's (or the area's) columns and rows fill at most pageScale percent of
    // one page inside the margins; ParameterOutOfRange for 0..100 and 50..100 broken.
    std::int32_t CalcPrintFit(std::int32_t percentOfUsedSheet, std::int32_t pageScale);
    std::int32_t CalcPrintFitArea(const TXlsCellRange& area, std::int32_t percentOfUsedSheet, std::int32_t pageScale);

    // ---- named ranges (XlsFileNames.cpp) ----
    // Sheets and bounds 1-based; a name that is not one plain rectangle has bounds and sheet 0.
    TXlsNamedRange GetNamedRange(std::int32_t index);
    // The name local to the sheet (0: workbook-wide); an empty record when there is none.
    TXlsNamedRange GetNamedRange(const std::u16string& name, std::int32_t localSheet);
    // As by name; with refersToSheet above 0 the name must also lie on that sheet.
    TXlsNamedRange GetNamedRangeByNameOnSheet(const std::u16string& name, std::int32_t refersToSheet,
                                              std::int32_t localSheet);
    // 1-based; -1 when absent.
    std::int32_t FindNamedRange(const std::u16string& name, std::int32_t localSheet);
    // Adds the name, or replaces the one of the same text and scope; returns its 1-based index.
    std::int32_t SetNamedRange(const TXlsNamedRange& range);
    // The active sheet's print titles (the rows and columns printed on every page) as formula text.
    void SetPrintTitles(const std::u16string& formula);
    void ModifyNamedRange(std::int32_t index, const TXlsNamedRange& range);
    // A name formulas still use keeps its place with an empty formula.
    void DeleteNamedRange(std::int32_t index);
    // One entry a name: whether any formula of the workbook uses it.
    std::vector<bool> GetUsedNamedRanges();
    // The name's parsed formula; an add-in function name gives no tokens but its name; an index
    // outside 1..count gives none and sets notFound.
    std::unique_ptr<TParsedTokenList> GetNamedRangeTokens(std::int32_t index, std::u16string& functionName,
                                                          bool& notFound);
    // A name a formula reaches through an extern-sheet entry (0-based) and a 1-based name index:
    // a name of this workbook as GetNamedRangeTokens; a name of another book gives no tokens, its
    // book, name and sheet in external. An entry or index outside the lists sets notFound.
    std::unique_ptr<TParsedTokenList> GetExternalNamedRangeTokens(std::int32_t externSheet, std::int32_t nameIndex,
                                                                  TExternalNameInfo& external,
                                                                  std::u16string& functionName, bool& notFound);
    // The name's formula evaluated at a cell (1-based; sheet 0 takes the name's own sheet, or
    // the active one); a missing, add-in or empty name gives #N/A.
    TCellValue EvaluateNamedRange(std::int32_t index, std::int32_t sheet = 0, std::int32_t row = 1,
                                  std::int32_t col = 1);

    // ---- sheets, page breaks and keep-together levels (XlsFileSheets.cpp) ----
    // Compared without regard to case; -1, or SheetDoesNotExist when asked to raise, for none.
    std::int32_t GetSheetIndex(const std::u16string& name, bool raiseWhenMissing) override;
    // 0 when no sheet has the identifier.
    std::int32_t GetSheetIndexFromGuid(const TGuid& guid);
    // TXlsSheetVisible: 0 hidden, 1 very hidden, 2 visible.
    std::int32_t GetSheetVisibility(std::int32_t sheet);
    std::int32_t GetSheetType(std::int32_t sheet);
    bool GetSheetSelected(std::int32_t sheet);
    void SetSheetSelected(std::int32_t sheet, bool selected);
    // copyFrom 0 inserts empty sheets; a source file copies its sheet into this workbook.
    void InsertAndCopySheets(std::int32_t copyFrom, std::int32_t before, std::int32_t count,
                             TExcelFile* sourceFile) override;
    // The sheets (1-based numbers of the source) keep their names; formulas between them follow.
    void CopySheetsFromFile(std::span<const std::int32_t> sheets, std::int32_t before, TExcelFile* sourceFile);
    void ClearSheet();
    // Deletes count sheets from the active one on; one sheet at least must stay.
    void DeleteSheets(std::int32_t count);
    void GetExternalReferenceInfo(std::int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                  std::u16string& firstSheet, std::u16string& lastSheet);
    // Breaks after the row (column) given; keepPosition keeps a break where rows are inserted at it.
    bool HasHPageBreak(std::int32_t row);
    bool HasVPageBreak(std::int32_t col);
    void InsertHPageBreak(std::int32_t row, bool keepPosition) override;
    void InsertVPageBreak(std::int32_t col, bool keepPosition) override;
    void DeleteHPageBreak(std::int32_t row);
    void DeleteVPageBreak(std::int32_t col);
    void ClearPageBreaks();
    // Rows firstRow..lastRow-1 (lastRow itself is not included); columns firstCol..lastCol.
    void KeepRowsTogether(std::int32_t firstRow, std::int32_t lastRow, std::int32_t level, bool replace);
    void KeepColsTogether(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level, bool replace);
    std::int32_t GetKeepRowsTogether(std::int32_t row);
    std::int32_t GetKeepColsTogether(std::int32_t col);
    bool HasKeepRowsTogether();
    bool HasKeepColsTogether();
    void DumpKeepRowsTogetherLevels(std::int32_t col, std::int32_t xf);
    void DumpKeepColsTogetherLevels(std::int32_t row, std::int32_t xf);

    // ---- range operations (XlsFileRanges.cpp) ----
    // insertMode is a TDvrInsertMode; copyMode a TRangeCopyMode. A source workbook copies
    // cell by cell, with its formats, from its sheet sourceSheet.
    void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol, std::int32_t count,
                            std::int32_t insertMode, std::int32_t copyMode, TExcelFile* sourceWorkbook,
                            std::int32_t sourceSheet, bool copyOption);
    void DeleteRange(const TXlsCellRange& range, std::int32_t insertMode);
    void DeleteRangeOnSheets(std::int32_t firstSheet, std::int32_t lastSheet, const TXlsCellRange& range,
                             std::int32_t insertMode, bool clearAll);
    void MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, std::int32_t insertMode,
                   bool moveOption);
    // Copies one cell of a sheet of another workbook object (or of this one) into a cell of a sheet of
    // this one, with its format and strings brought into this workbook and its formula's references
    // moved with it. A source that is no workbook object of this kind copies nothing.
    void CopyCellFromFile(TExcelFile& source, std::int32_t sourceSheet, std::int32_t sourceRow, std::int32_t sourceCol,
                          std::int32_t destSheet, std::int32_t destRow, std::int32_t destCol, std::int32_t copyMode);
    // Another workbook object on the same model, with its own active sheet.
    std::unique_ptr<TExcelFile> CreateSharedView() { return CreateShallowCopy(); }
    // Every defined name's formula through the change (rows or columns inserted, deleted or moved).
    void ArrangeNames(const std::function<void(TParsedTokenList&)>& change);

    // ---- search, replace, sort and AutoFilter of the active sheet (XlsFileSearch.cpp) ----
    // The first match after the start cell (a null start: from the range's first cell) in the range
    // (a null range: the used sheet), by rows or by columns; a null address when there is none.
    TCellAddress Find(const TCellValue& value, const TXlsCellRange& range, const TCellAddress& start, bool byColumns,
                      bool caseInsensitive, bool searchInFormulas, bool wholeCell);
    // Every match replaced, by rows; returns how many were.
    std::int32_t Replace(const TCellValue& oldValue, const TCellValue& newValue, const TXlsCellRange& range,
                         bool caseInsensitive, bool searchInFormulas, bool wholeCell,
                         std::function<void(TReplaceAction&)> onReplace = {});
    // Lines sorted stably by the key columns (rows when sorting columns; none: the first eight);
    // keepOutsideReferences leaves formulas of other sheets pointing where they did.
    void Sort(const TXlsCellRange& range, bool byRows, const std::vector<std::int32_t>& keys,
              const std::vector<TSortOrder>& orders, const TCellValueComparer& comparer, bool keepOutsideReferences);
    void SortRange(const TXlsCellRange& range, bool byRows, bool keepOutsideReferences,
                   const TCellValueComparer& comparer, const std::vector<TSortOrder>& orders,
                   const std::vector<std::int32_t>& keys);
    void SetAutoFilter(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol);
    void RemoveAutoFilter();
    bool HasAutoFilter();
    bool HasAutoFilterAt(std::int32_t row, std::int32_t col);
    // The null range without a filter.
    TXlsCellRange GetAutoFilterRange();

    // ---- protection (XlsFileProtection.cpp); passwords become verifiers ----
    void SetWorkbookPassword(const std::u16string& password, const TWorkbookProtectionOptions& options);
    bool GetHasWorkbookPassword();
    TWorkbookProtectionOptions GetWorkbookProtectionOptions();
    void SetWorkbookProtectionOptions(const TWorkbookProtectionOptions& options);
    void SetSharedWorkbookPassword(const std::u16string& password, bool isProtected);
    bool GetHasSharedWorkbookPassword();
    bool GetSharedWorkbookProtected();
    void SetSharedWorkbookProtected(bool value);
    void SetSheetPassword(const std::u16string& password, const TSheetProtectionOptions& options);
    bool GetHasSheetPassword();
    TSheetProtectionOptions GetSheetProtectionOptions();
    void SetSheetProtectionOptions(const TSheetProtectionOptions& options);
    // Protected ranges of the active sheet, 1-based.
    std::int32_t GetProtectedRangeCount();
    TProtectedRange GetProtectedRange(std::int32_t index);
    void AddProtectedRange(const TProtectedRange& range);
    void DeleteProtectedRange(std::int32_t index);
    void ClearProtectedRanges();
    // An empty password removes the reservation with its read-only recommendation.
    void SetWriteReservationPassword(const std::u16string& password, bool readOnlyRecommended,
                                     const std::u16string& userName);
    bool GetHasWriteReservation();
    bool GetReadOnlyRecommended();
    void SetReadOnlyRecommended(bool value);
    std::u16string GetWriteAccessUserName();
    // Only a workbook that has the record keeps the name.
    void SetWriteAccessUserName(const std::u16string& name);

    // ---- clipboard formats and subtotals (XlsFileClipboard.cpp) ----
    // Format 0: tab-separated UTF-16 text without a byte-order mark; 1: an xls workbook holding the range
    // from A1. Nothing without a stream.
    void CopyToClipboardFormat(std::int32_t format, const TXlsCellRange& range, TStream* stream);
    // The first sheet's used area of the workbook in the stream copied to the cell.
    void PasteFromClipboardFormat(std::int32_t row, std::int32_t col, std::int32_t insertMode, TStream& stream,
                                  bool valuesOnly);
    // Tab-separated text copied to the cell; nothing without a text.
    void PasteFromTextClipboardFormat(std::int32_t row, std::int32_t col, const std::u16string* text,
                                      std::int32_t insertMode);
    // "Average", "Count", ... "Total" for a SUBTOTAL function number.
    static std::u16string GetSubtotalFunctionName(std::int32_t function);
    // A total row after each group of equal values in the group column (a null range: the used sheet),
    // with SUBTOTAL formulas in the columns to total; a grand total when its label is given.
    void Subtotal(const TXlsCellRange& range, std::int32_t groupCol, std::int32_t function,
                  const std::vector<std::int32_t>& totalCols, const TSubtotalLabelEvent& label = {},
                  const std::u16string& grandTotalLabel = {}, const TSubtotalFormats& formats = {});

    // ---- external links and kept streams (XlsFileParts.cpp) ----
    // Books other than this one that formulas refer to; n is 1-based.
    std::int32_t GetExternalReferenceCount();
    std::u16string GetExternalBookName(std::int32_t n);
    void SetExternalBookName(std::int32_t n, const std::u16string& fileName);
    // The active sheet's formulas (or those that refer to other books) become their results.
    void ConvertFormulasToValues(bool onlyExternal, bool recalcFirst);
    void DeleteExternalNames(bool recalcFirst);
    bool HasMacros();
    bool GetHasMacroStorage() const;
    // The macro project as a compound file of its own; empty without one.
    std::vector<std::uint8_t> GetMacroStorage();
    void SetMacroStorage(const std::vector<std::uint8_t>& bytes);
    // The project record and the macro streams of the kept storage go.
    void RemoveMacros();
    bool HasSharedWorkbookStreams();
    void RemoveSharedWorkbookStreams();
    // The extern-sheet entries formulas use for sheets (1-based) of this workbook or of another
    // one, added when missing; an empty book name means this workbook.
    std::int32_t GetExternSheetIndexForLocalSheet(std::int32_t sheet);
    std::int32_t GetExternSheetIndexForBook(const std::u16string& bookName, const std::u16string& firstSheet,
                                            const std::u16string& lastSheet);
    // "Sheet1", "Sheet1:Sheet3" or "[Book.xlsx]Data": the entry, the 0-based local sheet (-1 for
    // another book) and whether it is this workbook's.
    std::int32_t GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges, std::int32_t& sheet,
                                             bool& isLocal);
    std::int32_t GetExternSheetIndexForSheet(std::u16string_view text);
    // The kept web extension task panes of an xlsx workbook; clearing drops them.
    bool HasWebExtensions();
    void ClearWebExtensions();

    // ---- custom XML parts and XML maps (XlsFileCustomXml.cpp); positions 1-based ----
    std::int32_t GetCustomXmlCount();
    // Written to xlsx as a custom XML item with its properties part (namespaces as the workbook's).
    void AddCustomXmlPart(const TCustomXmlPart& part);
    TCustomXmlPart GetCustomXmlPart(std::int32_t position);
    void DeleteCustomXmlPart(std::int32_t position);
    // The workbook's XML maps become copies of the map's schemas and maps; none also clears the
    // selection namespaces.
    void SetXmlMap(const IXmlMap* map);
    // A copy of the workbook's XML maps (an empty one when it has none).
    std::shared_ptr<IXmlMap> GetXmlMap();

    // ---- formulas as public tokens and what-if data tables (XlsFileFormulaTokens.cpp); 1-based ----
    // The cell's formula as public tokens; null for a cell without formula.
    std::unique_ptr<TTokenList> GetFormulaTokens(std::int32_t sheet, std::int32_t row, std::int32_t col);
    // The formula text parsed with table references resolved on the sheet.
    std::unique_ptr<TTokenList> ParseFormulaTokens(std::int32_t sheet, const std::u16string& formula);
    // The tokens become the cell's formula; its format stays.
    void SetFormulaTokens(std::int32_t sheet, std::int32_t row, std::int32_t col, const TTokenList& tokens);
    std::u16string FormulaTokensToText(const TTokenList& tokens);
    // The first cells of the active sheet's data tables.
    std::vector<TCellAddress> GetDataTables();
    // The data table covering the cell, with its input cells (null when unused); a null range when the
    // cell is in none.
    TXlsCellRange GetDataTable(std::int32_t sheet, std::int32_t row, std::int32_t col, TCellAddress& rowInput,
                               TCellAddress& colInput);
    // Every cell of the range becomes a cell of a data table over the input cells (a null address: unused).
    void SetDataTable(const TXlsCellRange& range, const TCellAddress& rowInput, const TCellAddress& colInput);

    // ---- comments of the active sheet (XlsFileComments.cpp); rows, columns and positions in a row 1-based ----
    std::int32_t GetCommentRowCount();
    // 0 for a row past the last one holding a comment.
    std::int32_t GetCommentCountInRow(std::int32_t row);
    TRichString GetCommentText(std::int32_t row, std::int32_t index);
    std::int32_t GetCommentCol(std::int32_t row, std::int32_t index);
    TRichString GetComment(std::int32_t row, std::int32_t col);
    std::u16string GetCommentAuthor(std::int32_t row, std::int32_t col);
    // An empty text with deleteIfEmpty removes the cell's comment. With properties the comment is made
    // anew with that box; without, an existing comment keeps its author and box and takes the text, and
    // a new one gets the standard box.
    void SetComment(std::int32_t row, std::int32_t col, const TRichString& text, const std::u16string& author,
                    const TCommentProperties* properties = nullptr, bool deleteIfEmpty = false);
    // The text in the comment font (Tahoma 9 points).
    void SetCommentText(std::int32_t row, std::int32_t col, const std::u16string& text, const std::u16string& author,
                        const TCommentProperties* properties = nullptr);
    void SetCommentInRow(std::int32_t row, std::int32_t index, bool deleteIfEmpty, const TCommentProperties* properties,
                         const TRichString& text);
    // The box of a comment; null when the comment (or its box) is missing.
    std::shared_ptr<TCommentProperties> GetCommentPropertiesInRow(std::int32_t row, std::int32_t index);
    std::shared_ptr<TCommentProperties> GetCommentProperties(std::int32_t row, std::int32_t col);
    void SetCommentPropertiesInRow(std::int32_t row, std::int32_t index, const TCommentProperties& properties);
    // A cell without comment gets one with an empty text.
    void SetCommentProperties(std::int32_t row, std::int32_t col, const TCommentProperties& properties);
    // The box a new comment of the cell gets: up a row and right of the cell's merged range, 130 x 75 pixels.
    std::shared_ptr<TCommentProperties> CreateStandardCommentProperties(std::int32_t row, std::int32_t col);

    // ---- hyperlinks of the active sheet (XlsFileHyperlinks.cpp); numbers 1-based ----
    THyperLink GetHyperLink(std::int32_t index);
    void SetHyperLink(std::int32_t index, const THyperLink& value);
    TXlsCellRange GetHyperLinkCellRange(std::int32_t index);
    // The range grows to the merged ranges of its corners.
    void SetHyperLinkCellRange(std::int32_t index, const TXlsCellRange& cellRange);
    // Appended over the range grown to its merged cells; the 0-based place it was appended at (the list
    // is sorted by range before the next lookup).
    std::int32_t AddHyperLink(const TXlsCellRange& cellRange, const THyperLink& value);
    void DeleteHyperLink(std::int32_t index);
    // Every hyperlink meeting the range (only those inside it when asked), with its 1-based range.
    void LoopHyperLinks(const TXlsCellRange& range, bool onlyInside,
                        const std::function<void(const THyperLink&, const TXlsCellRange&)>& action);
    // The range widened to the merged bounds of its top-left and bottom-right cells.
    TXlsCellRange ExpandToMergedBounds(const TXlsCellRange& range);

    // ---- data validations of the active sheet (XlsFileValidation.cpp); numbers and cells 1-based ----
    void ClearAllDataValidation();
    // The range leaves every validation; validations left without ranges go.
    void ClearDataValidation(const TXlsCellRange& range);
    // Formulas relative to the range's top-left cell.
    void AddDataValidation(const TXlsCellRange& range, const TDataValidationInfo& info);
    // The validation of the cell and the range of it holding the cell; the empty one and a null range when none.
    TDataValidationInfo GetDataValidation(std::int32_t row, std::int32_t col, TXlsCellRange& range);
    TDataValidationInfo GetDataValidationInfo(std::int32_t index);
    std::vector<TXlsCellRange> GetDataValidationRanges(std::int32_t index);
    // The number of the validation the value fails in the cell, -1 when it passes or none applies. The
    // cell's value comes back afterwards, unless keepIfValid and the value passed.
    std::int32_t CheckDataValidation(std::int32_t row, std::int32_t col, const TCellValue& value, bool keepIfValid);
    // Cells whose values fail: of validation n, of a sheet, of the workbook; at most maximum when it is above 0.
    std::vector<TCellAddress> GetInvalidCells(std::int32_t index, std::int32_t maximum);
    std::vector<TCellAddress> GetInvalidCellsOnSheet(std::int32_t sheet, std::int32_t maximum);
    std::vector<TCellAddress> GetInvalidCellsInWorkbook(std::int32_t maximum);

    // ---- custom table styles, tables and data connections (XlsFileTables.cpp) ----
    // Custom table styles by name or 1-based number ("Index").
    std::int32_t GetTableStyleCount();
    std::shared_ptr<TCustomTableStyle> GetTableStyle(const std::u16string& name);
    bool HasTableStyle(const std::u16string& name);
    std::shared_ptr<TCustomTableStyle> GetTableStyleByIndex(std::int32_t index);
    // Added, or in place of the style of its name.
    void SetTableStyle(const ICustomTableStyle& style);
    void RenameTableStyle(const std::u16string& oldName, const std::u16string& newName);
    void DeleteTableStyleByIndex(std::int32_t index);
    void DeleteTableStyle(const std::u16string& name);
    void ClearTableStyles();
    // Tables of the active sheet, of the whole workbook, and by name.
    std::int32_t GetTableCount();
    std::int32_t GetTableCountInWorkbook();
    bool HasTable(const std::u16string& name);
    // The 1-based sheet holding the table; 0 when no table has the name.
    std::int32_t GetTableSheet(const std::u16string& name);
    // The table covering the cell; empty when none.
    std::u16string GetTableNameAt(std::int32_t sheet, std::int32_t row, std::int32_t col);
    // Table n (1-based) of the active sheet; the list's index error for a bad n.
    std::shared_ptr<TTableDefinition> GetTable(std::int32_t index);
    // The cells table n (1-based) of the active sheet covers, header and totals rows included.
    TXlsCellRange GetTableRange(std::int32_t index);
    // Null when no table has the name, or none covers the cell.
    std::shared_ptr<TTableDefinition> GetTableByName(const std::u16string& name);
    std::shared_ptr<TTableDefinition> GetTableAt(std::int32_t sheet, std::int32_t row, std::int32_t col);
    // A new table over the active sheet's cells, its name made unique among tables and defined names;
    // TableNameInvalid for a name that cannot be a table's.
    void AddTable(const TTableDefinition& definition);
    // The table of the definition's name takes its range, style and flags; TableNotFound when none has it.
    void SetTable(const TTableDefinition& definition);
    // Formulas naming the table follow; returns the name the table now has (made unique like a new one's).
    std::u16string RenameTable(const std::u16string& oldName, const std::u16string& newName);
    // TableNotFound for a name no table has.
    void DeleteTable(const std::u16string& name);
    void ClearTables();
    // Pivot tables of the active sheet: those of xls files and those of xlsx files.
    std::int32_t GetPivotTableCount();
    // The connections part of the workbook as a list, and a list written back in its place.
    std::shared_ptr<IDataConnections> GetDataConnections();
    void SetDataConnections(const IDataConnections* connections);

    // A stored picture (an Office Art picture record at position in body) written as a picture file:
    // kinds 0 EMF, 1 WMF, 2 JPEG, 3 PNG, 4 DIB (written as BMP), 5 PICT, 6 TIFF (XlsFilePictureData.cpp).
    static void WritePictureData(std::span<const std::uint8_t> body, std::int32_t position, std::int32_t kind,
                                 TStream& stream);

    // ---- palette and theme (XlsFilePalette.cpp) ----
    std::int32_t GetNearestColorIndexSimple(TUIColor color) { return GetNearestColorIndex(color); }
    bool PaletteContainsColor(const TExcelColor& color);
    // Entries of the workbook's own palette; 0 while it uses the default one.
    std::int32_t GetPaletteEntryCount();
    void SetColorTheme(TThemeColor themeColor, const TDrawingColor& color);
    // 1 minor, 2 major; other kinds change nothing.
    void SetThemeFont(std::int32_t fontKind, const TThemeFont& font);
    // The workbook's theme, a copy of it, or a copy of another one put in its place.
    const TTheme& GetTheme();
    std::shared_ptr<TTheme> GetThemeCopy();
    void SetTheme(const TTheme& theme);
    // The default font: the font of cell format 0 and of the Normal style.
    void SetDefaultFont(const TDvrFont& font);
    // Palette entries that no cell format uses take the colours formats use that the palette lacks.
    void FitPaletteToUsedColors();
    // The theme colour nearest in hue and saturation, and the tint that takes it to the colour's luminance.
    TThemeColor NearestColorTheme(TUIColor color, double& tint);

    void Recalc(bool forced) override;
    // Where a registered user-defined function is, by name.
    bool GetUserDefinedFunctionLocation(const std::u16string& name, std::int32_t& location) override;

    // ---- charts (XlsFileCharts.cpp) ----
    // The chart of a drawing object of the active sheet (1-based, or named by the path), or the active
    // chart sheet's own when no path is given; null for an object without chart. The chart frames of
    // an xlsx drawing, kept as read, are numbered among the drawing's objects in their drawing order,
    // though the other object operations do not count them.
    IExcelChart GetChart(std::int32_t objectIndex, const std::u16string& objectPath);
    // The values of a chart's series or label definition on the sheet (1-based): one entry per column
    // or per row of the cells it refers to (perRow tells which, and is set to what was chosen unless
    // keepOrientation), the cells' number formats when asked, and unresolved for an empty array.
    void EvaluateChartDefinition(const TParsedTokenList& tokens, std::int32_t sheet, bool includeHidden, bool& perRow,
                                 bool keepOrientation, bool wantFormats, std::vector<TCellValue>& values,
                                 bool& unresolved, std::vector<std::u16string>& formats);
    // The number format text of a format index (not an XF).
    std::u16string GetNumberFormatString(std::int32_t formatIndex);

    // ---- evaluation on request (XlsFileRecalc.cpp); sheets, rows and columns 1-based ----
    // The cell's formula result, calculated first when forced or when a
    // recalculation is due; empty for a cell without formula.
    TCellValue RecalcCell(std::int32_t sheet, std::int32_t row, std::int32_t col, bool forced);
    // The cell's value as formulas see it: a formula cell's result, calculated when it is not yet.
    TCellValue GetCalcCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col);
    // Formula text evaluated on the active sheet as if it stood in A1; empty text gives empty.
    TCellValue EvaluateFormulaText(const std::u16string& text, bool forced);
    // Formula text evaluated as if it stood in the cell (validation and conditional-format rules).
    TCellValue EvaluateFormulaAtCell(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                     const std::u16string& text);
    // The rectangles a formula refers to, seen from the base cell: one per area; none
    // when its result is no reference.
    std::vector<TCellAddressRange> EvaluateFormulaRanges(std::int32_t sheet, const std::u16string& text,
                                                         std::int32_t baseRow, std::int32_t baseCol, bool forced);
    // Formula text whose references are relative to A1, written as seen from the cell.
    std::u16string GetRelativeFormulaText(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                          const std::u16string& text);
    // The numbers of the active sheet's cells in the ranges (formula cells by their
    // result): appended to numbers when given, summed; with duplicates, every cell
    // whose non-empty value occurs more than once is added to it.
    void CollectRangeNumbers(const std::vector<TXlsCellRange>& ranges, std::vector<double>* numbers, double& sum,
                             std::set<std::pair<std::int32_t, std::int32_t>>* duplicates);
    // Count, smallest, largest and sum of the numbers in the ranges; all 0 without numbers.
    void GetRangeStatistics(const std::vector<TXlsCellRange>& ranges, std::int64_t& count, double& minimum,
                            double& maximum, double& sum);
    // A registered function called with values; #NAME? for an unknown name.
    TCellValue EvaluateUserDefinedFunction(const std::u16string& name, const std::vector<TCellValue>& arguments);
    // Recalculation modes and flags, unsupported formulas, user-defined functions.
    TRecalcEntry& Recalculation();
    // The workbook of that file name opened together with this one (its linked
    // set); null without a set or a match.
    TXlsFile* GetLinkedFile(std::u16string_view fileName);
    // Every formula of every sheet back to not calculated.
    void ResetFormulaCalcState();

    // From the workbook's theme.
    TDrawingColor GetColorTheme(TThemeColor themeColor) override;
    // 1 minor, 2 major; null for another kind.
    const TThemeFont* GetThemeFont(std::int32_t fontKind);

    // SheetNumberInvalid for a sheet outside 1..sheet count.
    void CheckSheetIndex(std::int32_t sheet);
    // NoOpenFile unless a sheet is active.
    void CheckActiveSheet() const;
    // NoOpenFile unless a workbook is loaded.
    void CheckWorkbookOpen() const;

    // The kept streams of the xls file opened (every one but "Workbook"); empty after any other open.
    const std::vector<std::uint8_t>& GetKeptStorage() const;

private:
    // The engine's own code reaches the model through TXlsFileInside (XlsFileInside.h).
    friend class TXlsFileInside;
    // The workbook object's state and its helpers, defined beside the engine's code (XlsFileInside.h):
    // changing the engine's inside rebuilds none of the code that only calls the workbook object.
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The hyperlink factory of the workbook object's layer.
class THLinkFactoryImpl : public THLinkFactory {
public:
    THyperLink CreateHyperLink(std::span<const std::uint8_t> hlinkRecordBody) override;
    std::uint16_t PasswordVerifier(const std::u16string& password) override;
    // Registers a new instance as the engine's factory.
    static void Register();
};

} // namespace sorvelin::engine

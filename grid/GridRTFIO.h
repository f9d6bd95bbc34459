#pragma once
// Writes the cells of a linked grid as one RTF table: a table row per grid row, each
// cell with its font, colour, alignment, shading, borders, pictures and text (HTML
// and RTF cell text converted), to a file, a stream, a string or a buffer.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "grid/StringGrid.h"

namespace sorvelin::grid {

class TRTFEngine;

enum class TOverwriteMode { omNever, omAlways, omWarn };

class TGridRTFIOOptions {
public:
    bool ExportCellProperties = true; // font, size, colour, alignment, bold, italic, underline of each cell
    bool ExportHiddenColumns = false;
    // Asked by omWarn; "%s" stands for the file name.
    std::u16string ExportOverwriteMessage = u"File already exists\rOk to overwrite ?";
    TOverwriteMode ExportOverwrite = TOverwriteMode::omNever;
    bool ConvertHTML = true;          // cell text holding "</" goes through the HTML converter
    bool ExportShowInWord = false;    // open the written file through the shell
    bool ExportBackGround = false;    // shade cells with their background (with ExportMsWordFeatures)
    bool ExportMsWordFeatures = true; // allow cell shading
    bool ExportImages = false;        // each cell's picture
    bool ExportRTFCell = true;        // cell text holding "{\rtf" merged as RTF, else as its plain text
    bool ExportSelectedCells = false; // only the selected columns, and content only of selected cells
    bool ExportBorders = true;        // single 10-twip borders on every cell
    std::u16string Title;             // centred paragraph before the table
    std::u16string Footer;            // centred paragraph after the table

    void Assign(const TGridRTFIOOptions& source) { *this = source; }
};

class TGridRTFIO {
public:
    // (component, row number from 0, rows in all - 1)
    using TGridIOProgressEvent = std::function<void(TGridRTFIO&, int32_t, int32_t)>;
    // (component, row number from 0, page break wanted)
    using TGridIOPageBreak = std::function<void(TGridRTFIO&, int32_t, bool&)>;
    using TRTFRenderGridEvent = std::function<void(TGridRTFIO&, TRTFEngine&)>;

    TGridRTFIO() = default;
    virtual ~TGridRTFIO() = default;
    TGridRTFIO(const TGridRTFIO&) = delete;
    TGridRTFIO& operator=(const TGridRTFIO&) = delete;

    TStringGrid* StringGrid() const { return FStringGrid; }
    void SetStringGrid(TStringGrid* grid) { FStringGrid = grid; }
    TGridRTFIOOptions& Options() { return FOptions; }
    const TGridRTFIOOptions& Options() const { return FOptions; }
    void SetOptions(const TGridRTFIOOptions& options) { FOptions.Assign(options); }
    // The first grid row and column written (1 after construction: the header row and
    // first column are left out). A negative value becomes 1.
    int32_t GridStartRow() const { return FGridStartRow; }
    void SetGridStartRow(int32_t value) { FGridStartRow = value < 0 ? 1 : value; }
    int32_t GridStartCol() const { return FGridStartCol; }
    void SetGridStartCol(int32_t value) { FGridStartCol = value < 0 ? 1 : value; }

    std::u16string Version() const; // "1.4.0.0"
    virtual uint32_t GetVersionNr() const { return 0x01040000; }

    TGridIOProgressEvent OnProgress;
    TGridIOPageBreak OnPageBreak;
    TRTFRenderGridEvent OnRenderTitle;
    TRTFRenderGridEvent OnRenderFooter;

    // Writes the file; returns false when an existing file was kept (omNever, or No to
    // the omWarn question), true when the file was written.
    bool ExportRTF(const std::u16string& fileName);
    // The question ExportRTF (fileName) asks before it overwrites the file; empty when it would not ask.
    std::u16string OverwriteQuestion(const std::u16string& fileName) const;
    std::u16string ExportToString();
    // The document's bytes (one a character); raises "Invalid Stream" for a null stream.
    void ExportToStream(std::ostream* st);
    // Buffers this export's body and tables, replacing what was buffered.
    void ExportToBuffer();
    // Appends this export's body to the buffer. Its fonts and colours are numbered on
    // from the buffered tables, so every buffered body keeps its formatting.
    void AppendToBuffer();
    // Writes the buffered bodies as one document (Windows-1252, final CR LF).
    void ExportBufferToRTF(const std::u16string& fileName);
    const std::u16string& Buffer() const { return FBuffer; }
    const std::u16string& FontBuffer() const { return FFontBuffer; }
    const std::u16string& ColorBuffer() const { return FColorBuffer; }

protected:
    virtual void DoRenderTitle(TRTFEngine& engine);
    virtual void DoRenderFooter(TRTFEngine& engine);

private:
    enum class TExportMode { emFile, emStream, emString, emBuffer };
    bool DoExport(const std::u16string& fileName, std::ostream* stream, TExportMode mode, std::u16string& result,
                  bool seedFromBuffer = false);
    void ExportCell(TRTFEngine& engine, int32_t c, int32_t r, int32_t first);

    TStringGrid* FStringGrid = nullptr;
    TGridRTFIOOptions FOptions;
    int32_t FGridStartRow = 1;
    int32_t FGridStartCol = 1;
    std::u16string FBuffer;
    std::u16string FFontBuffer;
    std::u16string FColorBuffer;
    // The factor the cells' font sizes are written at, below 1 where the table's words need a
    // smaller font to keep every column on the page.
    double FFontScale = 1;
};

} // namespace sorvelin::grid

#pragma once
// The client data of a shape's ClientData atom: its OBJ record and what an
// object carries after it in the sheet stream (the chart substream of a chart,
// the IMDATA record of a picture), kept as read and written back with it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/drawing/BaseClientData.h"

namespace sorvelin::engine {

class IDeletedRanges;

class ISheetChart;
struct TArrangeSheetInfo;
class TParsedTokenList;
struct TXlsCellRange;
class TBaseRecordLoader;
class TObjRecord;
class TSheet;
struct TComboBoxProperties;
struct TSpinProperties;
class TWorkbookGlobals;
class TXlsxObjectExtension;

// The package parts an embedded object or ActiveX control brought from an xlsx file (its
// embedding or persistence part with the parts it leads to), the xlsx package's own kept tree.
class TPartsAndRelationships;

class TMsObj : public TBaseClientData {
public:
    static constexpr std::int32_t ChartObject = 5;
    static constexpr std::int32_t PictureObject = 8;
    static constexpr std::int32_t ListBoxObject = 18;
    static constexpr std::int32_t CommentObject = 25;

    TMsObj();
    ~TMsObj() override;

    // Takes the OBJ record over; a chart reads its substream from the loader
    // (FileInvalid when none follows), a picture an IMDATA record that
    // follows. A CONTINUE record after the chart is kept as the trailing record.
    // The loader reads the chart into a chart of the globals where it can.
    void LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TObjRecord> objRecord,
                        TWorkbookGlobals* globals = nullptr);
    // The embedded chart as read into a chart; null without one, or while it is kept as read.
    TSheet* ChartSheet() const { return FChartSheet.get(); }
    ISheetChart* Chart() const;
    // The object of an OBJ record read apart from a sheet stream (nothing follows it).
    static std::unique_ptr<TMsObj> CreateFromRecord(std::unique_ptr<TObjRecord> objRecord);
    // The record after the object that carries drawing data on, if any.
    std::unique_ptr<TxBaseRecord> TakeTrailing() { return std::move(FTrailing); }

    std::int32_t GetId() const override;
    void SetId(std::int32_t id) override;
    std::unique_ptr<TBaseClientData> CopyTo(const TSheetInfo* sheetInfo) const override;
    void Clear() override;
    // FileInvalid without an OBJ record.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    // As SaveToStream; a list box sets its page step from its height in twips (none when 0).
    void SaveWithBoxHeight(IDataStream& stream, const TSaveData& saveData, std::int32_t heightInTwips);
    std::int64_t TotalSize(TExcelFile* workbook) override;
    bool HasExternRefs() const override;
    std::int32_t GetKind() const override { return ObjKind; }

    TObjRecord* ObjRecord() const { return FObjRecord.get(); }
    // The ftCmo type; -1 without OBJ record.
    std::int32_t GetObjectType() const;

    void ArrangeId(std::int32_t& idSource) override;

    // ---- objects the engine creates, from the byte templates; each takes the next id of the counter ----
    struct TObjectFlags {
        bool Locked = true;
        bool DefaultSize = false;
        bool Published = false;
        bool Print = true;
        bool Disabled = false;
        bool AutoFill = true;
        bool AutoLine = true;
    };
    static std::unique_ptr<TMsObj> CreateFromTemplate(std::int32_t& counter, const std::vector<std::uint8_t>& bytes,
                                                      const TObjectFlags* flags, bool autoFlags);
    static std::unique_ptr<TMsObj> CreatePicture(std::int32_t& counter, const TObjectFlags* flags);
    // A picture that shows the cells of its formula (a cell or an area reference).
    static std::unique_ptr<TMsObj> CreateLinkedPicture(std::int32_t& counter, const TObjectFlags* flags,
                                                       std::unique_ptr<TParsedTokenList> formula);
    // An ActiveX control: its class name, linked cell and list-fill range (null: none) and the package
    // parts that hold the control's data (null: none).
    static std::unique_ptr<TMsObj> CreateActiveX(std::int32_t& counter, const TObjectFlags* flags,
                                                 const std::u16string& className,
                                                 std::unique_ptr<TParsedTokenList> linkedCell,
                                                 std::unique_ptr<TParsedTokenList> listFillRange,
                                                 std::shared_ptr<const TPartsAndRelationships> parts);
    // What an embedded or linked OLE object is beside its picture: its program, its link and how the
    // link updates, whether it shows as an icon, is a DDE link or loads with the workbook.
    struct TOleSettings {
        std::u16string ProgId, Link, Update;
        bool Icon = false, Dde = false, AutoLoad = false;
    };
    // An embedded or linked OLE object; its picture formula is the link formula when there is one,
    // else the object's program as a control's class name.
    static std::unique_ptr<TMsObj> CreateOleObject(std::int32_t& counter, const TObjectFlags* flags,
                                                   const TOleSettings& settings,
                                                   std::unique_ptr<TParsedTokenList> linkFormula,
                                                   std::shared_ptr<const TPartsAndRelationships> parts);
    // Program, link and update texts of an OLE object made here; empty for others.
    const TOleSettings& GetOleTexts() const { return FOleTexts; }
    static std::unique_ptr<TMsObj> CreateShape(std::int32_t& counter, const TObjectFlags* flags, bool autoFlags);
    static std::unique_ptr<TMsObj> CreateChart(std::int32_t& counter, const TObjectFlags* flags, bool autoFlags);
    static std::unique_ptr<TMsObj> CreateGroup(std::int32_t& counter, const TObjectFlags* flags, bool autoFlags);
    static std::unique_ptr<TMsObj> CreateComment(std::int32_t& counter, const TObjectFlags* flags, bool autoFlags);
    static std::unique_ptr<TMsObj> CreateAutoFilter(std::int32_t& counter);
    static std::unique_ptr<TMsObj> CreateCheckBox(std::int32_t& counter, const TObjectFlags* flags);
    static std::unique_ptr<TMsObj> CreateOptionButton(std::int32_t& counter, const TObjectFlags* flags);
    static std::unique_ptr<TMsObj> CreateGroupBox(std::int32_t& counter, const TObjectFlags* flags);
    static std::unique_ptr<TMsObj> CreateButton(std::int32_t& counter, const TObjectFlags* flags);
    static std::unique_ptr<TMsObj> CreateComboBox(std::int32_t& counter, const TObjectFlags* flags);
    static std::unique_ptr<TMsObj> CreateListBox(std::int32_t& counter, const TObjectFlags* flags);
    static std::unique_ptr<TMsObj> CreateLabel(std::int32_t& counter, const TObjectFlags* flags);
    static std::unique_ptr<TMsObj> CreateSpinner(std::int32_t& counter, const TObjectFlags* flags);
    static std::unique_ptr<TMsObj> CreateScrollBar(std::int32_t& counter, const TObjectFlags* flags);

    // ---- questions; false or 0 without the subrecord concerned ----
    std::int32_t GetFlags() const;
    bool GetLocked() const { return GetFlags() & 0x0001; }
    bool GetDefaultSize() const { return GetFlags() & 0x0004; }
    bool GetPublished() const { return GetFlags() & 0x0008; }
    // An object that is only DrawingML graphic data does not print from xls.
    bool GetPrint() const { return (GetFlags() & 0x0010) && !HasRawGraphicData(); }
    bool GetDisabled() const { return GetFlags() & 0x0080; }
    bool GetAutoFill() const { return GetFlags() & 0x2000; }
    bool GetAutoLine() const { return GetFlags() & 0x4000; }
    // Nothing without the ftCmo subrecord.
    void SetFlags(std::int32_t flags);
    bool HasPictureFormula() const;
    // The picture formula of a control (ftPioGrbit bit 4).
    bool IsControlFlag() const;
    // A control whose parts were kept.
    bool IsActiveX() const;
    // No DDE or control bit, and the picture formula is one cell or area reference.
    bool IsLinkedPicture() const;
    // An embedded object: a picture formula that is no linked picture and no control, with kept
    // parts or the DDE bit.
    bool IsOleObject() const;
    // An OLE object an xls file embeds (its data in an MBD storage): it cannot be copied.
    bool IsOleObjectEmbeddedInXls() const;
    bool GetIsIcon() const;
    bool GetIsDde() const;
    bool GetIsAutoLoad() const;
    // ftPioGrbit bit 0 with a picture formula; true without one.
    bool GetAutoPict() const;
    // The object exists only as DrawingML graphic data (slicer, timeline, web extension).
    bool HasRawGraphicData() const;
    bool IsWebExtension() const;
    bool IsControl() const { return IsActiveX() || IsFormControl(); }
    bool IsActiveXOrControlOrOle() const { return IsActiveX() || IsFormControl() || IsOleObject(); }
    bool HasLegacyForm() const { return IsActiveX() || IsFormControl() || IsLinkedPicture() || IsOleObject(); }
    // Null without kept parts.
    const TPartsAndRelationships* GetParts() const { return FParts.get(); }
    void SetParts(std::shared_ptr<const TPartsAndRelationships> parts) { FParts = std::move(parts); }
    const TXlsxObjectExtension* GetExtension() const { return FExtension.get(); }
    // A chart's frame read from an xlsx drawing: the chart is the xlsx part's, the OBJ record holds none.
    bool IsXlsxChartFrame() const;
    void SetExtension(std::unique_ptr<TXlsxObjectExtension> extension);
    bool IsFormControl() const;
    bool IsAutoFilter() const;
    // ftCblsData state 0, 1, else 2; 2 without it. Set returns whether it changed.
    std::int32_t GetCheckState() const;
    bool SetCheckState(std::int32_t state);
    // An option button's place in its group (ftRboData): the object id of the next button, the chain
    // being circular, and the flag of the group's first button. 0 and false without the subrecord.
    std::int32_t GetNextRadioId() const;
    void SetNextRadioId(std::int32_t id);
    bool GetFirstRadio() const;
    void SetFirstRadio(bool value);
    // False when a no-3-D flag of the control's data is set.
    bool Get3D() const;
    void Set3D(bool value);
    bool HasScrollData() const;
    // The scroll value, after normalising minimum, maximum and value when asked (and a list box's page).
    std::int32_t GetScrollValue(bool normalise, std::int32_t height);
    void SetScrollValue(std::int32_t value);
    // The scroll data of a spinner, scroll bar or list box; false without it.
    struct TScrollSettings {
        std::int32_t Value = 0, Min = 0, Max = 100, Inc = 1, Page = 10, Dx = 16;
        bool Horizontal = false;
    };
    bool GetScrollSettings(TScrollSettings& settings) const;
    // Values are stored as the 16-bit fields hold them; nothing without scroll data.
    void SetScrollSettings(const TScrollSettings& settings);
    // Bits 4-5 of the list data flags.
    std::int32_t GetSelectionType() const;
    // Minimum, maximum, increment, page, horizontal flag and arrow width of the scroll data, and its
    // value; the empty record without scroll data.
    TSpinProperties GetSpinProperties() const;
    // An empty record changes nothing; minimum and maximum are written for spinners and scroll bars only.
    void SetSpinProperties(const TSpinProperties& properties);
    // Selection type, drop lines (drop-downs), selected item and selection flags of the list data;
    // null without list data.
    std::unique_ptr<TComboBoxProperties> GetComboBoxProperties() const;
    // Null changes nothing.
    void SetComboBoxProperties(const TComboBoxProperties* properties);

    // ---- the formulas of a control: linked cell, input range, macro; null when there is none ----
    // Check boxes and option buttons keep the linked cell in ftCblsFmla, spinners, scroll bars, list
    // boxes and drop-downs in ftSbsFmla, ActiveX controls in their picture formula; 0 for other objects.
    std::int32_t LinkedCellFt() const;
    const TParsedTokenList* GetLinkedCellTokens() const;
    // Null or empty tokens clear the link; nothing for an object that holds no linked cell.
    void SetLinkedCellTokens(std::unique_ptr<TParsedTokenList> tokens);
    // List boxes and drop-downs (the list data's formula) and ActiveX controls (the list-fill range).
    bool HasInputRange() const;
    const TParsedTokenList* GetInputRangeTokens() const;
    void SetInputRangeTokens(std::unique_ptr<TParsedTokenList> tokens);
    const TParsedTokenList* GetMacroTokens() const;
    void SetMacroTokens(std::unique_ptr<TParsedTokenList> tokens);
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TArrangeSheetInfo& sheetInfo) override;
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                          const TArrangeSheetInfo& sheetInfo) override;
    // Linked cells, input ranges, picture and text formulas that name defined names.
    void UpdateDeletedNames(IDeletedRanges& deleted);

private:
    std::unique_ptr<TObjRecord> FObjRecord;
    // The embedded chart's substream, BOF to EOF, as read when the loader does not read charts.
    std::vector<TRecordPtr> FChart;
    std::unique_ptr<TSheet> FChartSheet;
    TRecordPtr FImData;
    std::unique_ptr<TxBaseRecord> FTrailing;
    std::shared_ptr<const TPartsAndRelationships> FParts;
    std::unique_ptr<TXlsxObjectExtension> FExtension;
    TOleSettings FOleTexts;
};

} // namespace sorvelin::engine

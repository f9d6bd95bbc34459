#pragma once
// The property table of an Office Art shape (escher record 0xF00B): read once
// into a table of typed values by property id, edited through typed getters
// and setters, and written back from the table in ascending id order. Blip
// properties refer to entries of the workbook's blip store.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/drawing/EscherRecord.h"
#include "engine/foundation/BlipTransform.h"
#include "engine/foundation/CropArea.h"
#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/FillStyle.h"
#include "engine/foundation/HyperLink.h"
#include "engine/foundation/LineStyle.h"
#include "engine/foundation/ShapeOption.h"

namespace sorvelin::engine {

struct TBlockArrowSize;

class IValueWorkbook;
class TEscherBSERecord;
using TEscherBSERef = TSharedRecordRef<TEscherBSERecord>;
class TImageProperties;
struct TBodyPr;
class TShapeFill;
class TThemeFormatScheme;
class TWorkbookGlobals;
class TShapeLine;
using IShapeFill = std::shared_ptr<TShapeFill>;
using IShapeLine = std::shared_ptr<TShapeLine>;
class TShapeOptionList;

constexpr std::int32_t EscherOPTRecordType = 0xF00B;

// One stored property value. A picture value holds its entry of the blip store.
class TEscherSubRecordValue {
public:
    enum class TKind : std::int32_t { Empty = 0, Number = 1, BSE = 2, ComplexData = 3, EmptyBlip = 4 };

    TEscherSubRecordValue();
    ~TEscherSubRecordValue();
    TEscherSubRecordValue(const TEscherSubRecordValue& other);
    TEscherSubRecordValue(TEscherSubRecordValue&& other) noexcept;
    TEscherSubRecordValue& operator=(const TEscherSubRecordValue& other);
    TEscherSubRecordValue& operator=(TEscherSubRecordValue&& other) noexcept;

    static TEscherSubRecordValue Number(std::uint32_t value);
    static TEscherSubRecordValue BSE(TEscherBSERef record);
    static TEscherSubRecordValue ComplexData(bool flag, std::vector<std::uint8_t> bytes);
    static TEscherSubRecordValue EmptyBlip();

    TKind Kind() const { return FKind; }
    bool IsNumber() const { return FKind == TKind::Number; }
    bool IsBSE() const { return FKind == TKind::BSE; }
    bool IsComplexData() const { return FKind == TKind::ComplexData; }
    bool IsEmptyBlip() const { return FKind == TKind::EmptyBlip; }
    // IncompatibleTypes for a value of another kind.
    std::uint32_t GetNumber() const;
    TEscherBSERecord* GetBSE() const;
    const std::vector<std::uint8_t>& GetBytes() const;
    bool GetFlag() const { return FFlag; }
    // The picture value lets go of its entry: Drop gives its holder back, Abandon leaves the
    // count as it is (the store is going, or the holder was never counted).
    void DropBSE() noexcept;
    void AbandonBSE() noexcept;

private:
    void Check(TKind kind) const;
    TKind FKind = TKind::Empty;
    std::uint32_t FNumber = 0;
    bool FFlag = false;
    std::shared_ptr<const std::vector<std::uint8_t>> FBytes;
    TEscherBSERef FBse;
};

class TEscherOPTRecord : public TEscherDataRecord {
public:
    TEscherOPTRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                     TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherOPTRecord() override;

    // ---- the objects the engine creates ----
    static std::unique_ptr<TEscherOPTRecord>
    CreateForComment(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord> CreateForShape(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                            TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord> CreateForGroup(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                            TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord> CreateDrawingGroupDefaults(TEscherDwgGroupCache* groupCache,
                                                                        TEscherDwgCache* dwgCache,
                                                                        TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord>
    CreateForAutoFilter(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord>
    CreateForCheckBox(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord> CreateForButton(TEscherDwgGroupCache* groupCache,
                                                             TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord>
    CreateForGroupBox(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord>
    CreateForComboBox(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord>
    CreateForListBox(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord> CreateForLabel(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                            TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord>
    CreateForScrollBar(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    static std::unique_ptr<TEscherOPTRecord> CreateForChart(TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                                                            TEscherContainerRecord* parent);
    // The picture shapes: the image enters the blip store (an equal entry is shared), then the
    // image properties (may be null) are applied. Image types: 0 EMF, 1 WMF, 2 JPEG, 3 PNG, 4 BMP.
    static std::unique_ptr<TEscherOPTRecord>
    CreateForPicture(const std::vector<std::uint8_t>& data, std::int32_t imageType, const TImageProperties* properties,
                     TEscherContainerRecord* parent, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                     const std::u16string& name);
    static std::unique_ptr<TEscherOPTRecord>
    CreateForActiveX(const std::vector<std::uint8_t>& data, std::int32_t imageType, const TImageProperties* properties,
                     TEscherContainerRecord* parent, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                     const std::u16string& name);
    static std::unique_ptr<TEscherOPTRecord>
    CreateForOleObject(const std::vector<std::uint8_t>& data, std::int32_t imageType,
                       const TImageProperties* properties, TEscherContainerRecord* parent,
                       TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, const std::u16string& name);
    // A record made of 6-byte entries (id word, 32-bit value), complete at once.
    static std::unique_ptr<TEscherOPTRecord>
    CreateFromEntries(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries,
                      TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
    // Marks the record as a picture's and takes the file name, shape name and picture settings.
    void ApplyImageProperties(const TImageProperties* properties, const std::u16string& name);

    // ---- escher record ----
    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // Parses the body read: EscherLoadError for an entry past the record,
    // the file-invalid error for complex data past the body.
    void AfterLoad() override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;
    // Keeps the bytes as the body and parses them.
    void LoadFromBytes(std::vector<std::uint8_t> bytes);
    // The body as saved; numbers replaces the stored numbers of the options it names.
    std::vector<std::uint8_t> Serialize(const std::map<std::int32_t, std::uint32_t>* numbers = nullptr) const;

    // ---- block arrows ----
    // A block arrow made from DrawingML keeps its two adjust values as DrawingML means them (shaft
    // width, head length); the xls writer turns them into Office Art values for the arrow's size.
    bool GetArrowAdjustsFromDrawingML() const { return FArrowAdjustsFromDrawingML; }
    void SetArrowAdjustsFromDrawingML(bool value) { FArrowAdjustsFromDrawingML = value; }
    // The Office Art head and shaft values written for a DrawingML arrow of the given size.
    std::map<std::int32_t, std::uint32_t> ArrowAdjustmentsForSave(std::int32_t shapeType,
                                                                  const TBlockArrowSize& size) const;

    // ---- typed access ----
    bool Has(std::int32_t id) const { return FValues.count(id) != 0; }
    const TEscherSubRecordValue* Find(std::int32_t id) const;
    std::vector<std::int32_t> Ids() const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FValues.size()); }
    std::int32_t GetInt(std::int32_t id, std::int32_t defaultValue) const;
    std::uint32_t GetUInt(std::int32_t id, std::uint32_t defaultValue) const;
    double GetFixed(std::int32_t id, double defaultValue) const;
    bool GetBool(std::int32_t groupId, std::uint32_t mask, std::optional<bool> defaultValue) const;
    bool HasAllBits(std::int32_t id, std::uint32_t mask) const;
    std::u16string GetString(std::int32_t id) const;
    // The bytes of a complex value, null otherwise.
    const std::vector<std::uint8_t>* GetComplex(std::int32_t id) const;
    // IncompatibleTypes when the value is no blip.
    TEscherBSERecord* GetBlip(std::int32_t id) const;
    std::int64_t EntrySize(std::int32_t id) const;

    void SetInt(std::int32_t id, std::int32_t value, std::optional<std::int32_t> defaultValue = std::nullopt);
    void SetUInt(std::int32_t id, std::uint32_t value, std::optional<std::uint32_t> defaultValue = std::nullopt);
    void SetIntAlways(std::int32_t id, std::uint32_t value) { SetUInt(id, value); }
    static std::uint32_t ToFixed(double x);
    void SetFixed(std::int32_t id, std::optional<double> defaultValue, double x);
    void SetBits(std::int32_t id, std::uint32_t bits, bool orWithCurrent, bool andWithCurrent);
    // Sets flag n of a boolean group, with its use bit, when its effective value differs.
    void SetBoolBit(bool value, std::int32_t groupId, std::int32_t bit);
    // Null bytes remove the property.
    void SetComplex(std::int32_t id, const std::vector<std::uint8_t>* bytes);
    void SetString(std::int32_t id, const std::u16string& text);
    void Remove(std::int32_t id);
    void RemoveRange(std::int32_t first, std::int32_t last);

    // ---- pictures ----
    // Stores the image in the blip store (an identical entry is reused); the reference returned
    // holds the entry. Internal error without a blip store.
    TEscherBSERef AddBlip(const std::vector<std::uint8_t>& data, std::int32_t imageType);
    // The property refers to the stored image (type detected from the bytes).
    void SetBlipData(std::int32_t id, const std::vector<std::uint8_t>& data);
    bool HasBlips() const { return !FBlipIds.empty(); }
    // The only blip's 1-based store position, -1 without; EscherProcessError with more than one.
    std::int32_t GetBlipIndex() const;
    bool GetPictureDefaults() const { return FPictureDefaults; }

    // ---- names, visibility, locks ----
    std::u16string GetName() const { return GetString(0x0380); }
    void SetName(const std::u16string& name);
    std::u16string GetShapeDescription() const;
    bool IsVisible() const { return !HasAllBits(0x03BF, 0x20002); }
    void SetVisible(bool visible);
    bool GetLockAspectRatio() const { return GetBool(0x007F, 0x80, FPictureDefaults); }
    void SetLockAspectRatio(bool value);
    bool GetPreferRelativeResize() const { return GetBool(0x033F, 0x10, FPictureDefaults); }
    void SetPreferRelativeResize(bool value);
    double GetRotation() const { return GetFixed(0x0004, 0); }
    std::int32_t GetBlackWhiteMode() const { return GetInt(0x0304, 0); }
    bool IsFilled(std::optional<bool> defaultValue) const { return GetBool(0x01BF, 0x10, defaultValue); }
    bool IsLineSet() const { return HasAllBits(0x01FF, 0x80008); }
    std::int64_t GetTransparentColor() const;
    void SetTransparentColor(std::int64_t value) { SetUInt(0x0107, static_cast<std::uint32_t>(value), 0xFFFFFFFF); }
    std::int32_t GetBrightness() const { return GetInt(0x0109, 0); }
    void SetBrightness(std::int32_t value) { SetInt(0x0109, value, 0); }
    std::int32_t GetContrast() const { return GetInt(0x0108, 0x10000); }
    void SetContrast(std::int32_t value) { SetInt(0x0108, value, 0x10000); }
    std::int32_t GetGamma() const { return GetInt(0x010A, 0); }
    void SetGamma(std::int32_t value) { SetInt(0x010A, value, 0); }
    TCropArea GetCrop() const;
    // A null area removes the four crop properties.
    void SetCrop(const TCropArea& crop);
    bool GetGrayscale() const { return HasAllBits(0x013F, 0x40004); }
    void SetGrayscale(bool value);
    bool GetBiLevel() const { return HasAllBits(0x013F, 0x20002); }
    void SetBiLevel(bool value);
    std::u16string GetPictureName() const { return GetString(0x0105); }
    void SetPictureName(const std::u16string& name) { SetString(0x0105, name); }

    // ---- fills, lines and colours ----
    // The workbook resolves palette, theme and system colours; it may be null (theme colours then
    // give black and palette indexes the default palette).
    IShapeFill GetShapeFill(IValueWorkbook* workbook, bool defaultFilled) const;
    // A fill or line given by a theme style reference takes the style from the scheme (the built-in
    // styles without one).
    void SetFill(IValueWorkbook* workbook, const IShapeFill& fill, bool filled, std::int32_t fallbackSystemColor,
                 const TThemeFormatScheme* scheme = nullptr);
    IShapeLine GetShapeLine(IValueWorkbook* workbook, bool forced, std::int32_t shadowIndex, bool shadowMode,
                            bool defaultLine) const;
    IShapeLine GetLine(IValueWorkbook* workbook) const { return GetShapeLine(workbook, false, 0, false, true); }
    void SetLine(IValueWorkbook* workbook, const IShapeLine& line, std::int32_t fallbackSystemColor,
                 const TThemeFormatScheme* scheme = nullptr);
    // The colour property decoded; opacity comes in as the alpha the colour gets when below 1.
    TDrawingColor GetColor(std::int32_t id, std::uint32_t defaultValue, bool whiteForUnknown, IValueWorkbook* workbook,
                           double opacity) const;
    TDrawingColor StoredToColor(std::uint32_t value, bool whiteForUnknown, IValueWorkbook* workbook, double opacity,
                                std::int32_t depth = 0) const;
    void SetColor(IValueWorkbook* workbook, std::int32_t id, const TDrawingColor& color,
                  std::int32_t fallbackSystemColor);
    static std::uint32_t ColorToStored(IValueWorkbook* workbook, const TDrawingColor& color,
                                       std::int32_t fallbackSystemColor);
    // After an option was set on its own: one of the fill (0x0180 to 0x01BF) replaces the fill the shape was
    // given, one of the line (0x01C0 to 0x01FF) its line, so that both are read from the options again.
    void ForgetGivenFillOrLine(std::int32_t id);
    const IShapeFill& GetFillRef() const { return FFillRef; }
    const IShapeLine& GetLineRef() const { return FLineRef; }
    const std::vector<std::uint8_t>& GetStopOpacities() const { return FStopOpacities; }
    // The DrawingML effects, scene and 3-D settings the object was given (elements of a:spPr as
    // text), which the options cannot hold; written to xlsx files only.
    const std::u16string& GetEffectXml() const { return FEffectXml; }
    void SetEffectXml(const std::u16string& xml) { FEffectXml = xml; }
    // The object's title (DrawingML's alternative-text title), which the options cannot hold.
    const std::u16string& GetTitle() const { return FTitle; }
    void SetTitle(const std::u16string& title) { FTitle = title; }
    // The text insets, anchoring, wrapping and fitting of a DrawingML text body, as options.
    void SetBodyProperties(const TBodyPr& body);
    // Colour changes of a picture; a colour made transparent is kept as pictureTransparent too.
    std::unique_ptr<TBlipTransformList> GetBlipTransforms() const;
    void SetBlipTransforms(const TBlipTransformList* transforms);

    // ---- hyperlinks ----
    // An empty link removes the property; otherwise the HLINK body without its cell range.
    void SetHyperlinkOption(std::int32_t id, const THyperLink& link);
    void SetHyperlink(const THyperLink& link) { SetHyperlinkOption(0x0382, link); }
    // The link's screen tip goes to the tertiary option table beside this record.
    THyperLink GetHyperlink() const;
    // Stores the screen tip of the click link (an empty text removes it).
    void SetHyperlinkTip(const std::u16string& text);

    // ---- the model's options ----
    // Blips as their 1-based store position flagged as picture references.
    std::unique_ptr<TShapeOptionList> FillShapeOptions() const;

    // Gives up the store entries of the record's pictures, as the record's removal from a drawing does.
    void ReleaseBlips();

private:
    void Parse(const std::vector<std::uint8_t>& body);
    // Parse, then drop the bytes; fromFile when the properties were read from a file.
    void ParseBody(bool fromFile);
    void SetHeaderCounts();
    void TranslateColorsForCopy(const TWorkbookGlobals& source, const TWorkbookGlobals& dest);
    // The drawing's name index follows the name property.
    void ReindexName();
    std::u16string FIndexedName;

    std::map<std::int32_t, TEscherSubRecordValue> FValues;
    std::vector<std::int32_t> FBlipIds;
    TUIColor DecodeSystemColor(std::uint32_t value, std::int32_t depth, IValueWorkbook* workbook) const;
    TDrawingColor DecodeColor(std::uint32_t value, std::int32_t depth, bool whiteForUnknown,
                              IValueWorkbook* workbook) const;
    TFillStyleRef GetGradientFill(IValueWorkbook* workbook, std::int32_t fillType) const;
    void SetGradientFill(IValueWorkbook* workbook, const TGradientFill& gradient);

    bool FPictureDefaults = false;
    bool FArrowAdjustsFromDrawingML = false;
    THyperLink FHyperlink;
    // The fill and line of a shape that came as objects, returned unchanged while kept.
    IShapeFill FFillRef;
    IShapeLine FLineRef;
    std::vector<std::uint8_t> FStopOpacities;
    std::u16string FEffectXml;
    std::u16string FTitle;
    std::unique_ptr<TBlipTransformList> FBlipTransforms;
};

// The size of a complex property's data from its entry value and the data: an
// array property states its own size in its header. The file-invalid error when the header lies past
// the data.
std::int64_t ComplexDataSize(std::int32_t id, std::uint32_t value, const std::vector<std::uint8_t>& body,
                             std::size_t position);
bool IsArrayShapeOption(std::int32_t id);

} // namespace sorvelin::engine

// Pictures entering the blip store, the pictures of Excel 5/95 sheets, and the
// conversion of a shape's fill, line and colour properties to objects and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/MsObj95.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
using sorvelin::testing::OfficeArtReadBack;

namespace {

const sorvelin::testing::TFixtureFolder ShapePicturesFixture("engine/drawing");

// A tiny PNG: the signature and an IHDR chunk are all the type detection needs.
std::vector<std::uint8_t> PngBytes(std::uint8_t marker) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    png.resize(40, marker);
    return png;
}

// An option record of a drawing group with a blip store.
struct TPictureShapes {
    TDrawingGroup Group{MsoDrawingGroupRecordId, 0};
    TEscherDwgCache Cache;
    TPictureShapes() { Group.EnsureRecords(); }
    std::unique_ptr<TEscherOPTRecord> Empty() {
        return TEscherOPTRecord::CreateFromEntries({}, Group.GroupCache(), nullptr, nullptr);
    }
};

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

} // namespace

// An Excel 5/95 sheet's two pictures (a bitmap over CONTINUE records and a
// metafile) become picture shapes: saved as BIFF8, the blip store holds the
// bitmap as a PNG with its four coloured quarters and the metafile deflated,
// each shape sits at its cell anchor, and LibreOffice finds both pictures.
TEST(ShapePictures, Biff5PicturesBecomePictureShapes) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ShapePicturesFixture("biff5_picture.xls").string()));
        EXPECT_EQ(file.GetImageCount(), 2);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const std::string pictures = OfficeArtReadBack("pictures", {saved});
    EXPECT_NE(pictures.find("png 64 32 (255, 0, 0) (0, 255, 0) (0, 0, 255) (255, 255, 0) refs 1"), std::string::npos)
        << pictures;
    // The metafile as stored after its 8-byte picture size: 24 bytes, inflated back whole.
    EXPECT_NE(pictures.find("metafile 3 24 24"), std::string::npos) << pictures;
    // Move and size with the cells (flags 0), B3:E10 and G2:H4.
    EXPECT_NE(pictures.find("anchor (0, 1, 0, 2, 0, 4, 0, 9, 0)"), std::string::npos) << pictures;
    EXPECT_NE(pictures.find("anchor (0, 6, 0, 1, 0, 7, 0, 3, 0)"), std::string::npos) << pictures;
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(reopened.GetImageCount(), 2);
    std::int32_t xf = 0;
    EXPECT_EQ(reopened.GetCellValue(30, 10, xf).AsNumber(), 45);
    SORVELIN_NEED_ORACLE("soffice-calc");
    EXPECT_EQ(OfficeArtReadBack("media", {folder.Path, saved}), "2\n");
}

// A BIFF8 workbook written with an Excel 5 picture object outside any drawing (its OBJ record and
// then IMDATA with a bitmap) opens with that picture; both saves hold it, and LibreOffice decodes
// every one of them to the pixels it decodes from the original.
TEST(ShapePictures, OldStylePictureOfABiff8WorkbookIsKept) {
    const std::filesystem::path source = std::filesystem::path(SORVELIN_CORPUS) / "files" / "poi__OddStyleRecord.xls";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    const std::filesystem::path xls = folder.Path / "saved.xls", xlsx = folder.Path / "saved.xlsx";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        ASSERT_EQ(file.GetImageCount(), 1);
        // The object's own anchor: from B1 to C5.
        const TClientAnchor anchor = file.GetImageProperties(1)->GetAnchor();
        EXPECT_EQ(anchor.Col1, 2);
        EXPECT_EQ(anchor.Row1, 1);
        EXPECT_EQ(anchor.Col2, 3);
        EXPECT_EQ(anchor.Row2, 5);
        file.SaveFileDefault(ToUtf16(xls.string()));
        file.SaveFileDefault(ToUtf16(xlsx.string()));
    }
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(reopened.GetImageCount(), 1);
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-PIL");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("ShapePicturesAndFillsTest/OldStylePicture.py", folder.Path, source,
                                                xls, xlsx),
              "original 72x78\nxls 1 1\nxlsx 1 1\n");
}

TEST(ShapePictures, Biff5ObjectAnchorsAndPictureKinds) {
    std::unique_ptr<TContinueRecord> none;
    std::vector<std::uint8_t> obj(60, 0);
    const auto put = [&](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put(obj, 4, 8);
    const std::uint16_t fields[] = {3, 100, 4, 50, 6, 200, 9, 10};
    for (std::size_t i = 0; i < 8; ++i)
        put(obj, 10 + 2 * i, fields[i]);
    struct TCase {
        std::uint8_t Grbit;
        std::int32_t Kind;
    };
    for (const TCase& c : {TCase{0x00, 3}, TCase{0x02, 3}, TCase{0x04, 2}, TCase{0x06, 0}}) {
        obj[8] = c.Grbit;
        const TClientAnchor anchor = TMsObj95(none, obj).GetAnchor();
        EXPECT_EQ(anchor.AnchorType, c.Kind) << int(c.Grbit);
        EXPECT_EQ(anchor.Col1, 3);
        EXPECT_EQ(anchor.Row1, 4);
        EXPECT_EQ(anchor.Col2, 6);
        EXPECT_EQ(anchor.Row2, 9);
        EXPECT_EQ(anchor.GetDy2(), 10);
    }
    put(obj, 4, 10);
    EXPECT_EQ(TMsObj95(none, obj).GetObjectType(), -1);
    EXPECT_ENGINE_ERROR(TMsObj95(none, std::vector<std::uint8_t>(20, 0)).GetAnchor(), TEngineError::FileInvalid);

    // A bitmap that does not decode gives no picture; an unknown format none either.
    std::vector<std::uint8_t> bad = {9, 0, 1, 0, 4, 0, 0, 0, 1, 2, 3, 4};
    TImDataRecord broken(none, bad, nullptr);
    EXPECT_EQ(broken.GetImageType(), 3);
    EXPECT_TRUE(broken.GetImageData().empty());
    TImDataRecord unknown(none, {0xE, 0, 1, 0, 0, 0, 0, 0}, nullptr);
    EXPECT_EQ(unknown.GetImageType(), 8);
    EXPECT_TRUE(unknown.GetImageData().empty());
    // The stream: a bitmap file header with the size, then the bytes from 8 and the continuations.
    std::unique_ptr<TContinueRecord> chain = std::make_unique<TContinueRecord>(0x3C, std::vector<std::uint8_t>{7, 8});
    TImDataRecord continued(chain, {9, 0, 1, 0, 4, 0, 0, 0, 5, 6}, nullptr);
    EXPECT_EQ(continued.GetImageStream(true),
              (std::vector<std::uint8_t>{0x42, 0x4D, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8}));
}

// One picture stored twice is one store entry counted twice; releasing both drops it.
TEST(ShapePictures, EqualPicturesShareOneStoreEntry) {
    TPictureShapes shapes;
    auto first = TEscherOPTRecord::CreateForPicture(PngBytes(1), 3, nullptr, nullptr, shapes.Group.GroupCache(),
                                                    &shapes.Cache, u"one");
    auto second = TEscherOPTRecord::CreateForPicture(PngBytes(1), 3, nullptr, nullptr, shapes.Group.GroupCache(),
                                                     &shapes.Cache, u"two");
    auto other = TEscherOPTRecord::CreateForPicture(PngBytes(2), 3, nullptr, nullptr, shapes.Group.GroupCache(),
                                                    &shapes.Cache, u"");
    TEscherBStoreRecord& store = *shapes.Group.GetBStore();
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Instance(), 2);
    EXPECT_EQ(first->GetBlip(0x0104), second->GetBlip(0x0104));
    EXPECT_EQ(first->GetBlip(0x0104)->RefCount(), 2u);
    EXPECT_TRUE(first->GetPictureDefaults());
    EXPECT_EQ(second->GetName(), u"two");
    // The entry: version 2 with the PNG blip type, MD5 of the bytes, then the blip record.
    const TEscherBSERecord& entry = *first->GetBlip(0x0104);
    const std::array<std::uint8_t, 16> digest = Md5Digest(PngBytes(1));
    EXPECT_EQ(entry.GetVerInstance(), 2 | (6 << 4));
    EXPECT_EQ(entry.Data()[0], 6);
    EXPECT_EQ(entry.Data()[1], 4);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), entry.Data().begin() + 2));
    EXPECT_EQ(Le32(entry.Data(), 20), 8u + 16 + 1 + 40);
    EXPECT_EQ(entry.Data()[36] | (entry.Data()[37] << 8), 0x6E0 << 4);
    EXPECT_EQ(entry.Data()[38] | (entry.Data()[39] << 8), 0xF01E);
    EXPECT_EQ(entry.Data()[44 + 16], 0xFF);
    // Copied into another workbook's store, the entry counts the one shape of that workbook.
    {
        TPictureShapes elsewhere;
        TEscherCopyContext context;
        context.DwgGroupCache = elsewhere.Group.GroupCache();
        context.DwgCache = &elsewhere.Cache;
        context.Stamp = NewEscherCopyStamp();
        std::unique_ptr<TEscherRecord> copy = first->CopyTo(context);
        ASSERT_EQ(elsewhere.Group.GetBStore()->Count(), 1);
        EXPECT_EQ(elsewhere.Group.GetBStore()->GetEntry(0)->RefCount(), 1u);
        copy.reset();
        EXPECT_EQ(elsewhere.Group.GetBStore()->Count(), 0);
        EXPECT_EQ(first->GetBlip(0x0104)->RefCount(), 2u);
    }
    first.reset();
    second.reset();
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Instance(), 1);
    other.reset();
    EXPECT_EQ(store.Count(), 0);
}

// A shape given the picture of another shape shares its entry, even when the picture it showed
// alone leaves the store and the entries after it move up.
TEST(ShapePictures, AShapeGivenAnotherPictureHoldsThatPicture) {
    TPictureShapes shapes;
    std::vector<std::pair<std::uint8_t, std::unique_ptr<TEscherOPTRecord>>> records;
    for (std::uint8_t marker : {1, 2, 3})
        records.emplace_back(marker, TEscherOPTRecord::CreateForPicture(PngBytes(marker), 3, nullptr, nullptr,
                                                                        shapes.Group.GroupCache(), &shapes.Cache, u""));
    TEscherBStoreRecord& store = *shapes.Group.GetBStore();
    ASSERT_EQ(store.Count(), 3);
    // In store order: the first shape's picture goes, the second's comes in its place.
    const auto position = [&](const auto& item) { return store.Children().IndexOf(item.second->GetBlip(0x0104)); };
    std::sort(records.begin(), records.end(), [&](const auto& a, const auto& b) { return position(a) < position(b); });
    TEscherOPTRecord& first = *records[0].second;
    first.SetBlipData(0x0104, PngBytes(records[1].first));
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(first.GetBlip(0x0104), records[1].second->GetBlip(0x0104));
    EXPECT_EQ(first.GetBlip(0x0104)->RefCount(), 2u);
    EXPECT_EQ(records[2].second->GetBlip(0x0104)->RefCount(), 1u);
    records.clear();
    EXPECT_EQ(store.Count(), 0);
}

// A file that counts fewer uses of a picture than its shapes make: LibreOffice's red picture, shown by
// two shapes on the first sheet and one on the second, with a count of 1. The count read covers the
// three shapes, so deleting the first sheet's rows leaves the picture to the second sheet, whose rows
// are then copied with their picture; the saved files count what they hold.
TEST(ShapePictures, PicturesOutliveCountsTooLowInTheFile) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const std::filesystem::path read = folder.Path / "read.xls";
    const std::filesystem::path edited = folder.Path / "edited.xls";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapePicturesFixture("low_count_pictures.xls").string()));
    file.SaveFileDefault(ToUtf16(read.string()));
    file.SetActiveSheetIndex(2);
    TMemoryStream red;
    ASSERT_EQ(file.GetImage(1, red), TXlsImgType::Png);
    file.SetActiveSheetIndex(1);
    file.DeleteRange(TXlsCellRange::Create(1, 1, 13, 1), 2);
    EXPECT_EQ(file.GetImageCount(), 0);
    file.SetActiveSheetIndex(2);
    file.InsertAndCopyRange(TXlsCellRange::Create(5, 1, 6, 1), 10, 1, 1, 2, 0, nullptr, 0, false);
    ASSERT_EQ(file.GetImageCount(), 2);
    for (std::int32_t i = 1; i <= 2; ++i) {
        TMemoryStream image;
        EXPECT_EQ(file.GetImage(i, image), TXlsImgType::Png);
        EXPECT_EQ(image.Data(), red.Data()) << i;
    }
    file.SaveFileDefault(ToUtf16(edited.string()));
    const std::string entry = "png 8 8 (255, 0, 0) (255, 0, 0) (255, 0, 0) (255, 0, 0) refs ";
    const std::string both = OfficeArtReadBack("pictures", {read});
    EXPECT_NE(both.find(entry + "3\n"), std::string::npos) << both;
    const std::string kept = OfficeArtReadBack("pictures", {edited});
    EXPECT_EQ(kept.substr(0, kept.find('\n') + 1), entry + "2\n") << kept;
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 3) << kept;
}

// A placeable metafile is stored without its 22-byte header, with the header's bounds; written out as a file it
// gets its own header back (1440 units an inch here), not one made from the bounds.
TEST(ShapePictures, MetafilesAreDeflatedBehindTheirHeader) {
    std::vector<std::uint8_t> wmf = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0xF6, 0xFF, 2, 0, 100, 0, 50, 0, 0xA0, 0x05};
    wmf.resize(22, 0);
    const std::vector<std::uint8_t> body = {1, 0, 9, 0, 0, 3, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    wmf.insert(wmf.end(), body.begin(), body.end());
    auto entry = CreateBlipStoreEntry(wmf, 1, nullptr, nullptr);
    const std::vector<std::uint8_t>& data = entry->Data();
    EXPECT_EQ(data[0], 3);
    const std::size_t header = 36 + 8 + 16;
    EXPECT_EQ(Le32(data, header), body.size());
    EXPECT_EQ(Le32(data, header + 4), 0xFFFFFFF6u);
    EXPECT_EQ(Le32(data, header + 8), 2u);
    EXPECT_EQ(Le32(data, header + 12), 100u);
    EXPECT_EQ(Le32(data, header + 16), 50u);
    EXPECT_EQ(Le32(data, header + 20), 0x00FFF018u);
    EXPECT_EQ(Le32(data, header + 28), data.size() - header - 34);
    EXPECT_EQ(data[header + 33], 0xFE);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(SaveBlipToStream(*entry, out), 1);
    EXPECT_EQ(out, wmf);
}

TEST(ShapePictures, ImagePropertiesGoIntoThePictureShape) {
    TPictureShapes shapes;
    TImageProperties properties;
    properties.FileName = u"pic.png";
    properties.TransparentColor = 0x00FF00;
    properties.Brightness = 5;
    properties.LockAspectRatio = false;
    properties.Grayscale = true;
    properties.SetCropArea(TCropArea::Create(1, 2, 3, 4));
    auto record = TEscherOPTRecord::CreateForPicture(PngBytes(3), 3, &properties, nullptr, shapes.Group.GroupCache(),
                                                     nullptr, u"");
    EXPECT_EQ(record->GetPictureName(), u"pic.png");
    EXPECT_EQ(record->GetTransparentColor(), 0x00FF00);
    EXPECT_EQ(record->GetBrightness(), 5);
    EXPECT_FALSE(record->GetLockAspectRatio());
    EXPECT_TRUE(record->GetPreferRelativeResize());
    EXPECT_TRUE(record->GetGrayscale());
    EXPECT_FALSE(record->GetBiLevel());
    EXPECT_EQ(record->GetCrop(), TCropArea::Create(1, 2, 3, 4));
    record->SetCrop(TCropArea::CreateNull());
    EXPECT_FALSE(record->Has(0x0100));
    // No blip store: the picture cannot be stored.
    auto lone = TEscherOPTRecord::CreateFromEntries({}, nullptr, nullptr, nullptr);
    EXPECT_ENGINE_ERROR(lone->SetBlipData(0x0104, PngBytes(1)), TEngineError::InternalError);
}

// ---- fills, lines and colours ----

TEST(ShapeFills, SystemColoursDecodeFromTheirSources) {
    TPictureShapes shapes;
    auto record = shapes.Empty();
    record->SetIntAlways(0x0181, 100 | (150 << 8) | (200 << 16));
    struct TCase {
        std::uint32_t Stored;
        std::uint8_t R, G, B;
    };
    // Fill colour with modification 5 (amount minus colour); darken by half; a plain RGB; a
    // scheme index of the palette (entry 2, white); preset black; the colour itself, inverted.
    for (const TCase& c :
         {TCase{0x10C805F0, 100, 50, 0}, TCase{0x108001F0, 50, 75, 100}, TCase{0x01332211, 0x11, 0x22, 0x33},
          TCase{0x08000009, 255, 255, 255}, TCase{0x08000000, 0, 0, 0}, TCase{0x100020F0, 155, 105, 55}}) {
        std::uint8_t r, g, b;
        TDrawingColor::ToRgbBytes(record->StoredToColor(c.Stored, true, nullptr, 1), nullptr, r, g, b);
        EXPECT_EQ(r, c.R) << std::hex << c.Stored;
        EXPECT_EQ(g, c.G) << std::hex << c.Stored;
        EXPECT_EQ(b, c.B) << std::hex << c.Stored;
    }
    // A fill colour that takes itself as source ends as transparent.
    record->SetIntAlways(0x0181, 0x100000F0);
    const TDrawingColor looping = record->GetColor(0x0181, 0, true, nullptr, 1);
    EXPECT_EQ(TDrawingColor::ToUIColor(looping, nullptr).A(), 0);
    // Colours go back as RGB with red low, system colours as their index.
    EXPECT_EQ(TEscherOPTRecord::ColorToStored(nullptr, TDrawingColor::FromRgb(1, 2, 3), 0), 0x030201u);
    EXPECT_EQ(TEscherOPTRecord::ColorToStored(nullptr, TDrawingColor::FromSystem(TSystemColors::WindowText), 0),
              0x08000040u);
}

TEST(ShapeFills, FocusMirrorsTheGradient) {
    TPictureShapes shapes;
    auto record = shapes.Empty();
    record->SetIntAlways(0x0180, 7);
    record->SetIntAlways(0x0181, 0x0000FF);
    record->SetIntAlways(0x0183, 0xFF0000);
    record->SetIntAlways(0x018C, 50);
    const IShapeFill fill = record->GetShapeFill(nullptr, true);
    ASSERT_EQ(fill->Fill->GetFillType(), TFillStyleType::GradientFill);
    const auto& gradient = static_cast<const TGradientFill&>(*fill->Fill);
    ASSERT_EQ(gradient.GetStops().size(), 3u);
    const double positions[] = {0, 0.5, 1};
    const std::int64_t colours[] = {0xFFFF0000, 0xFF0000FF, 0xFFFF0000};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(gradient.GetStops()[i].Position, positions[i]);
        EXPECT_EQ(TDrawingColor::ToUIColor(gradient.GetStops()[i].Color, nullptr).ToArgb(), colours[i]) << i;
    }
    // A one-stop shade array still reads as a gradient.
    std::vector<std::uint8_t> one = {1, 0, 1, 0, 8, 0, 0x11, 0x22, 0x33, 0, 0, 0x80, 0, 0};
    record->SetComplex(0x0197, &one);
    record->Remove(0x018C);
    const IShapeFill single = record->GetShapeFill(nullptr, true);
    EXPECT_EQ(single->Fill->GetFillType(), TFillStyleType::GradientFill);
}

TEST(ShapeFills, GradientsSolidsAndPicturesGoBackToProperties) {
    TPictureShapes shapes;
    auto record = shapes.Empty();
    TColorTransformArray half = {TColorTransform::Create(TColorTransformType::Alpha, 0.5)};
    const TDrawingGradientStops stops = {
        TDrawingGradientStop::Create(0, TDrawingColor::FromRgb(255, 0, 0)),
        TDrawingGradientStop::Create(0.4, TDrawingColor::WithTransforms(TDrawingColor::FromRgb(0, 255, 0), half)),
        TDrawingGradientStop::Create(1, TDrawingColor::FromRgb(0, 0, 255))};
    const IShapeFill gradient =
        CreateShapeFill(true, CreateGradientFill(std::nullopt, true, TFlipMode::None,
                                                 std::make_unique<TDrawingLinearGradient>(false, 30), stops));
    record->SetFill(nullptr, gradient, true, 0);
    EXPECT_EQ(record->GetInt(0x0180, 0), 7);
    EXPECT_EQ(record->GetUInt(0x0183, 0), 0x0000FFu);
    EXPECT_EQ(record->GetUInt(0x0181, 0), 0xFF0000u);
    EXPECT_DOUBLE_EQ(record->GetFixed(0x018B, 0), 60);
    EXPECT_EQ(record->GetStopOpacities(), (std::vector<std::uint8_t>{255, 128, 255}));
    EXPECT_EQ(record->GetComplex(0x0197)->size(), 6u + 3 * 8);
    EXPECT_EQ(record->GetShapeFill(nullptr, false), gradient);
    // A solid fill stores its colour and opacity; storing the colour alone forgets the kept fill.
    const IShapeFill solid =
        CreateShapeFill(true, CreateSolidFill(TDrawingColor::WithTransforms(TDrawingColor::FromRgb(10, 20, 30), half)));
    record->SetFill(nullptr, solid, true, 0);
    EXPECT_EQ(record->GetUInt(0x0181, 0), 0x1E140Au);
    EXPECT_DOUBLE_EQ(record->GetFixed(0x0182, 1), 0.5);
    EXPECT_EQ(record->GetFillRef(), solid);
    record->SetIntAlways(0x0181, 0x0000FF);
    EXPECT_EQ(record->GetFillRef(), nullptr);
    // A picture fill stores the picture in the blip store.
    const TBlipRef blip = CreateBlip(TBlipCompression::None, u"image/png", u"", PngBytes(9));
    record->SetFill(
        nullptr,
        CreateShapeFill(true, CreateBlipFill(0, true, blip, std::make_shared<TBlipFillStretch>(TDrawingRelativeRect()),
                                             std::nullopt)),
        true, 0);
    EXPECT_EQ(record->GetInt(0x0180, 0), 3);
    EXPECT_EQ(record->GetBlip(0x0186)->RefCount(), 1u);
    // An unfilled shape.
    record->SetFill(nullptr, CreateShapeFill(false, CreateNoFill()), true, 0);
    EXPECT_FALSE(record->IsFilled(true));
}

TEST(ShapeLines, LinesReadAndGoBackToProperties) {
    TPictureShapes shapes;
    auto record = shapes.Empty();
    EXPECT_EQ(record->GetLine(nullptr)->LineStyle->GetWidth(), 9525);
    record->SetBoolBit(false, 0x01FF, 3);
    EXPECT_EQ(record->GetLine(nullptr), nullptr);
    EXPECT_NE(record->GetShapeLine(nullptr, true, 0, false, true), nullptr);

    const TLineArrow medium = TLineArrow::Create(TArrowStyle::Triangle, TArrowLen::Medium, TArrowWidth::Medium);
    const IShapeLine line = CreateShapeLine(
        true, CreateLineStyleFull(CreateSolidFill(TDrawingColor::FromRgb(0, 0, 255)), 19050, std::nullopt, std::nullopt,
                                  std::nullopt, TLineDashing::DashSys, std::nullopt, medium, std::nullopt));
    record->SetLine(nullptr, line, 0);
    EXPECT_TRUE(record->IsLineSet());
    EXPECT_EQ(record->GetUInt(0x01C0, 0), 0xFF0000u);
    EXPECT_EQ(record->GetInt(0x01CB, 0), 19050);
    EXPECT_EQ(record->GetInt(0x01CE, 0), 1);
    EXPECT_EQ(record->GetInt(0x01D0, 0), 1);
    // Medium arrow sizes are the defaults and are not written.
    EXPECT_FALSE(record->Has(0x01D2));
    EXPECT_FALSE(record->Has(0x01D3));
    // Read back from the properties alone.
    auto copy = TEscherOPTRecord::CreateFromEntries({}, shapes.Group.GroupCache(), nullptr, nullptr);
    for (std::int32_t id : record->Ids())
        if (record->Find(id)->IsNumber()) copy->SetIntAlways(id, record->GetUInt(id, 0));
    const IShapeLine read = copy->GetLine(nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->LineStyle->GetWidth(), 19050);
    EXPECT_EQ(read->LineStyle->GetDashing(), TLineDashing::DashSys);
    EXPECT_EQ(read->LineStyle->GetHeadEnd(), medium);
    // No line.
    record->SetLine(nullptr, CreateShapeLine(false, nullptr), 0);
    EXPECT_FALSE(record->IsLineSet());
}

TEST(ShapeFills, TransparentColourOfAPicture) {
    TPictureShapes shapes;
    auto record = shapes.Empty();
    EXPECT_EQ(record->GetBlipTransforms(), nullptr);
    record->SetTransparentColor(0x0000FF);
    auto transforms = record->GetBlipTransforms();
    ASSERT_NE(transforms, nullptr);
    ASSERT_EQ(transforms->Count(), 1);
    const auto* change = dynamic_cast<const TColorChangeBlipTransform*>(transforms->Items(0));
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(TDrawingColor::ToUIColor(change->FromColor, nullptr).ToArgb(), 0xFFFF0000u);
    EXPECT_EQ(TDrawingColor::ToUIColor(change->ToColor, nullptr).A(), 0);
    auto other = shapes.Empty();
    other->SetBlipTransforms(transforms.get());
    EXPECT_EQ(other->GetTransparentColor(), 0x0000FF);
}

// A copied sheet's shapes take ids of the copy's own drawing: every id stays
// unique in the workbook, in a cluster of its drawing, and the drawing counts them.
TEST(ShapePictures, CopiedSheetShapesTakeIdsOfTheirDrawing) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "copied.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ShapePicturesFixture("objects.xls").string()));
        file.InsertAndCopySheets(1, 3, 2, nullptr);
        file.SetActiveSheetIndex(3);
        EXPECT_EQ(file.GetImageCount(), 3);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    EXPECT_EQ(OfficeArtReadBack("shapeids", {saved}), "shapes 27 drawings 4\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    // LibreOffice shows the pictures of the copies too: three on each of the three sheets, one on the second.
    EXPECT_EQ(OfficeArtReadBack("lopictures", {folder.Path, saved}), "10\n");
}

// The picture of a shape's picture fill: one the fill keeps as a blip record of its own (its
// instance tells the kind; an unknown one gives none), or a workbook picture the fill names, as a
// shape added here reads it back before and after an xls round trip.
TEST(ShapeFills, FillPictureComesFromItsRecordOrTheWorkbook) {
    const std::vector<std::uint8_t> png = PngBytes(7);
    auto blipRecord = [&](std::uint16_t instance) {
        std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(instance << 4),
                                            static_cast<std::uint8_t>(instance >> 4), 0x1E, 0xF0};
        const std::uint32_t length = static_cast<std::uint32_t>(17 + png.size());
        for (int i = 0; i < 4; ++i)
            record.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        record.resize(record.size() + 16, 0xAB);
        record.push_back(0xFF);
        record.insert(record.end(), png.begin(), png.end());
        return record;
    };
    TShapeProperties shape;
    std::vector<std::uint8_t> picture;
    double width = -1, height = -1;
    EXPECT_FALSE(shape.GetFillPicture(nullptr, picture, width, height));
    shape.ShapeOptions->SetValue(TShapeOption::fillBlip, TShapeOptionValue::CreateByteArray(blipRecord(0x6E0)));
    shape.ShapeOptions->SetValue(TShapeOption::fillWidth, TShapeOptionValue::CreateNumber(127000));
    shape.ShapeOptions->SetValue(TShapeOption::fillHeight, TShapeOptionValue::CreateNumber(25400));
    ASSERT_TRUE(shape.GetFillPicture(nullptr, picture, width, height));
    EXPECT_EQ(picture, png);
    EXPECT_DOUBLE_EQ(width, 10);
    EXPECT_DOUBLE_EQ(height, 2);
    shape.ShapeOptions->SetValue(TShapeOption::fillBlip, TShapeOptionValue::CreateByteArray(blipRecord(0x542)));
    EXPECT_FALSE(shape.GetFillPicture(nullptr, picture, width, height));
    EXPECT_TRUE(picture.empty());
    // A record shorter than it says is the engine's range error, not a read past its end.
    std::vector<std::uint8_t> cut = blipRecord(0x6E0);
    cut.resize(30);
    shape.ShapeOptions->SetValue(TShapeOption::fillBlip, TShapeOptionValue::CreateByteArray(cut));
    EXPECT_ENGINE_ERROR(shape.GetFillPicture(nullptr, picture, width, height), TEngineError::FileInvalid);

    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    IObjectProperties filled =
        TObjectProperties::CreateWithAnchor(TClientAnchor::Create(0, 2, 0, 2, 0, 6, 0, 5, 0), u"Filled");
    filled->ShapeProperties = CreateShapeProperties();
    filled->ShapeProperties->ShapeType = 1;
    const TBlipRef blip = CreateBlip(TBlipCompression::None, u"image/png", u"", png);
    filled->Fill = CreateShapeFill(
        true, CreateBlipFill(0, true, blip, std::make_shared<TBlipFillStretch>(TDrawingRelativeRect()), std::nullopt));
    const std::int32_t added = file.AddObject(*filled);
    ASSERT_TRUE(file.GetObjectProperties(added)->GetFillPicture(
        &sorvelin::engine::TXlsFileInside::DrawingWorkbook(file), picture, width, height));
    EXPECT_EQ(picture, png);
    const std::filesystem::path saved = folder.Path / "filled.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(reopened.GetObjectCount(), 1);
    ASSERT_TRUE(reopened.GetObjectProperties(1)->GetFillPicture(
        &sorvelin::engine::TXlsFileInside::DrawingWorkbook(reopened), picture, width, height));
    EXPECT_EQ(picture, png);
}

// A sheet that goes, or whose objects are replaced, gives up its pictures: a picture no object shows any more
// leaves the blip store, one other sheets show stays with their count. LibreOffice's file: three pictures on
// the first sheet (the red one twice), the red one again on the second.
TEST(ShapePictures, DroppedObjectsGiveUpTheirPictures) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    struct TCase {
        const char* Name;
        std::function<void(TXlsFile&)> Edit;
        std::string Store;
    };
    const char* red = "png 8 8 (255, 0, 0) (255, 0, 0) (255, 0, 0) (255, 0, 0) refs ";
    const char* big = "png 100 100 (216, 82, 114) (127, 82, 44) (12, 122, 93) (176, 203, 23) refs ";
    const std::string first = std::string(red) + "2\n" + big + "1\n" +
                              "sheet 1 drawing pib 1 anchor (0, 3, 0, 1, 0, 3, 102, 1, 102)\n"
                              "sheet 1 drawing pib 1 anchor (0, 3, 0, 7, 0, 3, 102, 7, 102)\n"
                              "sheet 1 drawing pib 2 anchor (0, 7, 0, 1, 0, 8, 462, 5, 255)\n";
    const TCase cases[] = {
        {"first sheet deleted",
         [](TXlsFile& f) {
             f.SetActiveSheetIndex(1);
             f.DeleteSheets(1);
         },
         std::string(red) + "1\nsheet 1 drawing pib 1 anchor (0, 1, 0, 4, 0, 1, 102, 4, 102)\n"},
        {"first sheet cleared",
         [](TXlsFile& f) {
             f.SetActiveSheetIndex(1);
             f.ClearSheet();
         },
         std::string(red) + "1\nsheet 2 drawing pib 1 anchor (0, 1, 0, 4, 0, 1, 102, 4, 102)\n"},
        {"second sheet cleared",
         [](TXlsFile& f) {
             f.SetActiveSheetIndex(2);
             f.ClearSheet();
         },
         first},
    };
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ShapePicturesFixture("objects.xls").string()));
        c.Edit(file);
        const auto saved = folder.Path / (std::string(c.Name) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(OfficeArtReadBack("pictures", {saved}), c.Store);
    }
    // A sheet copied from another workbook counts each picture once for each shape that shows it.
    TXlsFile source;
    source.OpenFileDefault(ToUtf16(ShapePicturesFixture("objects.xls").string()));
    TXlsFile copy;
    copy.NewFileDefault();
    const std::int32_t sheets[] = {1};
    copy.CopySheetsFromFile(sheets, 1, &source);
    const auto saved = folder.Path / "copied.xls";
    copy.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(OfficeArtReadBack("pictures", {saved}), first);
}

// A sheet that goes or is cleared takes its drawing out of the drawing group: the group counts only the
// drawings and shapes saved, and keeps no cluster of shape ids for the drawing that went. The first sheet of
// LibreOffice's file has 8 shapes, the second 3.
TEST(ShapePictures, DroppedDrawingsLeaveTheDrawingGroup) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    const std::pair<const char*, std::function<void(TXlsFile&)>> cases[] = {
        {"first sheet deleted",
         [](TXlsFile& f) {
             f.SetActiveSheetIndex(1);
             f.DeleteSheets(1);
         }},
        {"second sheet cleared",
         [](TXlsFile& f) {
             f.SetActiveSheetIndex(2);
             f.ClearSheet();
         }},
        {"both sheets cleared",
         [](TXlsFile& f) {
             for (std::int32_t sheet : {1, 2}) {
                 f.SetActiveSheetIndex(sheet);
                 f.ClearSheet();
             }
         }},
        {"cleared, then a picture added",
         [](TXlsFile& f) {
             f.SetActiveSheetIndex(1);
             f.ClearSheet();
             TImageProperties at;
             at.SetAnchor(TClientAnchor::Create(0, 2, 0, 2, 0, 4, 0, 3, 0));
             f.AddImage(PngBytes(1), TXlsImgType::Png, at);
         }},
    };
    const char* expected[] = {"shapes 3 drawings 1\n", "shapes 8 drawings 1\n", "shapes 0 drawings 0\n",
                              "shapes 5 drawings 2\n"};
    TempFolder folder;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ShapePicturesFixture("objects.xls").string()));
        cases[i].second(file);
        const auto saved = folder.Path / (std::string(cases[i].first) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(OfficeArtReadBack("shapeids", {saved}), expected[i]);
    }
}

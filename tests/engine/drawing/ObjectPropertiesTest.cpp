// Picture, object, comment and shape properties: defaults, equality by their
// field lists, independent clones, and the standard comment box.
#include <gtest/gtest.h>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/ObjectProperties.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {
// Cell sizes measured with the fixed test metrics.
struct TPropertiesMetricsScope {
    // The factory is global state, so the destructor clears it even when a failed ASSERT leaves
    // the test early, and later tests don't measure with these metrics.
    TPropertiesMetricsScope() { SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>()); }
    ~TPropertiesMetricsScope() { SetCurrentGraphicsFactory(nullptr); }
};
} // namespace

TEST(ImageProperties, DefaultsCropAndEquality) {
    TImageProperties p;
    EXPECT_EQ(p.Contrast, 65536);
    EXPECT_EQ(p.TransparentColor, -1);
    EXPECT_TRUE(p.Lock && p.Print && p.AutoPict && p.PreferRelativeResize && p.LockAspectRatio);
    EXPECT_FALSE(p.Published || p.Disabled || p.DefaultSize || p.AutoFill || p.AutoLine || p.Grayscale || p.BiLevel ||
                 p.GetIsImage());
    p.SetCropArea(TCropArea::CreateNull());
    EXPECT_EQ(p.GetCropArea(), TCropArea());
    // A negative crop is stored as given, not clamped to 0.
    p.SetCropArea(TCropArea::Create(-1, 0, 0, 0));
    EXPECT_EQ(p.GetCropArea().CropFromTop, -1);

    const TClientAnchor anchor = TClientAnchor::Create(0, 1, 0, 1, 0, 3, 0, 2, 0);
    IImageProperties a = CreateImageProperties(anchor, u"a.png");
    EXPECT_TRUE(a->GetIsImage());
    IImageProperties disabled = std::static_pointer_cast<TImageProperties>(a->Clone());
    // Disabled is not among the compared fields, so the clone still equals its source; Title is
    // compared.
    disabled->Disabled = true;
    EXPECT_TRUE(a->Equals(disabled.get()));
    IImageProperties titled = std::static_pointer_cast<TImageProperties>(a->Clone());
    titled->Title = u"t";
    EXPECT_FALSE(a->Equals(titled.get()));
    // Another class never equals, whatever its values.
    IObjectProperties object = TObjectProperties::CreateWithAnchor(anchor, u"");
    // With the anchor and file name the same as the image's, the class is left as the deciding
    // difference.
    object->FileName = u"a.png";
    EXPECT_FALSE(a->Equals(object.get()));
}

TEST(ImageProperties, ClonesShareNothingMutable) {
    IImageProperties source = CreateImageProperties(TClientAnchor::Create(0, 5, 0, 2, 0, 8, 0, 4, 0), u"p.png");
    source->ShapeProperties = CreateShapeProperties();
    source->ShapeProperties->AddChild(CreateShapeProperties());
    source->ShapeProperties->Name = u"source";

    IImageProperties clone = std::static_pointer_cast<TImageProperties>(source->Clone());
    // This is a copy, so the new row reaches the clone only through SetAnchor.
    TClientAnchor moved = clone->GetAnchor();
    moved.Row1 = 40;
    clone->SetAnchor(moved);
    clone->ShapeProperties->Name = u"clone";
    // Children are numbered from 1, so this is the only child.
    clone->ShapeProperties->GetChild(1)->Name = u"child";
    EXPECT_EQ(source->GetAnchor().Row1, 5);
    EXPECT_EQ(source->ShapeProperties->Name, u"source");
    EXPECT_EQ(source->ShapeProperties->GetChild(1)->Name, u"");
    source.reset(); // the clone outlives its source

    // CloneOneBased returns a new object with the row raised from 40 to 41 and leaves the clone at
    // 40. MakeZeroBased changes the object itself, from 40 to 39.
    EXPECT_EQ(clone->CloneOneBased()->GetAnchor().Row1, 41);
    EXPECT_EQ(clone->GetAnchor().Row1, 40);
    clone->MakeZeroBased(clone);
    EXPECT_EQ(clone->GetAnchor().Row1, 39);

    // The group gets one of each owned part, a child, a fill, body properties and an extension,
    // because a shallow copy of any of them would let the edits below show up in the source.
    IObjectProperties group = TObjectProperties::Create();
    group->Children.push_back(TObjectProperties::Create());
    group->Fill = CreateShapeFill(true, nullptr);
    group->BodyPr = std::make_unique<TBodyPr>();
    // The number 5 is what makes IsWebExtension true, so the check on the copy shows that it was
    // cloned along with the XML.
    group->ObjectExtension = std::make_unique<TXlsxObjectExtension>(u"<x/>", 5);
    auto copy = std::static_pointer_cast<TObjectProperties>(group->Clone());
    copy->Children[0]->ShapeName = u"inner";
    copy->Fill->StyleIndex = 3;
    copy->BodyPr->Xml = u"<b/>";
    EXPECT_EQ(group->Children[0]->ShapeName, u"");
    EXPECT_EQ(group->Fill->StyleIndex, 0);
    EXPECT_TRUE(group->BodyPr->Xml.empty());
    EXPECT_NE(copy->ObjectExtension.get(), group->ObjectExtension.get());
    EXPECT_TRUE(copy->IsWebExtension());
}

TEST(ObjectProperties, EqualityFieldsAndSmallTypes) {
    IObjectProperties a = TObjectProperties::Create(), b = TObjectProperties::Create();
    // Neither the object id nor the text link takes part in equality. These differences stay in
    // place for the later comparisons, so only Hidden can make the last one fail.
    b->ObjectId = 9;
    b->TextLink = u"A1";
    EXPECT_TRUE(a->Equals(b.get()));
    a->BodyPr = std::make_unique<TBodyPr>();
    b->BodyPr = std::make_unique<TBodyPr>();
    // Body properties are compared by their XML text, so an inset changed on its own goes
    // unnoticed.
    b->BodyPr->LeftInset = 1; // same XML text
    EXPECT_TRUE(a->Equals(b.get()));
    b->Hidden = true;
    EXPECT_FALSE(a->Equals(b.get()));

    TObjectTextProperties changed = TObjectTextProperties::CreateFull(false, 3, 2, 1);
    // Other values go in first so that the reset by nullptr is visible.
    a->SetTextProperties(&changed);
    a->SetTextProperties(nullptr);
    EXPECT_EQ(a->GetTextProperties(), TObjectTextProperties());
    EXPECT_EQ(a->GetTextProperties().HAlignment, 1);

    // The group offset falls back to Offset until a ChildOffset is set, which then wins.
    a->Offset = {1, 2};
    EXPECT_EQ(a->GetGroupOffset().X, 1);
    a->ChildOffset = TGroupPoint{5, 6};
    EXPECT_EQ(a->GetGroupOffset().X, 5);

    try {
        // A default-constructed address counts as null, and the error message names the parameter
        // at fault.
        TCellAddressRange::Create(TCellAddress::Create(1, 1), TCellAddress());
        FAIL() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::ParameterNull);
        EXPECT_NE(std::string(e.what()).find("BottomRight"), std::string::npos);
    }

    // Consecutive entries with the same first argument share a group: 3, 3, 4 gives two groups.
    // Going from 4 to 6 skips 5, which is an error.
    TExcelObjectList list(true);
    list.AddChild(3, 100);
    list.AddChild(3, 101);
    list.AddChild(4, 102);
    EXPECT_EQ(list.Groups(), (std::vector<std::vector<std::int64_t>>{{100, 101}, {102}}));
    EXPECT_ENGINE_ERROR(list.AddChild(6, 103), TEngineError::InternalError);
}

TEST(ShapeProperties, TreeFillsAndConnectors) {
    IShapeProperties group = CreateShapeProperties();
    group->Name = u"group";
    IShapeProperties leaf = CreateShapeProperties();
    leaf->Anchor = TClientAnchor::Create(0, 2, 0, 2, 0, 3, 0, 3, 0);
    group->AddChild(leaf);
    group->AddChild(CreateShapeProperties());
    EXPECT_EQ(group->GetChild(1), leaf);
    EXPECT_EQ(leaf->GetChildCount(), 0);
    EXPECT_EQ(group->GetDisplayText(), u"group");
    // The group has no anchor of its own and takes the one of its first child.
    EXPECT_EQ(group->GetEffectiveAnchor().Row1, 2);
    EXPECT_EQ(group->GetEffectiveShapeOptions(), leaf->ShapeOptions);
    group->ShapeId = 1025;
    EXPECT_EQ(group->GetIdKey(), u"|1025");
    // The first segment, the root, is dropped together with the backslashes around it.
    group->Path = u"\\root\\group\\leaf";
    EXPECT_EQ(group->GetPathBelowRoot(), u"group\\leaf");

    // DrawingML numbers background fills from 1001, so style index 2 becomes 1001 + 2 = 1003.
    EXPECT_EQ(CreateShapeFillFull(nullptr, true, std::nullopt, 2, true)->GetStyleReferenceValue(), 1003);
    EXPECT_EQ(CreateShapeFill(false, nullptr)->GetStyleReferenceValue(), 0);
    const IShapeLine line = CreateDefaultShapeLine();
    EXPECT_TRUE(line->HasLine);
    EXPECT_TRUE(line->Equals(*line->Clone()));
    // In Office Art, 32 is a straight connector, 36 the last bent one and 40 the last curved one;
    // 41 lies just past the connectors and gets 3.
    for (auto [type, style] : {std::pair{32, 0}, {36, 1}, {40, 2}, {41, 3}})
        EXPECT_EQ(ShapeTypeToConnectorStyle(type), style) << type;
}

TEST(CommentProperties, StandardBoxBesideTheCell) {
    // Must be in place before the workbook measures any cell.
    TPropertiesMetricsScope metrics;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2007);
    // For the cell at row 5, column 3 the box starts one row higher and one column to the right,
    // at row 4, column 4.
    const ICommentProperties comment =
        TCommentProperties::CreateStandard(5, 3, &sorvelin::engine::TXlsFileInside::DrawingWorkbook(file));
    const TClientAnchor anchor = comment->GetAnchor();
    EXPECT_EQ(anchor.AnchorType, TDvrAnchorType::DontMoveAndDontResize);
    EXPECT_EQ(anchor.Row1, 4);
    EXPECT_EQ(anchor.Col1, 4);
    std::unique_ptr<IRowColSize> sizes =
        sorvelin::engine::TXlsFileInside::DrawingWorkbook(file).CreateDrawingRowColSize();
    EXPECT_EQ(anchor.Dy1Pix(*sizes), 8);
    EXPECT_EQ(anchor.Dx1Pix(*sizes), 14);
    double height = 0, width = 0;
    // Height comes before width in the output parameters. The half pixel of tolerance below allows
    // for offsets being held as shares of a cell.
    anchor.GetSizeInPixels(*sizes, height, width);
    EXPECT_NEAR(height, 75, 0.5);
    EXPECT_NEAR(width, 130, 0.5);
    EXPECT_TRUE(comment->Hidden);
    // Both pointers are dereferenced next, and the cast to TSolidFill is unchecked, so it relies
    // on the standard box having a solid fill.
    ASSERT_TRUE(comment->Fill && comment->Fill->Fill);
    const auto& fill = static_cast<const TSolidFill&>(*comment->Fill->Fill);
    EXPECT_EQ(fill.GetColor().GetSystem(), 21); // the tool-tip background

    // A merged cell puts the box right of the whole range.
    file.MergeCells(5, 3, 6, 5);
    EXPECT_EQ(TCommentProperties::CreateStandard(5, 3, &sorvelin::engine::TXlsFileInside::DrawingWorkbook(file))
                  ->GetAnchor()
                  .Col1,
              6);
}

// Geometries read from DrawingML: the preset shapes built into the program,
// guide formulas and their arguments, paths, and damaged geometries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/drawing/PresetShapes.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/XlsxShapeReader.h"
#include "tests/support/EngineErrors.h"

namespace sorvelin::engine {
namespace {

// Parses small DrawingML snippets, or takes built-in preset geometries, and compares the guides,
// paths and errors that come out with values worked out by hand. ReadCustGeom builds a geometry
// from the children of a custGeom element, and Preset hands out a copy of a built-in one.
// PathPoints then turns a path into plain coordinates, which most geometry checks compare over the
// shared Box. A guide or point has a value only for a given rectangle and evaluation id, so tests
// that compare several values of one geometry keep one id for them.
const std::string kANamespace = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

TMemoryStream ShapeXml(const std::string& text) {
    return TMemoryStream(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Reads the custGeom element that the text holds.
IShapeGeom ReadCustGeom(const std::string& children) {
    // The namespace is declared on the wrapper, so callers can write a: elements without declaring
    // the prefix.
    TMemoryStream stream = ShapeXml("<a:custGeom " + kANamespace + ">" + children + "</a:custGeom>");
    TOpenXmlReader reader(stream, false);
    // ReadGeometry starts from the element the reader stands on, so the reader has to be moved
    // onto the root first.
    reader.NextTag();
    IShapeGeom geom = TXlsxShapeReader(reader).ReadGeometry(u"custom");
    // The new reader had no default namespace, so whatever ReadGeometry set while reading must be
    // gone again. This is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value. When the read throws, this check is not reached.
    EXPECT_TRUE(reader.DefaultNamespace().empty());
    return geom;
}

// At 12700 EMU to the point this box is 72 by 36 points, the numbers behind the expected
// coordinates below. Its shorter side is 457200 EMU.
const TDrawingRelativeRect Box = TDrawingRelativeRect::Create(0, 0, 914400, 457200);

struct TPoint {
    double X, Y;
};

// The points of a path's moves, lines and curves, in points.
std::vector<TPoint> PathPoints(TShapePath& path, const TDrawingRelativeRect& box, TShapeEvalId id) {
    std::vector<TPoint> out;
    const auto add = [&](const TShapePoint& p) {
        // The path's own width and height go along because coordinates are relative to them when
        // they are set: x = 5 in a path 10 wide gives 5 / 10 * 72 = 36 points. In a path without a
        // size, x = w gives 914400 / 12700 = 72.
        out.push_back({p.X->EvaluateX(box, id, path.W), p.Y->EvaluateY(box, id, path.H)});
    };
    for (const auto& action : path.Actions) {
        // Lines must pass this cast as well as moves, since the rect test expects four points from
        // its single path. Arcs and closes match neither cast and add nothing, so the result can
        // be shorter than the action list.
        if (const auto* m = dynamic_cast<const TShapeActionMoveTo*>(action.get())) add(m->Pt);
        if (const auto* b = dynamic_cast<const TShapeActionBezierTo*>(action.get()))
            for (const TShapePoint& p : b->Points)
                add(p);
    }
    return out;
}

// Gives null for an unknown name, so callers assert the result before using it. The clone keeps a
// test's work off the table that all tests share.
std::shared_ptr<TShapeGeom> Preset(const std::u16string& name) {
    const TPresetShapeTable& table = GetPresetShapes();
    const auto it = table.find(name);
    if (it == table.end()) return nullptr;
    return it->second->Clone();
}

TEST(PresetShapes, EveryPresetEvaluatesToFinitePoints) {
    const TPresetShapeTable& table = GetPresetShapes();
    // The resource's root has 187 children (Python's ElementTree counts the same).
    EXPECT_EQ(table.size(), 187u);
    // Counted so that the loops cannot pass by visiting nothing: the checks inside them hold
    // trivially for empty lists.
    std::size_t paths = 0, points = 0;
    for (const auto& [name, preset] : table) {
        IShapeGeom geom = preset->Clone();
        EXPECT_TRUE(geom->Equals(*preset)) << ToUtf8(name);
        const TShapeEvalId id = NewShapeEvalId();
        // Pointers, because a braced list of the guide lists themselves would copy them.
        for (const auto* list : {&geom->GetAvList(), &geom->GetGdList()})
            for (const IShapeGuide& g : list->Items())
                EXPECT_TRUE(std::isfinite(g->Evaluate(0, Box, id))) << ToUtf8(name) << " " << ToUtf8(g->GetName());
        for (const auto& path : geom->GetPaths()) {
            ++paths;
            for (const TPoint& p : PathPoints(*path, Box, id)) {
                ++points;
                EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y)) << ToUtf8(name);
                // Points stay near the box: callouts and arrows reach out, never far.
                EXPECT_TRUE(std::fabs(p.X) < 1000 && std::fabs(p.Y) < 1000) << ToUtf8(name);
            }
        }
    }
    // With 187 presets, more than 187 paths means that at least one preset has several.
    EXPECT_GT(paths, 187u);
    EXPECT_GT(points, 1000u);
}

TEST(PresetShapes, RectAndRoundRectGiveHandCheckedPoints) {
    auto rect = Preset(u"rect");
    ASSERT_TRUE(rect);
    ASSERT_EQ(rect->GetPaths().size(), 1u);
    std::vector<TPoint> pts = PathPoints(*rect->GetPaths()[0], Box, NewShapeEvalId());
    const std::vector<TPoint> rectExpected = {{0, 0}, {72, 0}, {72, 36}, {0, 36}};
    // Must stop the test on a mismatch, as the loop below indexes both vectors by the size of one.
    ASSERT_EQ(pts.size(), rectExpected.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        EXPECT_DOUBLE_EQ(pts[i].X, rectExpected[i].X);
        EXPECT_DOUBLE_EQ(pts[i].Y, rectExpected[i].Y);
    }
    EXPECT_EQ(rect->GetPaths()[0]->Actions.back()->Kind, TShapeActionKind::Close);

    // roundRect: x1 = ss * 16667 / 100000 = 76201.524 EMU, 6.00012 pt.
    auto round = Preset(u"roundRect");
    ASSERT_TRUE(round);
    const TShapeEvalId id = NewShapeEvalId();
    EXPECT_DOUBLE_EQ(round->GetGdList().FindByName(u"x1")->Evaluate(0, Box, id), 76201.524);
    // About 22318.66 EMU. This guide depends on x1, so the check covers a guide computed from
    // another guide; the text rectangle takes its left edge from it.
    EXPECT_DOUBLE_EQ(round->GetGdList().FindByName(u"il")->Evaluate(0, Box, id), 76201.524 * 29289 / 100000);
    pts = PathPoints(*round->GetPaths()[0], Box, id);
    const double x1 = 76201.524 / 12700;
    // The starting point on the left edge and the ends of the three lines. The four corner arcs
    // between them leave no points in PathPoints.
    const std::vector<TPoint> roundExpected = {{0, x1}, {72 - x1, 0}, {72, 36 - x1}, {x1, 36}};
    ASSERT_EQ(pts.size(), roundExpected.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // A tolerance, because 72 - x1 is worked out here in points while the guides subtract in
        // EMU, and the last bits may differ.
        EXPECT_NEAR(pts[i].X, roundExpected[i].X, 1e-12);
        EXPECT_NEAR(pts[i].Y, roundExpected[i].Y, 1e-12);
    }
    // Its arcs start at half and sweep a quarter of a circle.
    const auto& arc = dynamic_cast<const TShapeActionArcTo&>(*round->GetPaths()[0]->Actions[1]);
    // DrawingML counts angles in 60000ths of a degree: 10800000 is 180 degrees and 5400000 is 90.
    EXPECT_EQ(arc.StAng->Evaluate(0, Box, id), 10800000);
    EXPECT_EQ(arc.SwAng->Evaluate(0, Box, id), 5400000);
    EXPECT_EQ(arc.WR->GetName(), u"x1");
    // The handle moves "adj" between 0 and 50000.
    const auto& handle = dynamic_cast<const TShapeAdjustHandleXY&>(*round->GetAdjustHandles()[0]);
    EXPECT_EQ(handle.GdRefX->GetName(), u"adj");
    EXPECT_EQ(handle.MaxX->Evaluate(0, Box, id), 50000);
    // Null because the handle moves along one axis only and has no guide for the other.
    EXPECT_FALSE(handle.GdRefY);
    ASSERT_NE(round->GetTextRect(), nullptr);
    EXPECT_EQ(round->GetTextRect()->L->GetName(), u"il");
}

TEST(PresetShapes, CloneWithOwnAdjustValueMovesTheGuidesThatUseIt) {
    const auto& preset = GetPresetShapes().at(u"roundRect");
    IShapeGeom custom = ReadCustGeom("<a:avLst><a:gd name=\"adj\" fmla=\"val 25000\"/></a:avLst>");
    // Adjust values are matched by name, and the copy's guides have to refer to the copy's own
    // "adj". With 25000, x1 becomes 457200 * 0.25 = 114300 EMU in place of 76201.524.
    IShapeGeom geom = preset->CloneWithAdjustValues(custom->GetAvList());
    const TShapeEvalId id = NewShapeEvalId();
    EXPECT_EQ(geom->GetAvList().FindByName(u"adj")->Evaluate(0, Box, id), 25000);
    EXPECT_DOUBLE_EQ(geom->GetGdList().FindByName(u"x1")->Evaluate(0, Box, id), 457200 * 0.25);
    EXPECT_FALSE(geom->Equals(*preset));
    // The shared preset keeps its own value.
    IShapeGeom again = preset->Clone();
    EXPECT_DOUBLE_EQ(again->GetGdList().FindByName(u"x1")->Evaluate(0, Box, NewShapeEvalId()), 76201.524);
}

TEST(XlsxShapeReader, GuideArgumentsResolveToGuidesBuiltInsOrLiterals) {
    // The formula of "x" has spaces at both ends and that of "two" has a double space inside;
    // neither may change how the arguments are split.
    IShapeGeom geom = ReadCustGeom("<a:avLst><a:gd name=\"adj\" fmla=\"val 50000\"/></a:avLst>"
                                   "<a:gdLst><a:gd name=\"x\" fmla=\" */ w adj 100000 \"/>"
                                   "<a:gd name=\"copy\" fmla=\"val adj\"/>"
                                   "<a:gd name=\"odd\" fmla=\"foo w 2\"/><a:gd name=\"two\" fmla=\"+-  3cd4 wd2 1\"/>"
                                   "</a:gdLst>");
    const TShapeGuideList& gd = geom->GetGdList();
    ASSERT_EQ(gd.Count(), 4);
    const auto& mulDiv = dynamic_cast<const TShapeMulDiv&>(gd.GetItem(0)->GetFormula());
    EXPECT_EQ(mulDiv.Args[0]->GetName(), u"w");
    // Compares addresses: the argument is the very guide in the adjust list, not a copy with the
    // same value.
    EXPECT_EQ(mulDiv.Args[1].get(), geom->GetAvList().GetItem(0).get());
    // A literal number is held as a guide without a name, which tells it apart from "w" and "adj".
    EXPECT_TRUE(mulDiv.Args[2]->GetName().empty());
    EXPECT_EQ(mulDiv.GetFormulaText(), u"*/ w adj 100000");
    // "val" of a guide copies its formula; an unknown operator keeps the text and gives 0.
    EXPECT_TRUE(gd.GetItem(1)->GetFormula().Equals(TShapeVal(50000)));
    EXPECT_EQ(gd.GetItem(2)->GetFormula().GetFormulaText(), u" foo w 2");
    const TShapeEvalId id = NewShapeEvalId();
    const TDrawingRelativeRect box = TDrawingRelativeRect::Create(0, 0, 200, 100);
    // 200 * 50000 / 100000 = 100.
    EXPECT_EQ(gd.GetItem(0)->Evaluate(0, box, id), 100);
    EXPECT_EQ(gd.GetItem(2)->Evaluate(0, box, id), 0);
    // The operator adds the first two arguments and subtracts the third: 3cd4 is 270 degrees, or
    // 16200000, and wd2 is half of 200.
    EXPECT_EQ(gd.GetItem(3)->Evaluate(0, box, id), 16200000 + 100 - 1);
}

TEST(XlsxShapeReader, PathsAndTheirDefaults) {
    IShapeGeom geom = ReadCustGeom(
        "<a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/><a:pathLst><a:path><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>"
        "<a:lnTo><a:pt x=\"w\" y=\"h\"/><a:ext/></a:lnTo><a:unknown/><a:close/></a:path>"
        "<a:path w=\"10\" h=\"20\" fill=\"darkenLess\" stroke=\"0\" extrusionOk=\"false\">"
        "<a:cubicBezTo><a:pt x=\"5\" y=\"10\"/><a:pt x=\"10\" y=\"20\"/><a:pt x=\"0\" y=\"0\"/></a:cubicBezTo>"
        "<a:arcTo wR=\"1\" hR=\"2\" stAng=\"0\" swAng=\"cd4\"/></a:path></a:pathLst>");
    ASSERT_EQ(geom->GetPaths().size(), 2u);
    const TShapePath& plain = *geom->GetPaths()[0];
    EXPECT_EQ(plain.W, 0);
    EXPECT_EQ(plain.H, 0);
    EXPECT_EQ(plain.Fill, TShapePathFill::Norm);
    EXPECT_TRUE(plain.Stroke);
    EXPECT_TRUE(plain.ExtrusionOk);
    // Move, line and close: the ext inside the line and the unknown element are skipped without an
    // error and without leaving an action.
    ASSERT_EQ(plain.Actions.size(), 3u);
    EXPECT_EQ(plain.Actions[1]->Kind, TShapeActionKind::LineTo);
    const TShapePath& scaled = *geom->GetPaths()[1];
    EXPECT_EQ(scaled.Fill, TShapePathFill::DarkenLess);
    // The two flags are written differently, "0" here and "false" for extrusionOk, so both
    // spellings of a false value are covered.
    EXPECT_FALSE(scaled.Stroke);
    EXPECT_FALSE(scaled.ExtrusionOk);
    const auto& arc = dynamic_cast<const TShapeActionArcTo&>(*scaled.Actions[1]);
    EXPECT_EQ(arc.HR->Evaluate(0, Box, 1), 2);
    EXPECT_EQ(arc.WR->Evaluate(0, Box, 1), 1);
    // The path's 10 x 20 space stretched over the box: (5, 10) is its middle.
    std::vector<TPoint> pts = PathPoints(*geom->GetPaths()[1], Box, NewShapeEvalId());
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_DOUBLE_EQ(pts[0].X, 36);
    EXPECT_DOUBLE_EQ(pts[0].Y, 18);
    EXPECT_DOUBLE_EQ(pts[1].X, 72);
}

TEST(XlsxShapeReader, DamagedGeometriesFailCleanly) {
    struct TCase {
        const char* Children;
        const char* Error;
    };
    // Missing or surplus parts count as an invalid file, while an argument that is no known guide
    // name is taken as a number and fails as a conversion. 99999999999 would fit in 64 bits, so
    // literals have a narrower limit. A point without its y also ends as a conversion error.
    const TCase cases[] = {
        {"<a:gdLst><a:gd name=\"x\" fmla=\"*/ w 2\"/></a:gdLst>", "invalid"},
        {"<a:gdLst><a:gd name=\"x\" fmla=\"+- w nowhere 1\"/></a:gdLst>", "convert"},
        {"<a:gdLst><a:gd name=\"x\" fmla=\"+- -w 1 1\"/></a:gdLst>", "convert"},
        {"<a:gdLst><a:gd name=\"x\" fmla=\"+- 99999999999 1 1\"/></a:gdLst>", "convert"},
        {"<a:gdLst><a:gd name=\"x\" fmla=\"val\"/></a:gdLst>", "invalid"},
        {"<a:pathLst><a:path><a:moveTo><a:pt x=\"1\" y=\"1\"/><a:pt x=\"2\" y=\"2\"/></a:moveTo></a:path></a:pathLst>",
         "invalid"},
        {"<a:pathLst><a:path><a:lnTo/></a:path></a:pathLst>", "invalid"},
        {"<a:cxnLst><a:cxn ang=\"0\"/></a:cxnLst>", "invalid"},
        {"<a:pathLst><a:path><a:lnTo><a:pt x=\"1\"/></a:lnTo></a:path></a:pathLst>", "convert"},
        {"<a:pathLst><a:path>", "invalid"},
    };
    const auto IsConversionError = [](TEngineError error) {
        for (TEngineError conversion :
             {TEngineError::NotAnInteger, TEngineError::NameNotAnInteger, TEngineError::NotAFloat,
              TEngineError::NumberOutOfRange, TEngineError::UriEscapeInvalid, TEngineError::DateTimeInvalid,
              TEngineError::DateTextInvalid})
            if (error == conversion) return true;
        return false;
    };
    for (const TCase& c : cases) {
        // Stays "none" if the geometry loads, which matches no row of the table, so a damaged
        // geometry that is accepted fails the test.
        std::string kind = "none";
        try {
            ReadCustGeom(c.Children);
        } catch (const EDevuRerException& e) {
            const TEngineError error = e.Error();
            // The first match wins, so the order matters for an error that belongs to more than
            // one group; FileInvalid is named before the wider groups are asked.
            kind = IsCoreError(error)                   ? "core"
                   : error == TEngineError::FileInvalid ? "invalid"
                   : IsAdapterError(error)              ? "adapter"
                   : IsConversionError(error)           ? "convert"
                   : IsEngineMessage(error)             ? "xml"
                                                        : "other";
        }
        EXPECT_EQ(kind, c.Error) << c.Children;
    }
    // The default namespace comes back also after a failure.
    TMemoryStream stream =
        ShapeXml("<a:custGeom " + kANamespace + "><a:gdLst><a:gd fmla=\"*/\"/></a:gdLst></a:custGeom>");
    TOpenXmlReader reader(stream, false);
    // A value other than empty is needed here: it tells restoring the old namespace apart from
    // merely clearing it. ReadCustGeom cannot be used, as it keeps its reader to itself.
    reader.SetDefaultNamespace(u"before");
    reader.NextTag();
    EXPECT_ENGINE_ERROR(TXlsxShapeReader(reader).ReadGeometry(u"x"), TEngineError::FileInvalid);
    EXPECT_EQ(reader.DefaultNamespace(), u"before");
}

TEST(XlsxShapeReader, EmptyElementGivesEmptyGeometryAndReaderMovesOn) {
    TMemoryStream stream = ShapeXml("<r " + kANamespace + "><a:custGeom/><a:next/></r>");
    TOpenXmlReader reader(stream, false);
    reader.NextTag();
    // The first call lands on r, this one on the empty custGeom.
    reader.NextTag();
    IShapeGeom geom = TXlsxShapeReader(reader).ReadGeometry(u"empty");
    EXPECT_EQ(geom->GetName(), u"empty");
    EXPECT_EQ(geom->GetAvList().Count() + geom->GetGdList().Count(), 0);
    EXPECT_TRUE(geom->GetPaths().empty());
    EXPECT_EQ(geom->GetTextRect(), nullptr);
    // Reading an element without an end tag of its own must still leave the reader on the
    // following sibling, neither on custGeom nor past next.
    EXPECT_EQ(reader.GetLocalName(), u"next");
}

TEST(PresetShapes, DefinitionsOfAnotherRootOrNoneFail) {
    TMemoryStream other = ShapeXml("<presetShapes><rect/></presetShapes>");
    EXPECT_ENGINE_ERROR(ReadPresetShapeDefinitions(other), TEngineError::PresetShapesRootUnexpected);
    // The root's spelling has to stay exactly as it is: with this name the reader accepts the root
    // and fails for want of shapes, with InternalError. Any other name ends in the error of the
    // first case.
    TMemoryStream empty = ShapeXml("<presetShapeDefinitons></presetShapeDefinitons>");
    EXPECT_ENGINE_ERROR(ReadPresetShapeDefinitions(empty), TEngineError::InternalError);
}

TEST(PresetShapes, AdjustValueNamesAndUnits) {
    // The number is the option's value, 326 + N for adjN with N from 1 to 10; plain "adj" means
    // the first. Case is ignored. -1 is this test's own mark for a name that is refused, such as
    // an index of 0 or 11 or one with a sign.
    const std::pair<const char16_t*, std::int32_t> names[] = {
        {u"adj", 327},  {u"ADJ", 327}, {u"adj1", 327}, {u"ADJ3", 329}, {u"adj10", 336},
        {u"adj11", -1}, {u"adja", -1}, {u"adj0", -1},  {u"ad", -1},    {u"adj+1", -1}};
    for (const auto& [name, id] : names) {
        TShapeOption option = TShapeOption::None;
        EXPECT_EQ(AdjustNameToOption(name, option) ? static_cast<std::int32_t>(option) : -1, id) << ToUtf8(name);
    }
    std::int64_t def = 0;
    // 100000 in DrawingML corresponds to 21600 in Office Art units. The call also fills def with
    // the default for that shape and option.
    EXPECT_EQ(AdjustFromDrawingML(TShapeOption::adjustValue, TShapeType::Rectangle, def, 100000), 21600);
    EXPECT_EQ(def, 10800);
    // In proportion 150000 would be 32400. The first adjust value of shape type 66 gives 21600
    // instead, while its second, on the next line, does give 32400, so the conversion depends on
    // both shape and option.
    EXPECT_EQ(AdjustFromDrawingML(TShapeOption::adjustValue, static_cast<TShapeType>(66), def, 150000), 21600);
    EXPECT_EQ(AdjustFromDrawingML(TShapeOption::adjust2Value, static_cast<TShapeType>(66), def, 150000), 32400);
    // 16667 * 21600 / 100000 = 3600.07, which comes out as the whole number 3600.
    EXPECT_EQ(AdjustFromDrawingML(TShapeOption::adjustValue, TShapeType::RoundRectangle, def, 16667), 3600);
    EXPECT_EQ(def, 3424);
    // Zero does not become zero for each shape: type 96 has a range of its own.
    EXPECT_EQ(AdjustFromDrawingML(TShapeOption::adjustValue, static_cast<TShapeType>(96), def, 0), 16515);
    EXPECT_EQ(def, 17400);
    EXPECT_EQ(AdjustToDrawingML(21600), 100000);
    EXPECT_EQ(AdjustToDrawingML(5400), 25000);
    // Values from a file far outside the range stay inside 64 bits.
    EXPECT_EQ(AdjustToDrawingML(INT64_MAX), 9200000000000000000);
    // About 0.216 times the input. The expected number is a multiple of 256, the spacing of
    // doubles of this size; the exact product ends in 574 and would not match.
    EXPECT_EQ(AdjustFromDrawingML(TShapeOption::adjust2Value, TShapeType::Arrow, def, -INT64_MAX),
              -1992248359960631552);
}

} // namespace
} // namespace sorvelin::engine

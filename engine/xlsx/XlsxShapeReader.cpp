/*
 * Turns the XML of a DrawingML geometry into a shape geometry, and a whole document of preset
 * definitions into a table of geometries keyed by element name. ReadGeometry creates the geometry,
 * switches the reader's default namespace and lets TGeometryReader walk the children. Names used
 * in formulas, points, handles and paths are looked up among the guides the geometry holds at that
 * moment, so the order of the document matters. One item count runs through a whole geometry, and
 * a callback given to ForEachChild has to leave the reader past its element.
 */
#include "engine/xlsx/XlsxShapeReader.h"

#include "engine/drawing/PresetShapes.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// Far more than any real shape holds; a file with more is damaged or hostile.
constexpr std::size_t MaxGeometryItems = 1 << 18;

// Holds the reader and the geometry by reference, so both must outlive it. An instance serves one
// geometry, because FItems is not set back to zero.
class TGeometryReader {
public:
    TGeometryReader(TOpenXmlReader& reader, TShapeGeom& geom) : R(reader), G(geom) {}

    // Children are handled as they come, without sorting: a path list placed ahead of the guide
    // list would not find those guides, and their names would be taken for integers. Each branch
    // consumes its element, by SkipTag or by running through its children.
    void ReadChildren() {
        R.ForEachChild([&] {
            if (R.IsTag(u"avLst"))
                ReadGuides(G.GetAvList());
            else if (R.IsTag(u"gdLst"))
                ReadGuides(G.GetGdList());
            else if (R.IsTag(u"ahLst"))
                ReadHandles();
            else if (R.IsTag(u"cxnLst"))
                ReadConnections();
            else if (R.IsTag(u"rect"))
                ReadTextRect();
            else if (R.IsTag(u"pathLst"))
                ReadPaths();
            else
                R.SkipTag();
        });
    }

private:
    // The increment comes first, so item 262144 is still accepted and the next one raises. Guides,
    // points, handles, connections, paths, path children and literals share this one budget.
    void Count() {
        if (++FItems > MaxGeometryItems) RaiseFileInvalid();
    }

    // A guide of the geometry, a built-in variable, or an integer literal.
    IShapeGuide Resolve(const std::u16string& name) {
        // A guide that is found is shared and costs nothing. A literal makes a new nameless guide
        // at each use, which is why it is counted: a point with the literals 0 and 0 uses up three
        // items, one of them for itself.
        IShapeGuide guide;
        if (G.FindGuide(name, true, guide)) return guide;
        Count();
        return std::make_shared<TShapeGuide>(u"", std::make_unique<TShapeVal>(StrToIntInv(name)));
    }

    IShapeGuide ResolveAttribute(std::u16string_view attribute) { return Resolve(R.GetAttribute(attribute)); }

    // Absent when the attribute is.
    IShapeGuide OptionalAttribute(std::u16string_view attribute) {
        const std::u16string* value = R.FindAttribute(attribute);
        return value ? Resolve(*value) : nullptr;
    }

    std::unique_ptr<TShapeFormula> ParseFormula(const std::u16string& text) {
        std::vector<std::u16string> parts;
        std::size_t i = 0;
        while (i < text.size()) {
            // A run of spaces counts as one separator. Only the space separates: a tab would stay
            // inside its word.
            while (i < text.size() && text[i] == u' ')
                ++i;
            std::size_t j = i;
            while (j < text.size() && text[j] != u' ')
                ++j;
            if (j > i) parts.emplace_back(text.substr(i, j - i));
            i = j;
        }
        // Text without any word, like text with an unknown operator further down, becomes an
        // undefined formula that is given the text, and the read goes on.
        if (parts.empty()) return std::make_unique<TShapeUndefFormula>(text);
        if (parts[0] == u"val") {
            if (parts.size() < 2) RaiseFileInvalid();
            IShapeGuide guide;
            // A guide owns its formula through a unique_ptr, so "val adj" takes a clone of the
            // formula of adj. With "val 5" no guide is found and the result is the plain value 5.
            if (G.FindGuide(parts[1], true, guide)) return guide->GetFormula().Clone(G, 0);
            return std::make_unique<TShapeVal>(StrToIntInv(parts[1]));
        }
        TShapeOperator op;
        if (!FindShapeOperator(parts[0], op)) return std::make_unique<TShapeUndefFormula>(text);
        const std::size_t arity = ShapeOperatorArity(op);
        // The operator is itself a part, hence the extra one: an arity of 2 needs three parts.
        // Without this check the loop below would index past the end of the vector.
        if (parts.size() < arity + 1) RaiseFileInvalid();
        std::vector<IShapeGuide> args;
        for (std::size_t k = 1; k <= arity; ++k)
            args.push_back(Resolve(parts[k]));
        return CreateShapeFormula(op, args);
    }

    void ReadGuides(TShapeGuideList& list) {
        R.ForEachChild([&] {
            if (!R.IsTag(u"gd")) {
                R.SkipTag();
                return;
            }
            Count();
            const std::u16string name = R.GetAttribute(u"name");
            const std::u16string fmla = R.GetAttribute(u"fmla");
            // The formula is built before its guide joins the list, so a name in it cannot refer
            // to the guide being defined, only to what was there before.
            auto formula = ParseFormula(std::u16string(TrimText(fmla)));
            list.Add(std::make_shared<TShapeGuide>(name, std::move(formula)));
            R.SkipTag();
        });
    }

    // The points of the current element's children of that name, other children skipped.
    std::vector<TShapePoint> ReadPoints(std::u16string_view childName) {
        std::vector<TShapePoint> points;
        R.ForEachChild([&] {
            if (R.IsTag(childName)) {
                Count();
                // Both attributes must be taken while the reader is still on the point's tag; the
                // SkipTag below moves it on.
                points.push_back(TShapePoint{ResolveAttribute(u"x"), ResolveAttribute(u"y")});
            }
            R.SkipTag();
        });
        return points;
    }

    TShapePoint ReadOnePoint(std::u16string_view childName) {
        std::vector<TShapePoint> points = ReadPoints(childName);
        // No point and two points both raise, which makes the access to points[0] below valid.
        if (points.size() != 1) RaiseFileInvalid();
        return std::move(points[0]);
    }

    // In both kinds of handle the attributes come first and pos last, since ReadOnePoint moves the
    // reader off the start tag and through the children. That consumes the element, so these
    // branches need no SkipTag. Absent references and limits stay null, while pos is required.
    void ReadHandles() {
        R.ForEachChild([&] {
            if (R.IsTag(u"ahXY")) {
                Count();
                auto h = std::make_unique<TShapeAdjustHandleXY>();
                h->GdRefX = OptionalAttribute(u"gdRefX");
                h->MinX = OptionalAttribute(u"minX");
                h->MaxX = OptionalAttribute(u"maxX");
                h->GdRefY = OptionalAttribute(u"gdRefY");
                h->MinY = OptionalAttribute(u"minY");
                h->MaxY = OptionalAttribute(u"maxY");
                h->Pos = ReadOnePoint(u"pos");
                G.GetAdjustHandles().push_back(std::move(h));
            } else if (R.IsTag(u"ahPolar")) {
                Count();
                auto h = std::make_unique<TShapeAdjustHandlePolar>();
                h->GdRefR = OptionalAttribute(u"gdRefR");
                h->MinR = OptionalAttribute(u"minR");
                h->MaxR = OptionalAttribute(u"maxR");
                h->GdRefAng = OptionalAttribute(u"gdRefAng");
                h->MinAng = OptionalAttribute(u"minAng");
                h->MaxAng = OptionalAttribute(u"maxAng");
                h->Pos = ReadOnePoint(u"pos");
                G.GetAdjustHandles().push_back(std::move(h));
            } else {
                R.SkipTag();
            }
        });
    }

    void ReadConnections() {
        R.ForEachChild([&] {
            if (!R.IsTag(u"cxn")) {
                R.SkipTag();
                return;
            }
            Count();
            auto c = std::make_unique<TShapeConnection>();
            // Has to be read before ReadOnePoint leaves the start tag.
            c->Ang = ResolveAttribute(u"ang");
            c->Pos = ReadOnePoint(u"pos");
            G.GetConnections().push_back(std::move(c));
        });
    }

    void ReadTextRect() {
        auto rect = std::make_unique<TShapeTextRect>();
        rect->L = ResolveAttribute(u"l");
        rect->T = ResolveAttribute(u"t");
        rect->R = ResolveAttribute(u"r");
        rect->B = ResolveAttribute(u"b");
        G.SetTextRect(std::move(rect));
        R.SkipTag();
    }

    // An absent attribute and an unknown word both give Norm, so an unfamiliar fill does not stop
    // the read.
    static TShapePathFill PathFill(const std::u16string* text) {
        if (!text) return TShapePathFill::Norm;
        if (*text == u"none") return TShapePathFill::None;
        if (*text == u"lighten") return TShapePathFill::Lighten;
        if (*text == u"lightenLess") return TShapePathFill::LightenLess;
        if (*text == u"darken") return TShapePathFill::Darken;
        if (*text == u"darkenLess") return TShapePathFill::DarkenLess;
        return TShapePathFill::Norm;
    }

    void ReadPath() {
        auto path = std::make_unique<TShapePath>();
        path->W = R.GetAttributeInt(u"w", 0);
        path->H = R.GetAttributeInt(u"h", 0);
        path->Fill = PathFill(R.FindAttribute(u"fill"));
        path->Stroke = R.GetAttributeBool(u"stroke", true);
        path->ExtrusionOk = R.GetAttributeBool(u"extrusionOk", true);
        R.ForEachChild([&] {
            // Counted for each child, also one that is skipped below. A moveTo costs two items,
            // itself and its point, plus one for each literal coordinate.
            Count();
            if (R.IsTag(u"moveTo")) {
                path->Actions.push_back(std::make_unique<TShapeActionMoveTo>(ReadOnePoint(u"pt")));
            } else if (R.IsTag(u"lnTo")) {
                path->Actions.push_back(std::make_unique<TShapeActionLineTo>(ReadOnePoint(u"pt")));
            } else if (R.IsTag(u"arcTo")) {
                IShapeGuide wR = ResolveAttribute(u"wR");
                IShapeGuide hR = ResolveAttribute(u"hR");
                IShapeGuide stAng = ResolveAttribute(u"stAng");
                IShapeGuide swAng = ResolveAttribute(u"swAng");
                // hR is passed ahead of wR, the reverse of the order they are read in. All four
                // are guides of one type, so the compiler would not notice a swap.
                path->Actions.push_back(std::make_unique<TShapeActionArcTo>(hR, wR, stAng, swAng));
                R.SkipTag();
            } else if (R.IsTag(u"close")) {
                path->Actions.push_back(std::make_unique<TShapeActionClose>());
                R.SkipTag();
            } else if (R.IsTag(u"cubicBezTo")) {
                path->Actions.push_back(std::make_unique<TShapeActionCubicBezierTo>(ReadPoints(u"pt")));
            } else if (R.IsTag(u"quadBezTo")) {
                path->Actions.push_back(std::make_unique<TShapeActionQuadBezierTo>(ReadPoints(u"pt")));
            } else {
                R.SkipTag();
            }
        });
        // The path joins the geometry only when its actions are complete; a failure midway adds no
        // partial path.
        G.GetPaths().push_back(std::move(path));
    }

    void ReadPaths() {
        R.ForEachChild([&] {
            if (R.IsTag(u"path")) {
                Count();
                ReadPath();
            } else {
                R.SkipTag();
            }
        });
    }

    TOpenXmlReader& R;
    TShapeGeom& G;
    std::size_t FItems = 0;
};

// The reader's default namespace for the time of a read, also when it fails.
class TDefaultNamespaceScope {
public:
    // The old namespace is copied in the initialiser list, before the body replaces it.
    TDefaultNamespaceScope(TOpenXmlReader& reader, std::u16string ns)
        : FReader(reader), FPrevious(reader.DefaultNamespace()) {
        reader.SetDefaultNamespace(std::move(ns));
    }
    ~TDefaultNamespaceScope() { FReader.SetDefaultNamespace(std::move(FPrevious)); }
    // A copy would restore the namespace a second time from its own destructor.
    TDefaultNamespaceScope(const TDefaultNamespaceScope&) = delete;
    TDefaultNamespaceScope& operator=(const TDefaultNamespaceScope&) = delete;

private:
    TOpenXmlReader& FReader;
    std::u16string FPrevious;
};

} // namespace

IShapeGeom TXlsxShapeReader::ReadGeometry(const std::u16string& name) {
    IShapeGeom geom = CreateShapeGeom(name);
    // Declared ahead of the reading, so that its destructor runs after it. The TGeometryReader is
    // a temporary, which gives each geometry a fresh item count.
    TDefaultNamespaceScope scope(FReader, FReader.Namespaces->DrawingMlNs);
    TGeometryReader(FReader, *geom).ReadChildren();
    return geom;
}

// Each child of the first root element is a preset, stored under its tag name; a repeated name
// replaces the earlier geometry. Later root elements are skipped.
std::unique_ptr<TPresetShapeTable> ReadPresetShapeDefinitions(TStream& xml) {
    TOpenXmlReader reader(xml, false);
    auto table = std::make_unique<TPresetShapeTable>();
    bool seenRoot = false;
    reader.ForEachRootElement([&] {
        if (seenRoot) {
            reader.SkipTag();
            return;
        }
        seenRoot = true;
        // The root is matched letter for letter in this spelling. Changing it to "Definitions"
        // would reject the documents accepted now.
        if (reader.GetLocalName() != u"presetShapeDefinitons")
            Raise(TEngineError::PresetShapesRootUnexpected, {reader.GetLocalName()});
        reader.ForEachChild([&] {
            // Copied, because ReadGeometry moves the reader on and the name is still needed as the
            // key.
            const std::u16string name = reader.GetLocalName();
            (*table)[name] = TXlsxShapeReader(reader).ReadGeometry(name);
        });
    });
    // Reached with an empty table when there is no root element or the root has no children.
    if (table->empty()) Raise(TEngineError::InternalError);
    return table;
}

} // namespace sorvelin::engine

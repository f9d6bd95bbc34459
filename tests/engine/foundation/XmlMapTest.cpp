/*
 * Checks the XML map container: emptiness, index bounds, deep copies and equality. The tests start
 * either from an empty map or from a sample with its fields filled in, and change one thing at a
 * time. Maps are handled through the interface, while equality and hash code are reached through
 * the concrete class.
 */
#include "engine/foundation/XmlMap.h"

#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {

// Two schemas and one map with every field set.
std::shared_ptr<IXmlMap> Sample() {
    auto map = CreateXmlMap();
    map->SetSelectionNamespaces(u"xmlns:ns1='urn:a'");
    // The two schemas differ in their ID alone, which the order test relies on.
    for (const char16_t* id : {u"Schema1", u"Schema2"}) {
        TXmlMapSchema& s = map->AddSchema();
        s.ID = id;
        s.Namespace = u"urn:a";
        s.SchemaLanguage = u"xsd";
        s.SchemaRef = u"ref";
        s.SchemaXml = u"<xsd:schema/>";
    }
    TXmlMapMap& m = map->AddMap();
    m.ID = 1;
    m.Name = u"root_Map";
    m.RootElement = u"root";
    m.SchemaID = u"Schema1";
    m.ShowImportExportValidationErrors = true;
    m.AutoFit = true;
    m.PreserveFormat = true;
    m.DataBinding->DataBindingName = u"b";
    m.DataBinding->FileBinding = true;
    m.DataBinding->ConnectionID = 7;
    m.DataBinding->FileBindingName = u"data.xml";
    m.DataBinding->DataBindingLoadMode = 2;
    m.DataBinding->BindingXml = u"<x/>";
    return map;
}

// Equals and GetHashCode are called on the concrete type. The cast is to a reference, so an object
// of another class would throw std::bad_cast and not yield null.
const TXmlMap& AsObject(const std::shared_ptr<IXmlMap>& map) {
    return dynamic_cast<const TXmlMap&>(*map);
}

} // namespace

TEST(XmlMap, Emptiness) {
    auto map = CreateXmlMap();
    EXPECT_TRUE(map->IsEmpty());
    map->SetSelectionNamespaces(u"xmlns:a='b'");
    EXPECT_FALSE(map->IsEmpty());
    // Copying from null resets the map to empty, selection namespaces included.
    map->CopyFrom(nullptr);
    EXPECT_TRUE(map->IsEmpty());
    map->AddMap();
    EXPECT_FALSE(map->IsEmpty());
    map->ClearMaps();
    EXPECT_TRUE(map->IsEmpty());
}

TEST(XmlMap, IndexOutOfBounds) {
    auto map = Sample();
    // The sample holds one map, so -1 and 1 are the nearest indexes outside on either side.
    for (int index : {-1, 1}) {
        try {
            map->GetMap(index);
            FAIL() << index;
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::IndexOutOfBounds);
            EXPECT_EQ(e.Message(), u"Index out of bounds");
        }
    }
    EXPECT_ENGINE_ERROR(map->GetSchema(2), TEngineError::IndexOutOfBounds);
    EXPECT_EQ(map->GetSchema(1).ID, u"Schema2");
}

TEST(XmlMap, CloneIsEqualAndIndependent) {
    auto source = Sample();
    auto clone = source->Clone();
    EXPECT_TRUE(AsObject(clone).Equals(AsObject(source)));
    // Equal maps must have equal hash codes, so a field added to the hash must also count in
    // Equals.
    EXPECT_EQ(AsObject(clone).GetHashCode(), AsObject(source).GetHashCode());
    EXPECT_NE(&clone->GetMap(0), &source->GetMap(0));
    EXPECT_NE(clone->GetMap(0).DataBinding.get(), source->GetMap(0).DataBinding.get());

    // The data binding is an object of its own behind a pointer; a shallow copy would let this
    // change reach the source.
    clone->GetMap(0).DataBinding->ConnectionID = 8;
    EXPECT_EQ(source->GetMap(0).DataBinding->ConnectionID, 7);
    EXPECT_FALSE(AsObject(clone).Equals(AsObject(source)));
    // The clone must stay readable after the source is gone.
    source.reset();
    EXPECT_EQ(clone->GetSchema(1).SchemaXml, u"<xsd:schema/>");
}

TEST(XmlMap, EqualityLooksAtEveryFieldAndTheOrder) {
    auto a = Sample();
    auto b = Sample();
    ASSERT_TRUE(AsObject(a).Equals(AsObject(b)));
    b->GetMap(0).AutoFit = false;
    EXPECT_FALSE(AsObject(a).Equals(AsObject(b)));

    // The same schemas in a different order.
    auto c = Sample();
    // All other schema fields are equal, so swapping the IDs amounts to swapping the schemas.
    std::swap(c->GetSchema(0).ID, c->GetSchema(1).ID);
    EXPECT_FALSE(AsObject(a).Equals(AsObject(c)));

    auto d = Sample();
    d->GetMap(0).DataBinding->BindingXml = u"<y/>";
    EXPECT_FALSE(AsObject(a).Equals(AsObject(d)));
    // Null resets the binding's fields and keeps the binding object itself.
    d->GetMap(0).DataBinding->CopyFrom(nullptr);
    EXPECT_EQ(d->GetMap(0).DataBinding->ConnectionID, 0);
    EXPECT_FALSE(d->GetMap(0).DataBinding->FileBinding);
}

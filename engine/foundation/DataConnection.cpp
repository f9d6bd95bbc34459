/*
 * Implements equality and hashing for the data connection model, along with index-checked access
 * to its lists. Each Equals first narrows the other object with Same and then compares field by
 * field. The matching GetHashCode is built from fields compared there, so a field added to a class
 * has to be considered in both methods. Calls run downward: the connection list asks its
 * connections, a connection asks its property objects, and those with item lists ask the lists.
 */
#include "engine/foundation/DataConnection.h"

#include <typeinfo>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// Returns the other object as a T only when both have exactly the same runtime type, otherwise
// null. The static_cast checks nothing itself, so the typeid test has to come first, and T must be
// the caller's own class.
template <class T> const T* Same(const TDevuRerObject& a, const TDevuRerObject& b) {
    if (typeid(a) != typeid(b)) return nullptr;
    return static_cast<const T*>(&b);
}

// Two empty optionals are equal, and an empty one differs from one holding 0 or false. Presence is
// compared first, so *b is read only when both hold a value.
template <class T> bool OptEquals(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// An empty optional contributes 0, while a present one mixes true with its value, so that a
// present 0 is not simply hashed as absent.
template <class T> std::uint32_t OptHash(const std::optional<T>& v) {
    return v ? HashValues(true, *v) : 0u;
}

// A missing object is represented by the caller's seed. TDataConnection passes a different seed
// for each of its five slots.
std::uint32_t ObjHash(const TDevuRerObject* object, std::int32_t seed) {
    return object ? static_cast<std::uint32_t>(object->GetHashCode()) : static_cast<std::uint32_t>(seed);
}

template <class E> std::int32_t Code(E value) {
    return static_cast<std::int32_t>(value);
}

} // namespace

// Although const, it hands out a modifiable reference, because constness covers the list's
// pointers and not the items they own. Negative indexes are rejected before the cast to size_t,
// which would turn -1 into a huge offset.
template <class T> T& TDataConnectionItemList<T>::operator[](std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

// Items are compared pairwise, so order matters. The count test must precede the loop, which reads
// the other list with this list's bounds.
template <class T> bool TDataConnectionItemList<T>::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnectionItemList<T>>(*this, other);
    if (!o || o->Count() != Count()) return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (!FItems[i]->Equals(*o->FItems[i])) return false;
    return true;
}

// Starts from the count and folds in each position with its item's hash. For items A and B the
// chain is 2, then HashValues(2, 0, hash of A), then HashValues(that, 1, hash of B). An empty list
// hashes to 0.
template <class T> std::int32_t TDataConnectionItemList<T>::GetHashCode() const {
    std::uint32_t h = static_cast<std::uint32_t>(Count());
    for (std::size_t i = 0; i < FItems.size(); ++i)
        h = HashValues(h, static_cast<std::int32_t>(i), static_cast<std::uint32_t>(FItems[i]->GetHashCode()));
    return static_cast<std::int32_t>(h);
}

// The template's indexer, Equals and GetHashCode are defined in this source file, so they are
// instantiated here for the item types other sources use. A new item type needs its own line, or
// its users fail to link.
template class TDataConnectionItemList<TDataConnectionTable>;
template class TDataConnectionItemList<TDataConnectionTextField>;
template class TDataConnectionItemList<TDataConnectionParameter>;

bool TDataConnectionDbProperties::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnectionDbProperties>(*this, other);
    return o && Connection == o->Connection && Command == o->Command && ServerCommand == o->ServerCommand &&
           CommandType == o->CommandType;
}

std::int32_t TDataConnectionDbProperties::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(std::u16string_view(Connection), std::u16string_view(Command),
                                                std::u16string_view(ServerCommand), CommandType));
}

bool TDataConnectionOlapProperties::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnectionOlapProperties>(*this, other);
    return o && Local == o->Local && LocalConnection == o->LocalConnection && LocalRefresh == o->LocalRefresh &&
           SendLocale == o->SendLocale && RowDrillCount == o->RowDrillCount && ServerFill == o->ServerFill &&
           ServerNumberFormat == o->ServerNumberFormat && ServerFont == o->ServerFont &&
           ServerFontColor == o->ServerFontColor;
}

std::int32_t TDataConnectionOlapProperties::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(Local, std::u16string_view(LocalConnection), LocalRefresh, SendLocale,
                                                RowDrillCount, ServerFill, ServerNumberFormat, ServerFont,
                                                ServerFontColor));
}

bool TDataConnectionTable::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnectionTable>(*this, other);
    return o && Name == o->Name && OptEquals(Index, o->Index);
}

// An index, when present, is the whole hash and the name is left out. Tables with index 3 and
// different names share the hash 3, yet Equals still tells them apart. A placeholder with neither
// gives 0, the same as index 0.
std::int32_t TDataConnectionTable::GetHashCode() const {
    if (Index) return *Index;
    return Name.empty() ? 0 : static_cast<std::int32_t>(HashValue(std::u16string_view(Name)));
}

// The table list is compared by its own Equals, so the same tables in another order make the
// properties unequal.
bool TDataConnectionWebQueryProperties::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnectionWebQueryProperties>(*this, other);
    return o && Tables.Equals(o->Tables) && Xml == o->Xml && SourceData == o->SourceData && ParsePre == o->ParsePre &&
           Consecutive == o->Consecutive && FirstRow == o->FirstRow && Xl97 == o->Xl97 && TextDates == o->TextDates &&
           Xl2000 == o->Xl2000 && Url == o->Url && Post == o->Post && HtmlTables == o->HtmlTables &&
           HtmlFormat == o->HtmlFormat && EditPage == o->EditPage;
}

std::int32_t TDataConnectionWebQueryProperties::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(Tables.GetHashCode(), Xml, SourceData, ParsePre, Consecutive, FirstRow,
                                                Xl97, TextDates, Xl2000, std::u16string_view(Url),
                                                std::u16string_view(Post), HtmlTables, Code(HtmlFormat),
                                                std::u16string_view(EditPage)));
}

bool TDataConnectionTextField::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnectionTextField>(*this, other);
    return o && Position == o->Position && FieldType == o->FieldType;
}

std::int32_t TDataConnectionTextField::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(Position, Code(FieldType)));
}

bool TDataConnectionTextImportProperties::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnectionTextImportProperties>(*this, other);
    return o && TextFields.Equals(o->TextFields) && Prompt == o->Prompt && FileType == o->FileType &&
           CharacterSet == o->CharacterSet && FirstRow == o->FirstRow && SourceFile == o->SourceFile &&
           Delimited == o->Delimited && DecimalSeparator == o->DecimalSeparator &&
           ThousandsSeparator == o->ThousandsSeparator && Tab == o->Tab && Space == o->Space && Comma == o->Comma &&
           Semicolon == o->Semicolon && Consecutive == o->Consecutive && Qualifier == o->Qualifier &&
           Delimiter == o->Delimiter;
}

std::int32_t TDataConnectionTextImportProperties::GetHashCode() const {
    return static_cast<std::int32_t>(
        HashValues(TextFields.GetHashCode(), Prompt, Code(FileType), std::u16string_view(CharacterSet), FirstRow,
                   std::u16string_view(SourceFile), Delimited, std::u16string_view(DecimalSeparator),
                   std::u16string_view(ThousandsSeparator), Tab, Space, Comma, Semicolon, Consecutive, Code(Qualifier),
                   std::u16string_view(Delimiter)));
}

// The optional values are compared for presence as well as content, so IntegerValue 0 differs from
// no integer value.
bool TDataConnectionParameter::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnectionParameter>(*this, other);
    return o && Name == o->Name && SqlType == o->SqlType && ParameterType == o->ParameterType &&
           RefreshOnChange == o->RefreshOnChange && Prompt == o->Prompt && OptEquals(BooleanValue, o->BooleanValue) &&
           OptEquals(DoubleValue, o->DoubleValue) && OptEquals(IntegerValue, o->IntegerValue) &&
           StringValue == o->StringValue && Cell == o->Cell;
}

std::int32_t TDataConnectionParameter::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(std::u16string_view(Name), SqlType, Code(ParameterType),
                                                RefreshOnChange, std::u16string_view(Prompt), OptHash(BooleanValue),
                                                OptHash(DoubleValue), OptHash(IntegerValue),
                                                std::u16string_view(StringValue), std::u16string_view(Cell)));
}

// The five property objects go to ObjEquals as raw pointers, since any of them may be unset. State
// flags such as IsNew and Deleted count too, so connections that differ only in those are unequal.
bool TDataConnection::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnection>(*this, other);
    return o && ObjEquals(DbProperties.get(), o->DbProperties.get()) &&
           ObjEquals(OlapProperties.get(), o->OlapProperties.get()) &&
           ObjEquals(WebQueryProperties.get(), o->WebQueryProperties.get()) &&
           ObjEquals(TextImportProperties.get(), o->TextImportProperties.get()) &&
           ObjEquals(Parameters.get(), o->Parameters.get()) && Id == o->Id && SourceFile == o->SourceFile &&
           OdcFile == o->OdcFile && KeepAlive == o->KeepAlive && Interval == o->Interval && Name == o->Name &&
           Description == o->Description && ConnectionType == o->ConnectionType &&
           ReconnectionMethod == o->ReconnectionMethod && RefreshedVersion == o->RefreshedVersion &&
           MinRefreshableVersion == o->MinRefreshableVersion && SavePassword == o->SavePassword && IsNew == o->IsNew &&
           Deleted == o->Deleted && OnlyUseConnectionFile == o->OnlyUseConnectionFile && Background == o->Background &&
           RefreshOnLoad == o->RefreshOnLoad && SaveData == o->SaveData && Credentials == o->Credentials &&
           SingleSignOnId == o->SingleSignOnId;
}

std::int32_t TDataConnection::GetHashCode() const {
    // The property objects are first reduced to one number. With only DbProperties set, the inputs
    // are its hash followed by the seeds 5, 7, 11 and 13.
    const std::uint32_t objects = HashValues(ObjHash(DbProperties.get(), 3), ObjHash(OlapProperties.get(), 5),
                                             ObjHash(WebQueryProperties.get(), 7),
                                             ObjHash(TextImportProperties.get(), 11), ObjHash(Parameters.get(), 13));
    return static_cast<std::int32_t>(
        HashValues(objects, Id, std::u16string_view(SourceFile), std::u16string_view(OdcFile), KeepAlive, Interval,
                   std::u16string_view(Name), std::u16string_view(Description), ConnectionType, ReconnectionMethod,
                   static_cast<std::int32_t>(RefreshedVersion), static_cast<std::int32_t>(MinRefreshableVersion),
                   SavePassword, IsNew, Deleted, OnlyUseConnectionFile, Background, RefreshOnLoad, SaveData,
                   Code(Credentials), std::u16string_view(SingleSignOnId)));
}

// The list keeps ownership. The reference survives adding other connections, but not the
// replacement or deletion of this one. The slot must hold a connection, not null.
TDataConnection& TDataConnections::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

// Replaces an existing slot only: an index equal to Count() throws, so appending goes through Add.
// The pointer is taken by value, so on a bad index the passed connection is destroyed with the
// parameter.
void TDataConnections::SetItem(std::int32_t index, std::unique_ptr<TDataConnection> connection) {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FItems[static_cast<std::size_t>(index)] = std::move(connection);
}

// Returns the new entry's index: adding to a list of three gives 3.
std::int32_t TDataConnections::Add(std::unique_ptr<TDataConnection> connection) {
    FItems.push_back(std::move(connection));
    return Count() - 1;
}

// Destroys the connection and moves later ones down by one: deleting index 1 of four turns old
// index 2 into 1. A loop that deletes by index has to allow for this, for instance by running from
// the end.
void TDataConnections::Delete(std::int32_t index) {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FItems.erase(FItems.begin() + index);
}

bool TDataConnections::Equals(const TDevuRerObject& other) const {
    const auto* o = Same<TDataConnections>(*this, other);
    if (!o || o->Count() != Count()) return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (!ObjEquals(FItems[i].get(), o->FItems[i].get())) return false;
    return true;
}

// Null slots add no hash of their own, but they count towards the total and later entries keep
// their real index. A list of null and A gives HashValues(2, 1, hash of A), while A and null gives
// HashValues(2, 0, hash of A).
std::int32_t TDataConnections::GetHashCode() const {
    std::uint32_t h = static_cast<std::uint32_t>(Count());
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i])
            h = HashValues(h, static_cast<std::int32_t>(i), static_cast<std::uint32_t>(FItems[i]->GetHashCode()));
    return static_cast<std::int32_t>(h);
}

} // namespace sorvelin::engine

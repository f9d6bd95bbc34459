/*
 * Defines a data-only model in which a connection list owns connection records, and each record
 * owns optional property objects and an optional parameter list. Web query and text import
 * properties hold further lists by value, built on the same owning list template as the
 * parameters. The concrete classes override Equals and GetHashCode, so they compare by content and
 * not by address. Ownership runs through unique_ptr, so a record has no implicit copy.
 */
#pragma once
// A workbook's external data connections (database queries, OLAP sources, web
// queries, text imports and their parameters). The engine never refreshes
// them: it keeps the xlsx connections part as text and hands out this model
// for a program to inspect or change. Attribute names and meanings are those
// of the connections part; absent optional values are std::nullopt.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

// GetHashCode mixes in the numeric value, so renumbering an enumerator changes the hash of the
// records that use it.
enum class TCredentialsMethod : std::int32_t { Integrated = 0, None = 1, Stored = 2, Prompt = 3 };
enum class THtmlFormatKind : std::int32_t { None = 0, Rtf = 1, All = 2 };
enum class TTextFileType : std::int32_t { Mac = 0, Win = 1, Dos = 2, Lin = 3, Other = 4 };
enum class TTextQualifier : std::int32_t { DoubleQuote = 0, SingleQuote = 1, None = 2 };
enum class TTextFieldType : std::int32_t {
    General = 0,
    Text = 1,
    MDY = 2,
    DMY = 3,
    YMD = 4,
    MYD = 5,
    DYM = 6,
    YDM = 7,
    Skip = 8,
    EMD = 9
};
enum class TParameterKind : std::int32_t { Prompt = 0, Value = 1, Cell = 2 };

// An owning list whose indexer raises the engine's index error outside it.
template <class T> class TDataConnectionItemList : public TDevuRerObject {
public:
    // Reserves room up front, so the first four calls of Add do not reallocate the pointer array.
    TDataConnectionItemList() { FItems.reserve(4); }
    // Takes ownership and returns the new item's index, 0 for the first. The item must not be
    // null, because the indexer, Equals and GetHashCode dereference entries without a check.
    std::int32_t Add(std::unique_ptr<T> item) {
        FItems.push_back(std::move(item));
        return Count() - 1;
    }
    T& operator[](std::int32_t index) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

private:
    std::vector<std::unique_ptr<T>> FItems;
};

class TDataConnectionDbProperties : public TDevuRerObject {
public:
    std::u16string Connection, Command, ServerCommand;
    std::int32_t CommandType = 2;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class TDataConnectionOlapProperties : public TDevuRerObject {
public:
    bool Local = false;
    std::u16string LocalConnection;
    bool LocalRefresh = true;
    bool SendLocale = false;
    std::int32_t RowDrillCount = 0;
    // Like LocalRefresh, these start as true, so code that fills the object must write false
    // explicitly to turn one off.
    bool ServerFill = true, ServerNumberFormat = true, ServerFont = true, ServerFontColor = true;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

// A web query's table: by index, by name, or (neither) a placeholder for a missing one.
class TDataConnectionTable : public TDevuRerObject {
public:
    std::u16string Name;
    // An index of 0 is a real index; only nullopt means that the table is not given by index. When
    // set, it alone decides the hash.
    std::optional<std::int32_t> Index;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};
using TDataConnectionTables = TDataConnectionItemList<TDataConnectionTable>;

class TDataConnectionWebQueryProperties : public TDevuRerObject {
public:
    // Held by value, so the list exists even with no tables. Its unique_ptr entries make the whole
    // class non-copyable.
    TDataConnectionTables Tables;
    bool Xml = false, SourceData = false, ParsePre = false, Consecutive = false, FirstRow = false, Xl97 = false,
         TextDates = false, Xl2000 = false;
    std::u16string Url, Post;
    bool HtmlTables = false;
    THtmlFormatKind HtmlFormat = THtmlFormatKind::None;
    std::u16string EditPage;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class TDataConnectionTextField : public TDevuRerObject {
public:
    std::int32_t Position = 0;
    TTextFieldType FieldType = TTextFieldType::General;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};
using TDataConnectionTextFields = TDataConnectionItemList<TDataConnectionTextField>;

class TDataConnectionTextImportProperties : public TDevuRerObject {
public:
    TDataConnectionTextFields TextFields;
    bool Prompt = true;
    TTextFileType FileType = TTextFileType::Win;
    std::u16string CharacterSet;
    std::int32_t FirstRow = 1;
    std::u16string SourceFile;
    bool Delimited = true;
    // With these defaults a number is written as 1,234.5.
    std::u16string DecimalSeparator = u".", ThousandsSeparator = u",";
    // Separate flags, so several delimiters can be on at once; Delimiter below holds text of its
    // own beside them.
    bool Tab = true, Space = false, Comma = false, Semicolon = false, Consecutive = false;
    TTextQualifier Qualifier = TTextQualifier::DoubleQuote;
    std::u16string Delimiter;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class TDataConnectionParameter : public TDevuRerObject {
public:
    std::u16string Name;
    std::int32_t SqlType = 0;
    TParameterKind ParameterType = TParameterKind::Prompt;
    bool RefreshOnChange = false;
    std::u16string Prompt;
    // Optional, so that false, 0.0 and 0 differ from no value at all. StringValue and Cell are
    // plain strings, where absent and empty look the same. Nothing here enforces that only one of
    // them is set.
    std::optional<bool> BooleanValue;
    std::optional<double> DoubleValue;
    std::optional<std::int32_t> IntegerValue;
    std::u16string StringValue, Cell;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};
using TDataConnectionParameters = TDataConnectionItemList<TDataConnectionParameter>;

class TDataConnection : public TDevuRerObject {
public:
    // Setting a property object frees the one held before.
    std::unique_ptr<TDataConnectionDbProperties> DbProperties;
    // Null until set, like the other property pointers. Nothing here ties them to ConnectionType,
    // so test the pointer itself before use.
    std::unique_ptr<TDataConnectionOlapProperties> OlapProperties;
    std::unique_ptr<TDataConnectionWebQueryProperties> WebQueryProperties;
    std::unique_ptr<TDataConnectionTextImportProperties> TextImportProperties;
    std::unique_ptr<TDataConnectionParameters> Parameters;
    std::int64_t Id = 0;
    std::u16string SourceFile, OdcFile;
    bool KeepAlive = false;
    std::int64_t Interval = 0; // minutes between refreshes
    std::u16string Name, Description;
    // 1 ODBC, 2 DAO, 3 file database, 4 web query, 5 OLE DB, 6 text, 7 ADO record set, 8 DSP.
    std::int32_t ConnectionType = 0;
    std::int32_t ReconnectionMethod = 1;
    // One byte each, so the range is 0 to 255 and a larger number would wrap when converted.
    std::uint8_t RefreshedVersion = 0, MinRefreshableVersion = 0;
    bool SavePassword = false, IsNew = false, Deleted = false, OnlyUseConnectionFile = false, Background = false,
         RefreshOnLoad = false, SaveData = false;
    TCredentialsMethod Credentials = TCredentialsMethod::Integrated;
    std::u16string SingleSignOnId;

    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

// Connections come in as unique_ptr, which hands over ownership, and go out as plain references to
// objects the list still owns.
class IDataConnections : public TRefCountObject {
public:
    virtual TDataConnection& GetItem(std::int32_t index) const = 0;
    // Frees the connection it replaces.
    virtual void SetItem(std::int32_t index, std::unique_ptr<TDataConnection> connection) = 0;
    virtual std::int32_t Add(std::unique_ptr<TDataConnection> connection) = 0;
    virtual void Delete(std::int32_t index) = 0;
    virtual void Clear() = 0;
    virtual std::int32_t Count() const = 0;
};

class TDataConnections : public IDataConnections {
public:
    TDataConnection& GetItem(std::int32_t index) const override;
    void SetItem(std::int32_t index, std::unique_ptr<TDataConnection> connection) override;
    std::int32_t Add(std::unique_ptr<TDataConnection> connection) override;
    void Delete(std::int32_t index) override;
    // Destroys the connections, so references obtained from GetItem become invalid.
    void Clear() override { FItems.clear(); }
    std::int32_t Count() const override { return static_cast<std::int32_t>(FItems.size()); }
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

private:
    // Each connection is its own heap object, so growing the vector does not move it. Entries may
    // be null, which GetHashCode allows for.
    std::vector<std::unique_ptr<TDataConnection>> FItems;
};

} // namespace sorvelin::engine

#pragma once
// The engine's errors by name: the one list that the error enumeration and both message tables are
// made from, X(name, table, number). The one engine exception carries the name; the table sorts the
// names into kinds (TMessageTable) and the number of a core or adapter error is the ErrorCode it
// carries, so those numbers never change. Where two names share a text they are two cases callers
// tell apart (the adapter's entry of a text both numbered tables hold is named with an Adapter
// prefix). Entries of one table stay in the order of their numbers, without gaps. The texts sit in
// EngineErrorTexts.cpp, so that changing one recompiles that file alone.
#include <cstdint>

// clang-format off
#define SORVELIN_ENGINE_ERRORS(X) \
    X(InternalError, Core, 0) \
    X(InvalidCellValue, Core, 1) \
    X(NoOpenFile, Core, 2) \
    X(InvalidRowIndex, Core, 3) \
    X(InvalidColumnIndex, Core, 4) \
    X(ParameterOutOfRange, Core, 5) \
    X(ParameterListEmpty, Core, 6) \
    X(InvalidParameterValue, Core, 7) \
    X(NamedRangeTableUndefined, Core, 8) \
    X(SheetDoesNotExist, Core, 9) \
    X(FormulaTooLong, Core, 10) \
    X(FormulaStringExpected, Core, 11) \
    X(FormulaUnterminatedString, Core, 12) \
    X(FormulaUnexpectedIdentifier, Core, 13) \
    X(FormulaUnexpectedChar, Core, 14) \
    X(FormulaTableMissing, Core, 15) \
    X(TableNotFound, Core, 16) \
    X(FormulaMissingParenthesis, Core, 17) \
    X(FormulaMissingBracket, Core, 18) \
    X(FunctionArgumentCount, Core, 19) \
    X(FormulaUnexpectedEnd, Core, 20) \
    X(FormulaMustStartWithEquals, Core, 21) \
    X(FormulaCannotEvaluate, Core, 22) \
    X(FilterCannotEvaluate, Core, 23) \
    X(FunctionNotFound, Core, 24) \
    X(CircularReference, Core, 25) \
    X(InvalidCell, Core, 26) \
    X(InvalidCellLinkedFile, Core, 27) \
    X(InvalidRange, Core, 28) \
    X(BandNegativeSize, Core, 29) \
    X(FormulaMissingClosingTag, Core, 30) \
    X(FunctionMissingArguments, Core, 31) \
    X(FunctionTooManyArguments, Core, 32) \
    X(FunctionArgumentsNotPaired, Core, 33) \
    X(ReadAfterLastRecord, Core, 34) \
    X(ReadBeforeFirstRecord, Core, 35) \
    X(RangesIntersect, Core, 36) \
    X(RangesSameMasterDetail, Core, 37) \
    X(FunctionIndexUndefined, Core, 38) \
    X(IdentifierUndefined, Core, 39) \
    X(ConfigFormatUndefined, Core, 40) \
    X(ConfigFormatDuplicated, Core, 41) \
    X(ConfigExpressionDuplicated, Core, 42) \
    X(TableColumnMissing, Core, 43) \
    X(ReportVariableUndefined, Core, 44) \
    X(DatasetWithoutField, Core, 45) \
    X(DatasetOutsideNamedRange, Core, 46) \
    X(InvalidImage, Core, 47) \
    X(ImageCreateFailed, Core, 48) \
    X(IncludeReportError, Core, 49) \
    X(IncludesNestedTooDeep, Core, 50) \
    X(ObjectsNestedTooDeep, Core, 51) \
    X(NamedRangeNotFound, Core, 52) \
    X(IncludeRangeTypeInvalid, Core, 53) \
    X(EmptyMessage, Core, 54) \
    X(UserFunctionNull, Core, 55) \
    X(UserFormatNull, Core, 56) \
    X(ConfigTableUndefined, Core, 57) \
    X(ExpressionTableUndefined, Core, 58) \
    X(RecalcModeAfterOpen, Core, 59) \
    X(WorkbookNull, Core, 60) \
    X(CompressionEngineError, Core, 61) \
    X(RelationshipIncomplete, Core, 62) \
    X(RelationshipTableCount, Core, 63) \
    X(RelationshipFieldInvalid, Core, 64) \
    X(RelationshipTableNoDataset, Core, 65) \
    X(TableNotDefined, Core, 66) \
    X(MasterDetailKeyCountMismatch, Core, 67) \
    X(RelationshipFieldCount, Core, 68) \
    X(DirectSqlParameters, Core, 69) \
    X(SplitParameters, Core, 70) \
    X(SplitRowCountInvalid, Core, 71) \
    X(TopParameters, Core, 72) \
    X(TopRowCountInvalid, Core, 73) \
    X(AtLeastParameters, Core, 74) \
    X(AtLeastRowCountInvalid, Core, 75) \
    X(AtLeastMultipleInvalid, Core, 76) \
    X(RowsParameters, Core, 77) \
    X(RowsCountInvalid, Core, 78) \
    X(ColumnsParameters, Core, 79) \
    X(JoinParameters, Core, 80) \
    X(UnionParameters, Core, 81) \
    X(DirectSqlMissingParenthesis, Core, 82) \
    X(SplitMissingParenthesis, Core, 83) \
    X(TopMissingParenthesis, Core, 84) \
    X(AtLeastMissingParenthesis, Core, 85) \
    X(RowsMissingParenthesis, Core, 86) \
    X(ColumnsMissingParenthesis, Core, 87) \
    X(JoinMissingParenthesis, Core, 88) \
    X(UnionMissingParenthesis, Core, 89) \
    X(UserTableMissingParenthesis, Core, 90) \
    X(SqlAdapterNotFound, Core, 91) \
    X(SqlAdapterNoInsertCommand, Core, 92) \
    X(SqlInvalid, Core, 93) \
    X(DataSetNull, Core, 94) \
    X(AdapterNull, Core, 95) \
    X(FilterMissingParenthesis, Core, 96) \
    X(ConfigSheetReadError, Core, 97) \
    X(DistinctWithoutFields, Core, 98) \
    X(SqlParameterNull, Core, 99) \
    X(SqlParameterNotFound, Core, 100) \
    X(EndOfStream, Core, 101) \
    X(ArrayRowsUneven, Core, 102) \
    X(ArrayColumnCountInvalid, Core, 103) \
    X(ArrayRowCountInvalid, Core, 104) \
    X(InvalidErrorCode, Core, 105) \
    X(FolderHasNoFiles, Core, 106) \
    X(FontFolderMissing, Core, 107) \
    X(TiffEncoderMissing, Core, 108) \
    X(InvalidImageFormat, Core, 109) \
    X(HtmlTagParameter, Core, 110) \
    X(RowHeightTagParameter, Core, 111) \
    X(RowHeightTagSecondParameter, Core, 112) \
    X(RowHeightTagThirdParameter, Core, 113) \
    X(RowHeightTagLimitParameter, Core, 114) \
    X(RefTagNameParameter, Core, 115) \
    X(RefTagOffsetParameters, Core, 116) \
    X(RefTagDirectionParameter, Core, 117) \
    X(AutofitAdjustmentParameter, Core, 118) \
    X(AutofitAbsoluteParameter, Core, 119) \
    X(AutofitKeepParameter, Core, 120) \
    X(AutofitModeParameter, Core, 121) \
    X(SplitTableNeedsDetail, Core, 122) \
    X(SplitAssignedTwice, Core, 123) \
    X(UserTableEventMissing, Core, 124) \
    X(ConfigFilterUnsupported, Core, 125) \
    X(TableRandomAccessUnsupported, Core, 126) \
    X(TableConfigTagUnsupported, Core, 127) \
    X(TableMasterDetailUnsupported, Core, 128) \
    X(TableLookupUnsupported, Core, 129) \
    X(MimeEncodingUnsupported, Core, 130) \
    X(ExportNotBegun, Core, 131) \
    X(PrintNotBegun, Core, 132) \
    X(PreprocessNested, Core, 133) \
    X(DefinedTagParameter, Core, 134) \
    X(DeleteRowColTagParameter, Core, 135) \
    X(UnmanagedPermissionRequired, Core, 136) \
    X(ConfigFormatNameInvalid, Core, 137) \
    X(CellError, Core, 138) \
    X(ErrorMessage, Core, 139) \
    X(IncludeParameterTwoChoices, Core, 140) \
    X(IncludeParameterThreeChoices, Core, 141) \
    X(AutoPageBreaksPercent, Core, 142) \
    X(AutoPageBreaksScale, Core, 143) \
    X(ImgPosParameter, Core, 144) \
    X(ImgFitParameter, Core, 145) \
    X(WorkspaceFileDuplicated, Core, 146) \
    X(AggregateFunctionInvalid, Core, 147) \
    X(AggregateFilterNotBoolean, Core, 148) \
    X(FilterNotBoolean, Core, 149) \
    X(FontSubstituted, Core, 150) \
    X(FontMissingCharacter, Core, 151) \
    X(FontReplacedForCharacters, Core, 152) \
    X(FontStyleFaked, Core, 153) \
    X(FontCreateFailed, Core, 154) \
    X(NameEmpty, Core, 155) \
    X(NameTooLong, Core, 156) \
    X(StyleNotFound, Core, 157) \
    X(StyleAlreadyExists, Core, 158) \
    X(BuiltInStyleRename, Core, 159) \
    X(BuiltInStyleDelete, Core, 160) \
    X(StyleAddedAsFormat, Core, 161) \
    X(StyleFormatKindMismatch, Core, 162) \
    X(ColorPropertyKindMismatch, Core, 163) \
    X(ColorValueOutOfRange, Core, 164) \
    X(ColorEnumInvalid, Core, 165) \
    X(FormulaStringTooLong, Core, 166) \
    X(BorderWithoutColor, Core, 167) \
    X(ThemeColorThemed, Core, 168) \
    X(ParameterNull, Core, 169) \
    X(ParameterNullOrEmpty, Core, 170) \
    X(RangeNameExists, Core, 171) \
    X(RangeNameInvalid, Core, 172) \
    X(EnumUndefined, Core, 173) \
    X(DetailWithoutMaster, Core, 174) \
    X(SortStringInvalid, Core, 175) \
    X(LookupKeyNameEmpty, Core, 176) \
    X(LookupKeyCountMismatch, Core, 177) \
    X(TableFilterUnsupported, Core, 178) \
    X(RecordCountChanged, Core, 179) \
    X(FilterDateFormatInvalid, Core, 180) \
    X(InvalidXlsx, Core, 181) \
    X(InvalidContentType, Core, 182) \
    X(InvalidZip, Core, 183) \
    X(ZipCompressionUnsupported, Core, 184) \
    X(ReadPastStreamEnd, Core, 185) \
    X(ZipLocalHeaderInvalid, Core, 186) \
    X(ZipEntryNameTooLong, Core, 187) \
    X(InvalidIndex, Core, 188) \
    X(CompressionStreamRead, Core, 189) \
    X(CompressionStreamSeek, Core, 190) \
    X(CompressFolderMissing, Core, 191) \
    X(IncompatibleTypes, Core, 192) \
    X(NoPagesToPrint, Core, 193) \
    X(FontEmbeddingForbidden, Core, 194) \
    X(ConditionalFormatNull, Core, 195) \
    X(ShapeOptionValueType, Core, 196) \
    X(ShapeGeomRootInvalid, Core, 197) \
    X(ShapeGeomFirstElementInvalid, Core, 198) \
    X(FormulaColumnMissing, Core, 199) \
    X(TableStyleNameEmpty, Core, 200) \
    X(TableStyleNotFound, Core, 201) \
    X(TableStyleAlreadyExists, Core, 202) \
    X(StrictXlsxMacros, Core, 203) \
    X(ReportTableSingleRow, Core, 204) \
    X(StackEmpty, Core, 205) \
    X(AdapterInternalError, Adapter, 0) \
    X(TooManyRecordEntries, Adapter, 1) \
    X(ContinueRecordTwice, Adapter, 2) \
    X(InvalidRecordId, Adapter, 3) \
    X(FileInvalid, Adapter, 4) \
    X(FilePasswordProtected, Adapter, 5) \
    X(WindowsCeUnsupported, Adapter, 6) \
    X(FileNotXls, Adapter, 7) \
    X(FormulaTokenUnsupportedAt, Adapter, 8) \
    X(WorksheetNameToken, Adapter, 9) \
    X(FormulaTokenUnsupported, Adapter, 10) \
    X(CollectionTypeInvalid, Adapter, 11) \
    X(OleStreamInvalidOperation, Adapter, 12) \
    X(AdapterEndOfStream, Adapter, 13) \
    X(RecordReadError, Adapter, 14) \
    X(InvalidString, Adapter, 15) \
    X(OldExcelVersion, Adapter, 16) \
    X(DuplicatedRow, Adapter, 17) \
    X(MissingRowRecord, Adapter, 18) \
    X(EscherNotLoaded, Adapter, 19) \
    X(EscherLoadError, Adapter, 20) \
    X(EscherDuplicatedBStore, Adapter, 21) \
    X(EscherDuplicatedDg, Adapter, 22) \
    X(EscherDuplicatedDgg, Adapter, 23) \
    X(EscherDuplicatedSolver, Adapter, 24) \
    X(EscherProcessError, Adapter, 25) \
    X(RecordNotImplemented, Adapter, 26) \
    X(OleObjectCopy, Adapter, 27) \
    X(ChartFormulaToken, Adapter, 28) \
    X(SectionNotLoaded, Adapter, 29) \
    X(DrawingRecordUnsupported, Adapter, 30) \
    X(PropertyIndexOutOfRange, Adapter, 31) \
    X(ConditionalFormatToken, Adapter, 32) \
    X(InvalidConditionalFormat, Adapter, 33) \
    X(SheetNumberInvalid, Adapter, 34) \
    X(SheetNameExists, Adapter, 35) \
    X(TooManyPageBreaks, Adapter, 36) \
    X(InvalidRow, Adapter, 37) \
    X(InvalidColumn, Adapter, 38) \
    X(RowRecordCountMismatch, Adapter, 39) \
    X(SharedFormulaNotFound, Adapter, 40) \
    X(SelectedSheetHidden, Adapter, 41) \
    X(NoVisibleSheets, Adapter, 42) \
    X(InsertRowCountInvalid, Adapter, 43) \
    X(InsertColumnCountInvalid, Adapter, 44) \
    X(MoveRangeArguments, Adapter, 45) \
    X(DefaultSheetName, Adapter, 46) \
    X(MacroFileSheetDelete, Adapter, 47) \
    X(MacroFileCodeNameRename, Adapter, 48) \
    X(TooManyRows, Adapter, 49) \
    X(TooManyColumns, Adapter, 50) \
    X(TooManySheets, Adapter, 51) \
    X(InvalidPassword, Adapter, 52) \
    X(PasswordTooLong, Adapter, 53) \
    X(EncryptionUnsupported, Adapter, 54) \
    X(NamedRangeNameInvalid, Adapter, 55) \
    X(NameAlreadyDefined, Adapter, 56) \
    X(NameIsTableName, Adapter, 57) \
    X(ObjectPathNotFound, Adapter, 58) \
    X(ArrayElementInvalid, Adapter, 59) \
    X(PxlFormatInvalid, Adapter, 60) \
    X(PxlTokenUnknown, Adapter, 61) \
    X(StringTooLong, Adapter, 62) \
    X(StringNullOrEmpty, Adapter, 63) \
    X(HeaderFooterTooLong, Adapter, 64) \
    X(FileFormatUnsupported, Adapter, 65) \
    X(PxlExternalFormula, Adapter, 66) \
    X(PropertiesUnreadable, Adapter, 67) \
    X(InvalidChart, Adapter, 68) \
    X(InsertDestInsideRange, Adapter, 69) \
    X(TablePartChange, Adapter, 70) \
    X(ArrayFormulaPartChange, Adapter, 71) \
    X(RangeMovedOffSheet, Adapter, 72) \
    X(TooManyConditionalRules, Adapter, 73) \
    X(TooManyCellFormats, Adapter, 74) \
    X(ValidationFormula1TooLong, Adapter, 75) \
    X(ValidationFormula2TooLong, Adapter, 76) \
    X(ValidationFormula1Null, Adapter, 77) \
    X(ValidationFormula2Null, Adapter, 78) \
    X(InvalidHyperlink, Adapter, 79) \
    X(HyperlinkTypeInvalid, Adapter, 80) \
    X(FormatStringTooLong, Adapter, 81) \
    X(TooManyNumberFormats, Adapter, 82) \
    X(XlsxStreamNotReadWrite, Adapter, 83) \
    X(FileEmpty, Adapter, 84) \
    X(StreamAtEnd, Adapter, 85) \
    X(GradientMissing, Adapter, 86) \
    X(RangeSpansSheets, Adapter, 87) \
    X(PartMissing, Adapter, 88) \
    X(InvalidXml, Adapter, 89) \
    X(SheetAlreadyProcessed, Adapter, 90) \
    X(FileInvalidName, Adapter, 91) \
    X(FileInvalidFormula, Adapter, 92) \
    X(FileInvalidFormat, Adapter, 93) \
    X(CustomPropertyIdDuplicated, Adapter, 94) \
    X(CustomPropertyIdInvalid, Adapter, 95) \
    X(TableHeaderNotString, Adapter, 96) \
    X(TableHeadersNotUnique, Adapter, 97) \
    X(TableNameInvalid, Adapter, 98) \
    X(TableColumnCountMismatch, Adapter, 99) \
    X(ContainerContentTypeInvalid, Plain, 0) \
    X(ContainerZipInvalid, Plain, 1) \
    X(ContainerCompressionUnsupported, Plain, 2) \
    X(ContainerReadPastEnd, Plain, 3) \
    X(ContainerZipLocalHeaderInvalid, Plain, 4) \
    X(ContainerZipNameTooLong, Plain, 5) \
    X(ContainerIndexInvalid, Plain, 6) \
    X(ContainerCompressionStreamRead, Plain, 7) \
    X(ContainerCompressionStreamSeek, Plain, 8) \
    X(ContainerFileInvalid, Plain, 9) \
    X(ContainerXmlInvalid, Plain, 10) \
    X(ContainerXmlCharsInvalid, Plain, 11) \
    X(ContainerXmlWriterInternal, Plain, 12) \
    X(ContainerStringNotEncodable, Plain, 13) \
    X(ContainerUnexpectedError, Plain, 14) \
    X(ContainerNamespaceNotFound, Plain, 15) \
    X(ContainerXmlEnd, Plain, 16) \
    X(DictionaryKeyNotFound, Plain, 17) \
    X(DictionaryKeyDuplicated, Plain, 18) \
    X(ContainerZipEntryDamaged, Plain, 19) \
    X(OperationNotAvailable, Plain, 20) \
    X(ArrayFormulaCellMissing, Plain, 21) \
    X(ReferencedRangeDelete, Plain, 22) \
    X(AssertionFailed, Plain, 23) \
    X(XmlWriterNotImplemented, Plain, 24) \
    X(XmlReaderNotImplemented, Plain, 25) \
    X(PresetShapesRootUnexpected, Plain, 26) \
    X(ConditionalFormatInvalid, Plain, 27) \
    X(FormulaValueDimensionInvalid, Plain, 28) \
    X(FormulaValueInternalError, Plain, 29) \
    X(FormulaValueIsArray, Plain, 30) \
    X(FormulaValueWrongType, Plain, 31) \
    X(XlsxPartMissing, Plain, 32) \
    X(XlsxPartDamaged, Plain, 33) \
    X(PathIllegalCharacters, Basic, 0) \
    X(PathNotLegal, Basic, 1) \
    X(DictionaryItemExists, Basic, 2) \
    X(StreamBufferInternalError, Basic, 3) \
    X(IsoDateInvalid, Basic, 4) \
    X(HyperlinkFactoryMissing, Basic, 5) \
    X(NullableEmpty, Basic, 6) \
    X(GraphicsFactoryMissing, Basic, 7) \
    X(Ole2NotADirectory, Basic, 8) \
    X(EncryptionFactoryMissing, Basic, 9) \
    X(EncryptionOperationUnsupported, Basic, 10) \
    X(CryptoApiFailed, Basic, 11) \
    X(RangeCheck, Basic, 12) \
    X(IndexOutOfBounds, Basic, 13) \
    X(StreamSeekOutside, Basic, 14) \
    X(ArithmeticOverflow, Basic, 15) \
    X(IntegerOverflow, Basic, 16) \
    X(NotAnInteger, Basic, 17) \
    X(NameNotAnInteger, Basic, 18) \
    X(NotAFloat, Basic, 19) \
    X(NumberOutOfRange, Basic, 20) \
    X(UriEscapeInvalid, Basic, 21) \
    X(DateTimeInvalid, Basic, 22) \
    X(DateTextInvalid, Basic, 23) \
    X(StreamReadFailed, Basic, 24) \
    X(StreamWriteFailed, Basic, 25) \
    X(StreamWriteFailedBecause, Basic, 26) \
    X(Ole2StreamWriteFailed, Basic, 27) \
    X(DecompressionFailed, Basic, 28) \
    X(ResourceNotFound, Basic, 29) \
    X(ResourceNotInflatable, Basic, 30) \
    X(FileOpenFailed, Basic, 31) \
    X(FileCreateFailed, Basic, 32) \
    X(FileCreateExists, Basic, 33) \
    X(FileWriteFailed, Basic, 34) \
    X(StorageNotXls, Basic, 35) \
    X(StorageFileInvalid, Basic, 36) \
    X(StorageEndOfStream, Basic, 37) \
    X(StreamEnded, Basic, 38) \
    X(EscherOptionDuplicated, Basic, 39) \
    X(TokenNotAdjusted, Token, 0) \
    X(SharedStringRefsNegative, Internal, 0) \
    X(CellValueKindMismatch, Internal, 1) \
    X(FormulaValueKindMismatch, Internal, 2) \
    X(StreamedCellStringMissing, Internal, 3) \
    X(StreamedRowsMismatch, Internal, 4) \
    X(RecordTooLong, Internal, 5) \
    X(ObjectRecordTooLong, AdapterInternal, 0) \
    X(TextBoxTextTooLong, AdapterInternal, 1)
// clang-format on

namespace sorvelin::engine {

// Which table an error's text is in, and so of which kind the error is.
// Core and Adapter: the two numbered message tables; their errors carry the number (ErrorCode).
// Internal: core errors in words that say which check failed, carrying the internal error's number.
// AdapterInternal: the same for adapter errors, with the adapter's internal error's number.
// Plain: messages without a number (the zip, XML and package layers, a few checks of the engine's own).
// Basic: the basic utilities' and services' own errors, not engine messages: range, conversion,
// stream and file errors, a service not set up, and the storage and stream layers' cases below.
// Token: the token that the arrangement of a formula's references cannot adjust, which callers turn
// into the message of their context; an adapter error with the unsupported-token number.
enum class TMessageTable : std::uint8_t { Core, Adapter, Plain, Internal, Basic, Token, AdapterInternal };

namespace detail {
constexpr std::int32_t EngineErrorId(TMessageTable table, std::int32_t number) {
    return (static_cast<std::int32_t>(table) << 16) | number;
}
} // namespace detail

// Every engine error; the value keeps the table and the number (the exception's ErrorCode).
enum class TEngineError : std::int32_t {
#define SORVELIN_ENGINE_ERROR_ID(name, table, number) name = detail::EngineErrorId(TMessageTable::table, number),
    SORVELIN_ENGINE_ERRORS(SORVELIN_ENGINE_ERROR_ID)
#undef SORVELIN_ENGINE_ERROR_ID
};

constexpr TMessageTable ErrorTable(TEngineError error) {
    return static_cast<TMessageTable>(static_cast<std::int32_t>(error) >> 16);
}
// The error's place in its table.
constexpr std::int32_t ErrorIndex(TEngineError error) {
    return static_cast<std::int32_t>(error) & 0xFFFF;
}
// The ErrorCode that the raised exception carries: the index in the core or adapter table, 0 for
// the others.
constexpr std::int32_t ErrorNumber(TEngineError error) {
    switch (ErrorTable(error)) {
    case TMessageTable::Core:
    case TMessageTable::Adapter:
        return ErrorIndex(error);
    case TMessageTable::Token:
        return ErrorIndex(TEngineError::FormulaTokenUnsupported);
    default:
        return 0;
    }
}

// The engine's messages, as against the basic utilities' own errors: what a caller catches when it
// takes back a failure of the engine's work but lets a fault of the basics pass.
constexpr bool IsEngineMessage(TEngineError error) {
    return ErrorTable(error) != TMessageTable::Basic;
}
// The errors of the core table, the internal ones included.
constexpr bool IsCoreError(TEngineError error) {
    const TMessageTable table = ErrorTable(error);
    return table == TMessageTable::Core || table == TMessageTable::Internal;
}
// The errors of the adapter table (the file formats' errors), the token error included.
constexpr bool IsAdapterError(TEngineError error) {
    const TMessageTable table = ErrorTable(error);
    return table == TMessageTable::Adapter || table == TMessageTable::Token || table == TMessageTable::AdapterInternal;
}

} // namespace sorvelin::engine

#pragma once
// The engine's errors, the one list that the error enumeration and both message tables are made
// from: X(name, table, number, text). The table decides the exception raised (Core: the core
// exception, Adapter: the file-adapter exception) and the number is the ErrorCode it carries, so
// numbers and texts never change. Where both tables hold the same text the adapter's entry is named
// with an Adapter prefix. Entries of one table stay in the order of their numbers, without gaps.
// clang-format off
#define SORVELIN_ENGINE_ERRORS(X) \
    X(InternalError, Core, 0, u"DevuRer: Internal Error.") \
    X(InvalidCellValue, Core, 1, u"Invalid cell value: \"{0}\"") \
    X(NoOpenFile, Core, 2, u"There is no open file.") \
    X(InvalidRowIndex, Core, 3, u"Invalid row index: \"{0}\"") \
    X(InvalidColumnIndex, Core, 4, u"Invalid column index: \"{0}\"") \
    X(ParameterOutOfRange, Core, 5, u"Invalid value for parameter \"{0}\": {1} is not on the range {2} - {3}") \
    X(ParameterListEmpty, Core, 6, u"Invalid value for parameter \"{0}\": {1} There are no elements in the list.") \
    X(InvalidParameterValue, Core, 7, u"Invalid value for parameter \"{0}\": {1} is not a valid value.") \
    X(NamedRangeTableUndefined, Core, 8, u"The named range \"{1}\" on the Excel template refers to DataTable \"{0}\" which is not defined. Verify that you added the dataset with DevuRerReport.AddTable method.") \
    X(SheetDoesNotExist, Core, 9, u"Sheet does not exist: \"{0}\"") \
    X(FormulaTooLong, Core, 10, u"Formula too long: \"{0}\"'") \
    X(FormulaStringExpected, Core, 11, u"String expected on formula: \"{0}\"") \
    X(FormulaUnterminatedString, Core, 12, u"Unterminated string on formula: \"{0}\"") \
    X(FormulaUnexpectedIdentifier, Core, 13, u"Unexpected Identifier: \"{0}\" on formula \"{1}\"") \
    X(FormulaUnexpectedChar, Core, 14, u"Unexpected character \"{0}\" at pos {1} on formula: \"{2}\"") \
    X(FormulaTableMissing, Core, 15, u"Table \"{0}\" doesn't exist at pos {1} on formula: \"{2}\"") \
    X(TableNotFound, Core, 16, u"Table \"{0}\" doesn't exist.") \
    X(FormulaMissingParenthesis, Core, 17, u"Missing closing parentheses on formula: \"{0}\"") \
    X(FormulaMissingBracket, Core, 18, u"Missing closing square bracket on formula: \"{0}\"") \
    X(FunctionArgumentCount, Core, 19, u"Invalid number of parameters to function \"{0}\": Expected between {1} and {2} parameters and found {3}") \
    X(FormulaUnexpectedEnd, Core, 20, u"Unexpected end of formula: \"{0}\"") \
    X(FormulaMustStartWithEquals, Core, 21, u"Formula must start with \"=\" or \"{{=\": \"{0}\"'") \
    X(FormulaCannotEvaluate, Core, 22, u"Formula can't be evaluated: \"{0}\"") \
    X(FilterCannotEvaluate, Core, 23, u"Filter can't be evaluated: \"{0}\"{1}") \
    X(FunctionNotFound, Core, 24, u"Function not found: \"{0}\" on formula \"{1}\"") \
    X(CircularReference, Core, 25, u"The formula in cell \"{0}\" has a circular reference to itself.") \
    X(InvalidCell, Core, 26, u"Invalid Cell: \"{0}\"") \
    X(InvalidCellLinkedFile, Core, 27, u"Invalid Cell: \"{0}\". If you are trying to set a named range linked to other file, make sure to create a workspace including all the files first.") \
    X(InvalidRange, Core, 28, u"Invalid range: \"{0}\". A valid range is for example A1:A2") \
    X(BandNegativeSize, Core, 29, u"The name defining band \"{0}\" has a negative number of rows or columns. Verify it has absolute references ($A$1:$B$2) instead of relative ($A$1:B2).") \
    X(FormulaMissingClosingTag, Core, 30, u"Missing Closing Tag on formula: \"{0}\"") \
    X(FunctionMissingArguments, Core, 31, u"Missing Arguments on function \"{0}\" ") \
    X(FunctionTooManyArguments, Core, 32, u"Too much arguments on function: \"{0}\"") \
    X(FunctionArgumentsNotPaired, Core, 33, u"The number of arguments on function: \"{0}\" must be a multiple of 2.") \
    X(ReadAfterLastRecord, Core, 34, u"Trying to read after the last record of the table.") \
    X(ReadBeforeFirstRecord, Core, 35, u"Trying to read before the first record of the table.") \
    X(RangesIntersect, Core, 36, u"Ranges \"{0}\" and \"{1}\" intersect.") \
    X(RangesSameMasterDetail, Core, 37, u"Ranges \"{0}\" and \"{1}\" are the same, and DevuRer can't determine which one is the master and which one the detail. If you want {0} to be the master, try to define \"{2}\". If you want {1} to be the master, try to define \"{3}\". ") \
    X(FunctionIndexUndefined, Core, 38, u"Function with index {0} is not defined. Verify your localized copy of FunctionNames.resx") \
    X(IdentifierUndefined, Core, 39, u"Identifier \"{0}\" is not defined. Verify your localized copy of {1}") \
    X(ConfigFormatUndefined, Core, 40, u"Format \"{0}\" is not defined on the config sheet.") \
    X(ConfigFormatDuplicated, Core, 41, u"Format \"{0}\" was already defined the config sheet. You can't define a format twice in the same config sheet.") \
    X(ConfigExpressionDuplicated, Core, 42, u"Expression \"{0}\" was already defined the config sheet.") \
    X(TableColumnMissing, Core, 43, u"Column \"{0}\" does not exist on table \"{1}\"") \
    X(ReportVariableUndefined, Core, 44, u"Report Variable \"{0}\" is not defined.") \
    X(DatasetWithoutField, Core, 45, u"Dataset \"{0}\" does not have a corresponding field.") \
    X(DatasetOutsideNamedRange, Core, 46, u"Dataset \"{0}\" is not inside any named range on the worksheet.") \
    X(InvalidImage, Core, 47, u"Image is invalid.") \
    X(ImageCreateFailed, Core, 48, u"Error trying to create an empty image of dimensions {0} x {1} and PixelFormat \"{2}\". Probably out of memory.") \
    X(IncludeReportError, Core, 49, u"Error while processing <#include> report \"{0}\": {1}") \
    X(IncludesNestedTooDeep, Core, 50, u"Too many nested <#includes>. Probably a file is including itself: \"{0}\"") \
    X(ObjectsNestedTooDeep, Core, 51, u"Too many nested objects. Probably there is an error in the file and an object is including itself.") \
    X(NamedRangeNotFound, Core, 52, u"Can't find named range \"{0}\"") \
    X(IncludeRangeTypeInvalid, Core, 53, u"Invalid range type on include: \"{1}\". It must be \"__\", \"_\", \"II_\" or \"I_\".") \
    X(EmptyMessage, Core, 54, u"") \
    X(UserFunctionNull, Core, 55, u"User defined function \"{0}\" is null. Verify that on the code \"SetUserFunction({0}, functionImp)\", functionImp is not null.") \
    X(UserFormatNull, Core, 56, u"User defined format \"{0}\" is null. Verify that on the code \"SetUserFormat({0}, formatImp)\", formatImp is not null.") \
    X(ConfigTableUndefined, Core, 57, u"The config sheet, cell \"{1}\", on the Excel template refers to DataTable \"{0}\" which is not defined. Verify that you added the dataset with DevuRerReport.AddTable method.") \
    X(ExpressionTableUndefined, Core, 58, u"The expression \"{1}\" on the Excel template refers to DataTable \"{0}\" which is not defined. Verify that the cell with the expression is inside a \"__{0}__\" or similar named range.") \
    X(RecalcModeAfterOpen, Core, 59, u"Property \"RecalcMode\" can only be changed before opening any file.") \
    X(WorkbookNull, Core, 60, u"\"Workbook\" parameter cannot be null for this method.") \
    X(CompressionEngineError, Core, 61, u"Error with the compression engine") \
    X(RelationshipIncomplete, Core, 62, u"Invalid relationship on cell \"{0}\" on the config sheet. You must specify both tables and fields related.") \
    X(RelationshipTableCount, Core, 63, u"Invalid relationship on cell \"{0}\" on the config sheet. \"{1}\" needs to specify 2 and only 2 tables for the relationship.") \
    X(RelationshipFieldInvalid, Core, 64, u"Invalid relationship on cell \"{0}\" on the config sheet. \"{1}\" is not a valid field relationship definition.") \
    X(RelationshipTableNoDataset, Core, 65, u"Invalid relationship on cell \"{0}\" on the config sheet. Table \"{1}\" does not belong to a Dataset.") \
    X(TableNotDefined, Core, 66, u"Table \"{0}\" does not exist.") \
    X(MasterDetailKeyCountMismatch, Core, 67, u"Field count of master and detail key field must be the same.") \
    X(RelationshipFieldCount, Core, 68, u"Invalid relationship on cell \"{0}\" on the config sheet. Field relation \"{1}\" must relate 2 and only 2 fields.") \
    X(DirectSqlParameters, Core, 69, u"Direct SQL calls on the config sheet should have 2 parameters (Connection and SQL string). \"{0}\" is not a valid parameter list.") \
    X(SplitParameters, Core, 70, u"SPLIT calls on the config sheet should have 2 parameters (Table and row count). \"{0}\" is not a valid parameter list.") \
    X(SplitRowCountInvalid, Core, 71, u"Second Parameter on SPLIT calls must be a number bigger than 0 specifying the row count that you want to use to split the dataset. \"{0}\" is not a valid parameter.") \
    X(TopParameters, Core, 72, u"TOP calls on the config sheet should have 2 parameters (Table and row count). \"{0}\" is not a valid parameter list.") \
    X(TopRowCountInvalid, Core, 73, u"Second Parameter on TOP calls must be a number bigger than 0 specifying the maximum row count that you want in the dataset. \"{0}\" is not a valid parameter.") \
    X(AtLeastParameters, Core, 74, u"ATLEAST calls on the config sheet should have 2, 3 or 4 parameters (Table, row count and optionally a default value, and a number of which the total of rows must be multiple of). \"{0}\" is not a valid parameter list.") \
    X(AtLeastRowCountInvalid, Core, 75, u"Second Parameter on ATLEAST calls must be a number equal or bigger than 0 specifying the minimum row count that you want in the dataset. \"{0}\" is not a valid parameter.") \
    X(AtLeastMultipleInvalid, Core, 76, u"Fourth Parameter on ATLEAST calls must be a number bigger than 0 specifying a number of which the total number of rows will be multiple of \"{0}\" is not a valid parameter.") \
    X(RowsParameters, Core, 77, u"ROW calls on the config sheet should have 1 parameter (Table name). \"{0}\" is not a valid parameter list.") \
    X(RowsCountInvalid, Core, 78, u"Parameter on ROWS calls must be a number equal or bigger than 0 specifying the row count that you want in the dataset. \"{0}\" is not a valid parameter.") \
    X(ColumnsParameters, Core, 79, u"COLUMN calls on the config sheet should have 1 parameter (Table name). \"{0}\" is not a valid parameter list.") \
    X(JoinParameters, Core, 80, u"JOIN calls on the config sheet should have at least 2 parameters (Tables to join). \"{0}\" is not a valid parameter list.") \
    X(UnionParameters, Core, 81, u"UNION calls on the config sheet should have at least 2 parameters (Tables to join). \"{0}\" is not a valid parameter list.") \
    X(DirectSqlMissingParenthesis, Core, 82, u"There is a missing closing parenthesis on DIRECT SQL: \"{0}\".") \
    X(SplitMissingParenthesis, Core, 83, u"There is a missing closing parenthesis on SPLIT command: \"{0}\".") \
    X(TopMissingParenthesis, Core, 84, u"There is a missing closing parenthesis on TOP command: \"{0}\".") \
    X(AtLeastMissingParenthesis, Core, 85, u"There is a missing closing parenthesis on ATLEAST command: \"{0}\".") \
    X(RowsMissingParenthesis, Core, 86, u"There is a missing closing parenthesis on ROWS command: \"{0}\".") \
    X(ColumnsMissingParenthesis, Core, 87, u"There is a missing closing parenthesis on COLUMNS command: \"{0}\".") \
    X(JoinMissingParenthesis, Core, 88, u"There is a missing closing parenthesis on JOIN command: \"{0}\".") \
    X(UnionMissingParenthesis, Core, 89, u"There is a missing closing parenthesis on UNION command: \"{0}\".") \
    X(UserTableMissingParenthesis, Core, 90, u"There is a missing closing parenthesis on USER TABLE command: \"{0}\".") \
    X(SqlAdapterNotFound, Core, 91, u"The adapter \"{0}\" mentioned on a DIRECT SQL call cannot be found. Verify that you called DevuRerReport.AddConnection();") \
    X(SqlAdapterNoInsertCommand, Core, 92, u"The adapter \"{0}\" has not Insert Command defined. Edit the adapter and add any SQL command to it.;") \
    X(SqlInvalid, Core, 93, u"The SQL \"{0}\" is invalid. For security reasons, it cannot include special characters such as \";\" and it must start with \"SELECT\". If you need to use this command anyway, set DevuRerReport.DisableSQLValidation = true before running the report.") \
    X(DataSetNull, Core, 94, u"DataSet should not be null.") \
    X(AdapterNull, Core, 95, u"Adapter should not be null.") \
    X(FilterMissingParenthesis, Core, 96, u"There is a missing closing parenthesis on Filter: \"{0}\".") \
    X(ConfigSheetReadError, Core, 97, u"Error reading configuration sheet on row {0}: \"{1}\".") \
    X(DistinctWithoutFields, Core, 98, u"DISTINCT filter needs a list of fields as parameters.") \
    X(SqlParameterNull, Core, 99, u"SQL parameter cannot be NULL") \
    X(SqlParameterNotFound, Core, 100, u"Sql parameter \"{0}\" not found. To add an SQL parameter to a report, use DevuRerReport.AddSqlParameter().") \
    X(EndOfStream, Core, 101, u"End of stream reached with {0} bytes left to read") \
    X(ArrayRowsUneven, Core, 102, u"Error on formula \"{0}\" Arrays must have the same number of columns on each row.") \
    X(ArrayColumnCountInvalid, Core, 103, u"Invalid array column length: \"{0}\" Columns on an array must be between 1 and {1}.") \
    X(ArrayRowCountInvalid, Core, 104, u"Invalid array row length: \"{0}\" Rows on an array must be between 1 and {1}.") \
    X(InvalidErrorCode, Core, 105, u"Invalid error code: \"{0}\".") \
    X(FolderHasNoFiles, Core, 106, u"The folder \"{0}\" does not contain any file of type \"{1}\".") \
    X(FontFolderMissing, Core, 107, u"The folder with truetype fonts: \"{0}\" does not exist.") \
    X(TiffEncoderMissing, Core, 108, u"Cannot find the Tiff encoder.") \
    X(InvalidImageFormat, Core, 109, u"Invalid image format.") \
    X(HtmlTagParameter, Core, 110, u"The value \"{0}\" is not a valid parameter for the <#HTML> tag: The allowed values are: \"<#HTML({1})>\" y \"<#HTML({2})>\"") \
    X(RowHeightTagParameter, Core, 111, u"The value \"{0}\" is not a valid parameter for the <#ROW HEIGHT> or <#COLUMN WIDTH> tags: The allowed values are: \"{1}\", \"{2}\", \"{3}\" or a number indicating the row height or column width.") \
    X(RowHeightTagSecondParameter, Core, 112, u"The value \"{0}\" is not a valid second parameter for the <#ROW HEIGHT> or <#COLUMN WIDTH> tags: It must be a number indicating the adjustment percent.") \
    X(RowHeightTagThirdParameter, Core, 113, u"The value \"{0}\" is not a valid third parameter for the <#ROW HEIGHT> or <#COLUMN WIDTH> tags: It must be a number indicating the absolute adjustment.") \
    X(RowHeightTagLimitParameter, Core, 114, u"The value \"{0}\" is not a valid fourth or fifth parameter for the <#ROW HEIGHT> or <#COLUMN WIDTH> tags: It must be \"{1}\", \"{2}\" or a number indicating the maximum or minimum width or height of the column or row.") \
    X(RefTagNameParameter, Core, 115, u"The value \"{0}\" is not a valid parameter for the <#REF> tag: When <#REF> is called with one or three parameters, the first parameter should be a valid named range or a report expression that contains a formula with a reference.") \
    X(RefTagOffsetParameters, Core, 116, u"The value \"{0}\" is not a valid parameter for the <#REF> tag: When <#REF> is called with two parameters, they should be numbers with the relative offsets from the current cell.") \
    X(RefTagDirectionParameter, Core, 117, u"The value \"{0}\" is not a valid parameter for the <#REF> tag: When <#REF> is called with three parameters, the second and third parameter should be \"{1}\" or \"{2}\".") \
    X(AutofitAdjustmentParameter, Core, 118, u"The value \"{0}\" is not a valid parameter on <#AUTOFIT SETTINGS> tag: it must be a number specifying the adjustment. (use 100 for default)\".") \
    X(AutofitAbsoluteParameter, Core, 119, u"The value \"{0}\" is not a valid parameter on <#AUTOFIT SETTINGS> tag: it must be a number specifying the adjustment. (use 0 for default)\".") \
    X(AutofitKeepParameter, Core, 120, u"The value \"{0}\" is not a valid parameter on <#AUTOFIT SETTINGS> tag: it must be \"{1}\" or \"{2}\".") \
    X(AutofitModeParameter, Core, 121, u"The value \"{0}\" is not a valid parameter on <#AUTOFIT SETTINGS> tag: it must be \"{1}\", \"{2}\", \"{3}\" or \"{4}\".") \
    X(SplitTableNeedsDetail, Core, 122, u"The table \"{0}\" was created with a SPLIT tag, and so it needs to have a direct detail named \"{1}\". Note that there can be only one detail, and it should be a direct child.") \
    X(SplitAssignedTwice, Core, 123, u"The table \"{0}\" has more than one SPLIT assigned (\"{1}\" and \"{2}\"). There can only be one SPLIT tag per table.") \
    X(UserTableEventMissing, Core, 124, u"The template has USER TABLE tags, but the report doesn't have an UserTable event assigned.") \
    X(ConfigFilterUnsupported, Core, 125, u"The table \"{0}\" does not support filtering on the config sheet.") \
    X(TableRandomAccessUnsupported, Core, 126, u"The table \"{0}\" cannot be used with the tag \"{1}\". Table might not support accessing its records in random order.") \
    X(TableConfigTagUnsupported, Core, 127, u"The table \"{0}\" cannot be used with the tag \"{1}\" on the config sheet.") \
    X(TableMasterDetailUnsupported, Core, 128, u"The table \"{0}\" cannot be used in a master-detail relationship.") \
    X(TableLookupUnsupported, Core, 129, u"The table \"{0}\" cannot be used as source in a Lookup tag.") \
    X(MimeEncodingUnsupported, Core, 130, u"Encoding \"{0}\" cannot be used to create a MIME file. Please use UTF-8, ASCII or any other compatible encoding.") \
    X(ExportNotBegun, Core, 131, u"Before exporting a sheet you need to call BeginExport.") \
    X(PrintNotBegun, Core, 132, u"Before printing a sheet you need to call BeginPrint.") \
    X(PreprocessNested, Core, 133, u"A \"preprocess\" tag cannot be nested.") \
    X(DefinedTagParameter, Core, 134, u"The value \"{0}\" is not a valid parameter on <#DEFINED> tag: it must be \"{1}\" or \"{2}\".") \
    X(DeleteRowColTagParameter, Core, 135, u"The value \"{0}\" is not a valid parameter on <#DELETE ROW/COL> tag: it must be \"{1}\" or \"{2}\".") \
    X(UnmanagedPermissionRequired, Core, 136, u"This operation requires UNMANAGED permissions, but DevuRer has been compiled with the \"FULLYMANAGED\" variable enabled. In order to execute this command, recompile DevuRer without defining FULLYMANAGED.") \
    X(ConfigFormatNameInvalid, Core, 137, u"The name \"{0}\" in the format definition \"{1}\" (config sheet) is not valid. It should be a valid format identifier, like \"Border\" or \"Font\".") \
    X(CellError, Core, 138, u"Error in cell {0}: \"{1}\"") \
    X(ErrorMessage, Core, 139, u"ERROR: {0}") \
    X(IncludeParameterTwoChoices, Core, 140, u"ERROR: Parameter \"{0}\" is invalid in an include. Must be \"{1}\" or \"{2}\"") \
    X(IncludeParameterThreeChoices, Core, 141, u"ERROR: Parameter \"{0}\" is invalid in an include. Must be \"{1}\", \"{2} or {3}\"") \
    X(AutoPageBreaksPercent, Core, 142, u"The value \"{0}\" is not a valid parameter for tag <#AUTO PAGE BREAKS>: It must be a number between 0 and 100 indicating the minimum percent of the page that must be used in order to add an automatic page break.") \
    X(AutoPageBreaksScale, Core, 143, u"The value \"{0}\" is not a valid parameter for tag <#AUTO PAGE BREAKS>: It must be a number between 50 and 100 indicating the percent of the page that will be used as real size when calculating the page breaks.") \
    X(ImgPosParameter, Core, 144, u"Parameter \"{0}\" es invalid for tag <#IMGPOS>: Must be empty, \"{1}\", \"{2}\" or \"{3}\".") \
    X(ImgFitParameter, Core, 145, u"Parameter \"{0}\" es invalid for tag <#IMGFIT>: Must be empty or \"{1}\".") \
    X(WorkspaceFileDuplicated, Core, 146, u"Cannot add ExcelFile \"{0}\" to the Workspace, because the workspace already contains a reference to it. ExcelFile references in a workspace must be unique.") \
    X(AggregateFunctionInvalid, Core, 147, u"First parameter for tag <#Aggregate> is invalid. It is \"{0}\" and should be \"Max\", \"Min\", \"Sum\" or \"Avg\".") \
    X(AggregateFilterNotBoolean, Core, 148, u"Filter \"{0}\" in tag <#Aggregate> is invalid. It must return a boolean value.") \
    X(FilterNotBoolean, Core, 149, u"Filter \"{0}\" is invalid. It must return a boolean value.") \
    X(FontSubstituted, Core, 150, u"Can't find font \"{0}\". We will use font \"{1}\" as a substitute font.") \
    X(FontMissingCharacter, Core, 151, u"Font \"{0}\" doesn't contain character \"{1}\" (\"{2}\") so it will display as an empty square. Try to use other font to get the real character, or set a suitable \"FallbackFont\".") \
    X(FontReplacedForCharacters, Core, 152, u"Font \"{0}\" has been replaced by \"{1}\" in the characters it doesn't contain.") \
    X(FontStyleFaked, Core, 153, u"Font \"{0}\" doesn't contain an specific font definition for {1}. DevuRer will try to fake {1}, but it will not look as good as a dedicated font, and it will not work with fonts embedded.") \
    X(FontCreateFailed, Core, 154, u"The requested font (\"{0}\" size=\"{1}\" style=\"{2}\") cannot be created. Error is: \"{3}\"") \
    X(NameEmpty, Core, 155, u"The name cannot be empty.") \
    X(NameTooLong, Core, 156, u"The name cannot have more than {0} characters.") \
    X(StyleNotFound, Core, 157, u"Style \"{0}\" doesn't exist.") \
    X(StyleAlreadyExists, Core, 158, u"Named style \"{0}\" already exists.") \
    X(BuiltInStyleRename, Core, 159, u"Style \"{0}\" is a built-in style and can't be renamed.") \
    X(BuiltInStyleDelete, Core, 160, u"Style \"{0}\" is a built-in style and can't be deleted.") \
    X(StyleAddedAsFormat, Core, 161, u"Style formats cannot be added with AddFormat. If you want to create a style, use SetStyle instead. If you want to format a cell, set TDvrFormat.IsStyle = false  and TDvrFormat.Parent = \"This Style\" before calling AddFormat.") \
    X(StyleFormatKindMismatch, Core, 162, u"You can't replace a style format by a cell format or viceversa. When changing XF formats, you need to replace them with formats of the same type.") \
    X(ColorPropertyKindMismatch, Core, 163, u"Cannot read property \"{0}\". The class contains a color of type \"{1}\" and the property \"{0}\" is only valid when ColorType is of kind \"{2}\".") \
    X(ColorValueOutOfRange, Core, 164, u"The value \"{1}\" is invalid for TExcelColor.{0}. It must be between \"{2}\" and \"{3}\".") \
    X(ColorEnumInvalid, Core, 165, u"The value is invalid for TExcelColor.{0}. It must be a member of the enumeration, and not be \"None\".") \
    X(FormulaStringTooLong, Core, 166, u"String constant \"{0} in formula \"{1}\" is too long. (max 255 chars)") \
    X(BorderWithoutColor, Core, 167, u"A cell in this file has a border style defined, but not a border color. This would make Excel crash when loading this file. If you are setting a border style with TDvrBorders.Style, make sure you set a border color too with TDvrBorders.Color.") \
    X(ThemeColorThemed, Core, 168, u"You can't use a themed color to define a theme color.") \
    X(ParameterNull, Core, 169, u"The parameter \"{0}\" cannot be null.") \
    X(ParameterNullOrEmpty, Core, 170, u"The parameter \"{0}\" cannot be null or empty.") \
    X(RangeNameExists, Core, 171, u"The range name \"{0}\" already exists.") \
    X(RangeNameInvalid, Core, 172, u"The range name \"{0}\" contains invalid characters. It must contain only letters, numbers and spaces and must begin with a letter. It can't be a valid cell reference either.") \
    X(EnumUndefined, Core, 173, u"Enum is not defined.") \
    X(DetailWithoutMaster, Core, 174, u"Error in detail table \"{0}\" Can't find the master.") \
    X(SortStringInvalid, Core, 175, u"Error in table \"{0}\". Expression \"{1}\" is not a valid sort string.") \
    X(LookupKeyNameEmpty, Core, 176, u"\"Lookup\" tag key names can't be empty.") \
    X(LookupKeyCountMismatch, Core, 177, u"Error in Lookup tag. Key values and key names must have the same number of elements.") \
    X(TableFilterUnsupported, Core, 178, u"Table \"{0}\" doesn't support filters. To support them it must implement a \"Where(string)\" method.") \
    X(RecordCountChanged, Core, 179, u"The count of records in a table is different from the actual number of records on it. This means that someone else has inserted or deleted records while this report was running. To avoid this issue, make sure you run the report with isolation level = SNAPSHOT.") \
    X(FilterDateFormatInvalid, Core, 180, u"Format on date \"{0}\" in filter \"{1}\" is invalid. Format must be \"{2}\".") \
    X(InvalidXlsx, Core, 181, u"Invalid xlsx file.") \
    X(InvalidContentType, Core, 182, u"File doesn't have a valid content-type") \
    X(InvalidZip, Core, 183, u"Invalid zip file.") \
    X(ZipCompressionUnsupported, Core, 184, u"Compression mode not supported.") \
    X(ReadPastStreamEnd, Core, 185, u"Trying to read after the end of the stream.") \
    X(ZipLocalHeaderInvalid, Core, 186, u"Invalid local header in the zip file.") \
    X(ZipEntryNameTooLong, Core, 187, u"File name for the file inside zip is too long.") \
    X(InvalidIndex, Core, 188, u"Invalid Index.") \
    X(CompressionStreamRead, Core, 189, u"Can't read from a compression stream.") \
    X(CompressionStreamSeek, Core, 190, u"Can't seek in a compression stream.") \
    X(CompressFolderMissing, Core, 191, u"You must specify a folder to compress.") \
    X(IncompatibleTypes, Core, 192, u"Incompatible Types: Value is of type {0} and should be of type {1}.") \
    X(NoPagesToPrint, Core, 193, u"There are no pages to print. Verify that the print range is valid.") \
    X(FontEmbeddingForbidden, Core, 194, u"Error trying to embed font \"{0}\" in the document. Font licensing doesn't allow embedding.") \
    X(ConditionalFormatNull, Core, 195, u"Conditional format can't be null.") \
    X(ShapeOptionValueType, Core, 196, u"Value type is invalid for ShapeOption \"{0}\".") \
    X(ShapeGeomRootInvalid, Core, 197, u"The XML that defines a ShapeGeom must begin with \"shapeGeom\" and it starts with \"{0}\".") \
    X(ShapeGeomFirstElementInvalid, Core, 198, u"The first element in a ShapeGeom must be \"prstGeom\" or \"custGeom\" and it is \"{0}\".") \
    X(FormulaColumnMissing, Core, 199, u"The column \"{0}\" in formula \"{1}\" doesn't exist.") \
    X(TableStyleNameEmpty, Core, 200, u"A table style name cannot be empty.") \
    X(TableStyleNotFound, Core, 201, u"The table style name \"{0}\" does not exist in the workbook.") \
    X(TableStyleAlreadyExists, Core, 202, u"The table style name \"{0}\" already not exist in the workbook.") \
    X(StrictXlsxMacros, Core, 203, u"Strict xlsx files don't support macros. You must save the file as xlsx (not xlsm), or set ExcelFile.StrictXml = false.") \
    X(ReportTableSingleRow, Core, 204, u"Can't use table \"{0}\" as datasource for the report because it has a single row. In order to expand, the table in the template must have at least 2 rows: One row for the data and one empty row after that. The empty row will be removed automatically from the result.") \
    X(StackEmpty, Core, 205, u"The stack is empty.") \
    X(AdapterInternalError, Adapter, 0, u"DevuRer: Internal Error") \
    X(TooManyRecordEntries, Adapter, 1, u"Too many entries for this kind of record ({0} out of a maximum of {1})") \
    X(ContinueRecordTwice, Adapter, 2, u"Trying to add more than one CONTINUE record to the same record") \
    X(InvalidRecordId, Adapter, 3, u"Record with ID 0x{0:X} is invalid") \
    X(FileInvalid, Adapter, 4, u"Error reading Excel records. File invalid") \
    X(FilePasswordProtected, Adapter, 5, u"File \"{0}\" is password protected") \
    X(WindowsCeUnsupported, Adapter, 6, u"Feature not supported on Windows CE") \
    X(FileNotXls, Adapter, 7, u"The file format is not xls 2 or up.") \
    X(FormulaTokenUnsupportedAt, Adapter, 8, u"Formula at Row {0}, column {1}  is not supported. Token Id: 0x{0:X2}") \
    X(WorksheetNameToken, Adapter, 9, u"Error in Worksheet name: \"{0}\". Token Id: 0x{1:X2}") \
    X(FormulaTokenUnsupported, Adapter, 10, u"Error reading formula, Token Id: 0x{0:X2} is not supported") \
    X(CollectionTypeInvalid, Adapter, 11, u"Invalid type on collection: \"{0}\"") \
    X(OleStreamInvalidOperation, Adapter, 12, u"Invalid OLE Stream operation on stream: \"{0}\"") \
    X(AdapterEndOfStream, Adapter, 13, u"End of stream reached with {0} bytes left to read") \
    X(RecordReadError, Adapter, 14, u"Error reading record") \
    X(InvalidString, Adapter, 15, u"Invalid String. Probably too long.") \
    X(OldExcelVersion, Adapter, 16, u"File is saved on an old and unsupported Excel version.") \
    X(DuplicatedRow, Adapter, 17, u"Duplicated ROW record") \
    X(MissingRowRecord, Adapter, 18, u"Missing ROW Record for row {0}") \
    X(EscherNotLoaded, Adapter, 19, u"Escher record is not fully loaded") \
    X(EscherLoadError, Adapter, 20, u"Error loading Escher record") \
    X(EscherDuplicatedBStore, Adapter, 21, u"Error loading Escher record. Duplicated BStore") \
    X(EscherDuplicatedDg, Adapter, 22, u"Error loading Escher record. Duplicated Dg") \
    X(EscherDuplicatedDgg, Adapter, 23, u"Error loading Escher record. Duplicated Dgg") \
    X(EscherDuplicatedSolver, Adapter, 24, u"Error loading Escher record. Duplicated Solver container") \
    X(EscherProcessError, Adapter, 25, u"Error processing Escher record") \
    X(RecordNotImplemented, Adapter, 26, u"This file has a not implemented kind of record: {0}") \
    X(OleObjectCopy, Adapter, 27, u"Can't copy OLE objects embedded on a sheet") \
    X(ChartFormulaToken, Adapter, 28, u"Error in Chart formula. Token Id: 0x{0:X2}") \
    X(SectionNotLoaded, Adapter, 29, u"A section of the workbook is not loaded") \
    X(DrawingRecordUnsupported, Adapter, 30, u"The file has an unsupported drawing record") \
    X(PropertyIndexOutOfRange, Adapter, 31, u"The index \"{0}\" of the property \"{1}\" is not in the range {2}-{3}") \
    X(ConditionalFormatToken, Adapter, 32, u"Bad Conditional format. Token Id: 0x{0:X2}") \
    X(InvalidConditionalFormat, Adapter, 33, u"Invalid conditional format record.") \
    X(SheetNumberInvalid, Adapter, 34, u"Sheet number \"{0}\" invalid. Must be between {1} and {2}") \
    X(SheetNameExists, Adapter, 35, u"Sheet name already exists: \"{0}\"") \
    X(TooManyPageBreaks, Adapter, 36, u"Too many manual Page breaks for this sheet. If you want to ignore this error, please set the ErrorAction property to the right value.") \
    X(InvalidRow, Adapter, 37, u"Invalid Row ({0})") \
    X(InvalidColumn, Adapter, 38, u"Invalid Column ({0})") \
    X(RowRecordCountMismatch, Adapter, 39, u"Number of ROW record is not the same that the cell count") \
    X(SharedFormulaNotFound, Adapter, 40, u"Can't find Shared Formula") \
    X(SelectedSheetHidden, Adapter, 41, u"To save this file, you must select a visible sheet") \
    X(NoVisibleSheets, Adapter, 42, u"There are not visible sheets on the file") \
    X(InsertRowCountInvalid, Adapter, 43, u"Invalid number of rows. Verify you are not trying to insert more than {0} rows.") \
    X(InsertColumnCountInvalid, Adapter, 44, u"Invalid number of columns. Verify you are not trying to insert more than {0} columns.") \
    X(MoveRangeArguments, Adapter, 45, u"Invalid arguments to call MoveRange") \
    X(DefaultSheetName, Adapter, 46, u"Sheet") \
    X(MacroFileSheetDelete, Adapter, 47, u"Can't delete sheets on files containing macros.") \
    X(MacroFileCodeNameRename, Adapter, 48, u"Can't rename a sheet code name on files containing macros.") \
    X(TooManyRows, Adapter, 49, u"Too many rows ({0}): The maximum number of rows supported by this file format is {1}.") \
    X(TooManyColumns, Adapter, 50, u"Too many columns ({0}): The maximum number of columns supported by this file format is {1}.") \
    X(TooManySheets, Adapter, 51, u"Too many sheets in the file ({0}): Maximum is {1}.") \
    X(InvalidPassword, Adapter, 52, u"Invalid password to open or create a file.") \
    X(PasswordTooLong, Adapter, 53, u"Password is too long. It must be less than 16 characters.") \
    X(EncryptionUnsupported, Adapter, 54, u"This encryption method is not currently supported by DevuRer.") \
    X(NamedRangeNameInvalid, Adapter, 55, u"The name \"{0}\" is not valid for a named range. It should have no more than 255 characters, must no start with a number, and must not contain special characters.") \
    X(NameAlreadyDefined, Adapter, 56, u"The name \"{0}\" already exists in the file at index \"{1}\" and you are trying to define it again at index \"{2}\".") \
    X(NameIsTableName, Adapter, 57, u"The name \"{0}\" references an existing table in Excel. Defined names can't have the same name as a table.") \
    X(ObjectPathNotFound, Adapter, 58, u"Can't find the ObjectPath \"{0}\". ") \
    X(ArrayElementInvalid, Adapter, 59, u"The array contains an invalid element: \"{0}\". ") \
    X(PxlFormatInvalid, Adapter, 60, u"The Pocket Excel file (pxl) is not on a format DevuRer can understand. ") \
    X(PxlTokenUnknown, Adapter, 61, u"The Pocket Excel file (pxl) is not on a format DevuRer can understand. Unknown Token: \"0x{0:X}\" ") \
    X(StringTooLong, Adapter, 62, u"The string \"{0}\" is longer than the maximum allowed by Excel ({1} characters)") \
    X(StringNullOrEmpty, Adapter, 63, u"The string in method \"{0}\" can't be null or empty") \
    X(HeaderFooterTooLong, Adapter, 64, u"The header or footer \"{0}\" is longer than the maximum allowed by Excel ({1} characters)") \
    X(FileFormatUnsupported, Adapter, 65, u"The file is not in any of the formats supported by DevuRer (Excel 2 or newer, pxl, text or xlsx).") \
    X(PxlExternalFormula, Adapter, 66, u"Pocket Excel does not have support for formulas that reference external files.") \
    X(PropertiesUnreadable, Adapter, 67, u"DevuRer can't read the properties of this file.") \
    X(InvalidChart, Adapter, 68, u"The file contains a chart that is invalid.") \
    X(InsertDestInsideRange, Adapter, 69, u"When TDvrInsertMode is not NoneDown or NoneRight, dest row and dest col cannot be inside the original range.") \
    X(TablePartChange, Adapter, 70, u"Cannot change part of a table.") \
    X(ArrayFormulaPartChange, Adapter, 71, u"Cannot change part of an Array Formula.") \
    X(RangeMovedOffSheet, Adapter, 72, u"Cannot move a range outside the spreadsheet.") \
    X(TooManyConditionalRules, Adapter, 73, u"There are too many rules for a conditional format. The maximum number of rules you can have on one cell for Excel 97-2000 is 4.") \
    X(TooManyCellFormats, Adapter, 74, u"There are too many cell formats in this file. ") \
    X(ValidationFormula1TooLong, Adapter, 75, u"The first formula in the data validation has more than 255 characters: \"{0}\".") \
    X(ValidationFormula2TooLong, Adapter, 76, u"The second formula in the data validation has more than 255 characters: \"{0}\".") \
    X(ValidationFormula1Null, Adapter, 77, u"The first formula in the data validation cannot be null with the stated conditions.") \
    X(ValidationFormula2Null, Adapter, 78, u"The second formula in the data validation cannot be null with the stated conditions.") \
    X(InvalidHyperlink, Adapter, 79, u"There is an invalid hyperlink in the file.") \
    X(HyperlinkTypeInvalid, Adapter, 80, u"The type of Hyperlink is invalid: \"{0}\".") \
    X(FormatStringTooLong, Adapter, 81, u"The format string is longer than 255 characters: \"{0}\".") \
    X(TooManyNumberFormats, Adapter, 82, u"There are too many custom numeric formats in this file.") \
    X(XlsxStreamNotReadWrite, Adapter, 83, u"In order to save as xlsx, you need to specify a stream with FileAccess equal to FileAccess.ReadWrite.") \
    X(FileEmpty, Adapter, 84, u"The file has zero bytes.") \
    X(StreamAtEnd, Adapter, 85, u"The stream you are trying to open is at the end, with no bytes left to read. Try setting Stream.Position = 0 before opening the stream.") \
    X(GradientMissing, Adapter, 86, u"If you specify a Gradient pattern style, then you need to ensure Pattern.Gradient property is not null.") \
    X(RangeSpansSheets, Adapter, 87, u"This object doesn't support ranges spanning more than one sheet. Sheets {0} and {1} must be the same.") \
    X(PartMissing, Adapter, 88, u"The file \"{0}\" doesn't contain the part \"{1}\".") \
    X(InvalidXml, Adapter, 89, u"The file contains invalid XML. Excel can sometimes create those files (normally when there is a button or object with a carriage return in its text), and the XmlReader in .NET 3.5 can't read them. You should be able to read this file in .NET 4.0") \
    X(SheetAlreadyProcessed, Adapter, 90, u"Sheet \"{0}\" has already been processed and can't be read again.") \
    X(FileInvalidName, Adapter, 91, u"The file has an invalid name.") \
    X(FileInvalidFormula, Adapter, 92, u"The file has an invalid formula.") \
    X(FileInvalidFormat, Adapter, 93, u"The file has an invalid format.") \
    X(CustomPropertyIdDuplicated, Adapter, 94, u"There is more than one custom property with the same id \"{0}\". Every custom property must have an unique id.") \
    X(CustomPropertyIdInvalid, Adapter, 95, u"The id \"{0}\" for the custom property \"{1}\" is invalid. It must be bigger than 1.") \
    X(TableHeaderNotString, Adapter, 96, u"The value at cell \"{0}\" must be a string. Table headers can't have formulas or numbers or be empty.") \
    X(TableHeadersNotUnique, Adapter, 97, u"Cells used for table headers must be unique ignoring the case. The cells {0} and {1} have the same value.") \
    X(TableNameInvalid, Adapter, 98, u"The name \"{0}\" is not valid for a table. Make sure the name starts with a letter or underscore, contains only valid characters, and it doesn't conflict with existing names or cell references.") \
    X(TableColumnCountMismatch, Adapter, 99, u"The number of columns for table \"{0}\" is different from the number of columns in the table range.")
// clang-format on

#pragma once
// The arguments the workbook object's range checks name, in the order of their ids: the one list
// that both the id enumeration and the names printed in range errors are made from.
#define SORVELIN_API_ARGUMENTS(X)                                                                                      \
    X(ActiveSheet)                                                                                                     \
    X(SheetFrom)                                                                                                       \
    X(SheetDest)                                                                                                       \
    X(SheetCount)                                                                                                      \
    X(CellMergedIndex)                                                                                                 \
    X(NamedRangeIndex)                                                                                                 \
    X(ImageIndex)                                                                                                      \
    X(ObjectIndex)                                                                                                     \
    X(CommentIndex)                                                                                                    \
    X(SourceSheet)                                                                                                     \
    X(HyperLinkIndex)                                                                                                  \
    X(OutlineLevel)                                                                                                    \
    X(IgnoreCase)                                                                                                      \
    X(AutoShapeIndex)                                                                                                  \
    X(ChartIndex)                                                                                                      \
    X(SeriesIndex)                                                                                                     \
    X(ConditionalFormatIndex)                                                                                          \
    X(PercentOfUsedSheet)                                                                                              \
    X(Level)                                                                                                           \
    X(PageScale)                                                                                                       \
    X(DataValidationIndex)                                                                                             \
    X(FormatIndex)                                                                                                     \
    X(NumberOfThreads)                                                                                                 \
    X(Index)                                                                                                           \
    X(FirstSheetVisible)                                                                                               \
    X(ScreenScaling)                                                                                                   \
    X(Position)

#pragma once
// The data connections of a workbook (the sources its queries and tables read) as callers read
// and set them.

#include "engine/features/DataConnection.h"

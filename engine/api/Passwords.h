#pragma once
// The passwords of a workbook object: the one a file opens and saves with, how it is encrypted,
// and the handler asked for a password when the one given does not open the file.

#include "engine/xls/Protection.h"

#pragma once
// Data validations as callers read, add and check them: their kinds, operators and messages.

#include "engine/model/DataValidation.h"

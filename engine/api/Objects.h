#pragma once
// Drawing objects other than plain pictures (shapes, text boxes, form controls, comment boxes)
// as callers read and add them, with the shape tree each one keeps.

#include "engine/drawing/ClientAnchor.h"
#include "engine/drawing/ObjectProperties.h"
#include "engine/drawing/ShapeProperties.h"

// The draw objects of model instances as instance views hold them: a poly object
// for a static model, a motion object for a skinned one.
#pragma once

#include "engine3d/scene/instance_view.h"

namespace harroengine {

// Makes poly objects for type-1 instances and motion objects (skinned by the
// vertex blend mode) for type-2 ones; nothing for other types or without a model.
IViewObjectMaker& ModelViewObjectMaker();

}  // namespace harroengine

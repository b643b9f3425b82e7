// The draw objects of instances as instance views hold them: a poly object for a
// static model, a motion object (with its shadow sphere in debug mode 2) for a
// skinned one, a billboard, a particle-effect view, a line list.
#pragma once

#include "engine3d/scene/instance_view.h"

namespace harroengine {

// Makes poly objects for type-1 instances and motion objects (skinned by the
// vertex blend mode) for type-2 ones (nothing without a model), billboards for
// type 3, effect views for type 8 (nothing without an effect) and line lists for
// type 9; nothing for other types.
IViewObjectMaker& ModelViewObjectMaker();

}  // namespace harroengine

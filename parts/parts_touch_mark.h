// A holder of part numbers (a GUI view) learns from this whether anything was set
// on its parts since it last drew them, without finding them: the parts list sets
// it at every touch of a part under one of the holder's numbers.
#pragma once

namespace partsengine {

struct PartsTouchMark {
  PartsTouchMark() = default;
  // The list keeps its address while it is registered.
  PartsTouchMark(const PartsTouchMark&) = delete;
  PartsTouchMark& operator=(const PartsTouchMark&) = delete;

  bool touched = true;
  // Its numbers are known to the engine's current parts list; cleared, with touched
  // set, when that list leaves the engine.
  bool registered = false;
};

}  // namespace partsengine

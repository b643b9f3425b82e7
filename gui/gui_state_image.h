// The GUI state image: the used pool flags, every model holder with its typed
// model's record, and the joined numbers, little-endian; and its packing into a
// script int array (element 0 the image's byte count, then the zlib stream four
// bytes to an element, lowest byte first). The manager's SaveState and LoadState
// write and read the image; a load reads into a state of its own and puts it in
// place only when all of it read cleanly. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/file_image.h"
#include "gui/base/holders.h"

class IVMArray;

namespace guiengine {

class CGUIEngine;

// The largest image a load sizes a buffer for.
inline constexpr int32_t kMaxGUIStateImageBytes = 64 << 20;

// One typed model's record by its type (each begins with the model's delegate index).
void SaveTypedRecord(const IGUIModel& model, fileimage::CFileImageMaker& maker);
// False at the first field that cannot be read.
bool LoadTypedRecord(IGUIModel& model, common::FileImageCursor& cursor);

// One holder's record: has-model byte, delegate index, then for a typed model its
// type and record.
void SaveModelHolder(const CGUIModel& holder, fileimage::CFileImageMaker& maker);
// Into a fresh holder (no typed model yet). A type of -1 leaves it without one; a
// type outside -1..9, a model that cannot be made or a short record: false.
bool LoadModelHolder(CGUIModel& holder, common::FileImageCursor& cursor);

// The image deflated at zlib's default level, with its byte count in front. `stop`
// (may be empty) as for selk::PackImageWords.
bool PackGUIState(const CGUIEngine& engine, std::vector<int32_t>& words,
                  const std::function<bool()>& stop = {});
// Inflates and loads; false, with the GUI untouched, for fewer than two words, a
// stated size not in 1..kMaxGUIStateImageBytes or beyond what the words could hold,
// a stream that does not end within the stated size, an image that fails to load,
// or once `stop` answers true while the words inflate.
// A stated size above the image's own is fine: the zero bytes after it are not read.
bool UnpackGUIState(CGUIEngine& engine, const int32_t* words, size_t count,
                    const std::function<bool()>& stop = {});

// The script's functions 302 and 303 on its int array. An image of many megabytes
// packs and unpacks for seconds, which an end does not wait for: a save then leaves
// the array as it was, a load the GUI.
bool SaveGUIStateInto(const CGUIEngine& engine, IVMArray* array);
bool LoadGUIStateFrom(CGUIEngine& engine, IVMArray* array);

}  // namespace guiengine

// The record fuzz targets' shared invariant: a record that loads saves bytes that
// load again and save the same.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/file_image.h"

namespace fuzzsupport {

// A record read and written by the model's own Load and Save, on a model of
// number 1.
struct OwnRecord {
  template <typename Model>
  static Model* Make() {
    return new Model(1);
  }
  template <typename Model, typename Cursor>
  static bool Load(Model& model, Cursor& cursor) {
    return model.Load(cursor);
  }
  template <typename Model>
  static void Save(Model& model, fileimage::CFileImageMaker& maker) {
    model.Save(maker);
  }
};

// The bytes a fresh model saves after loading `data`; `*loaded` says whether it
// loaded.
template <typename Model, typename Record = OwnRecord>
std::vector<uint8_t> LoadAndSave(const uint8_t* data, size_t size, bool* loaded) {
  auto* model = Record::template Make<Model>();
  auto cursor = common::FileImageCursor::Over(data, size);
  *loaded = Record::Load(*model, cursor);
  fileimage::CFileImageMaker maker;
  if (*loaded) Record::Save(*model, maker);
  model->Release();
  return maker.bytes;
}

template <typename Model, typename Record = OwnRecord>
void RoundTrip(const uint8_t* data, size_t size) {
  bool loaded = false;
  const std::vector<uint8_t> saved = LoadAndSave<Model, Record>(data, size, &loaded);
  if (!loaded) return;
  const std::vector<uint8_t> again =
      LoadAndSave<Model, Record>(saved.data(), saved.size(), &loaded);
  if (!loaded || again != saved) std::abort();
}

}  // namespace fuzzsupport

// A PNG a command wrote, read back through the runtime's own decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/host_files.h"

namespace tooltest {

struct DecodedPng {
  bool decoded = false;
  int32_t width = 0;
  int32_t height = 0;
  bool alpha = false;
  std::vector<uint8_t> bgra;  // blue, green, red, alpha rows, top first
};

// Makes and destroys the factories and the decoder around the one decode.
inline DecodedPng ReadPng(const std::string& path) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(platform::ReadHostFile(path, png));
  EXPECT_TRUE(surfacefactory::CreateSurfaceFactories());
  EXPECT_TRUE(decodecg::CreateDecodeCG(
      surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
      surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
  IDecodeCG2* decoder = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
  ICGSurface* s = decoder->Decode(png.data(), static_cast<int32_t>(png.size()));
  DecodedPng out;
  if (s != nullptr) {
    out.decoded = true;
    out.width = s->GetWidth();
    out.height = s->GetHeight();
    out.alpha = s->HasAlpha();
    for (int32_t y = 0; y < out.height; ++y) {
      const uint8_t* row = s->GetPixelAddress(0, y);
      out.bgra.insert(out.bgra.end(), row, row + out.width * 4);
    }
    s->Release();
  }
  decoder->Release();
  decodecg::DestroyDecodeCG();
  surfacefactory::DestroySurfaceFactories();
  return out;
}

}  // namespace tooltest

// A small skinned model for the library tests: a box whose vertices follow the
// last bone of the chain root <- arm <- hand, and a one-frame motion that bends it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine3d/model/poly_data_fixture.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/pol_writer.h"

namespace harrotest {

inline constexpr const char* kArmModel = "Model\\Arm";
inline constexpr float kInch = 0.0254f;

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A box on two materials with the bone chain root <- arm <- hand.
inline std::vector<uint8_t> ArmModel() {
  tools::PolWriterModel model = polydatatest::BoxModel();
  model.materials = {tools::PolWriterMaterial{"skin", {}, 0, {}},
                     tools::PolWriterMaterial{"cloth", {}, 0, {}}};
  model.bones = {{"root", 0, 0xFFFFFFFFu}, {"arm", 1, 0}, {"hand", 2, 1}};
  for (tools::PolWriterVertex& v : model.meshes[0]->vertices) v.links = {{2, 1.0f}};
  return tools::WritePOL(model);
}

// One frame: the arm 10 inches out along x and turned 90 degrees about z, the
// hand 10 inches further along the arm.
inline std::vector<uint8_t> ArmMotion() {
  const float half = std::sqrt(0.5f);
  tools::MotWriterImage image;
  image.bones = {{"root", 0, -1, {{}}},
                 {"arm", 1, 0, {{10.0f, 0.0f, 0.0f, 0.0f, 0.0f, half, half}}},
                 {"hand", 2, 1, {{10.0f, 0.0f, 0.0f}}}};
  return tools::WriteMot(image);
}

}  // namespace harrotest

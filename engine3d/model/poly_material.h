// A loaded model's materials: the texture references read from the POL file and
// the textures loaded for them through the engine's texture cache.
//
// Texture kinds: 1 base colour (loaded as a sequence, with the kind-6 alpha map),
// 7 second texture, 8 normal map (with the kind-11 height file); every other kind
// is only kept. Of each kind the first texture in the list counts.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine3d/resource/texture_cache.h"

namespace harroengine {

class CPOLMaterial;

enum TextureKind : int {
  kTextureBase = 1,
  kTextureAlphaMap = 6,
  kTextureSecond = 7,
  kTextureNormal = 8,
  kTextureNormalHeight = 11,
};

class CPolyTexture {
 public:
  virtual ~CPolyTexture() = default;

  std::string name;  // relative to the model's folder, never empty
  int kind = 0;
  float scale_u = 1.0f;
  float scale_v = 1.0f;
};

class CPolyMaterial {
 public:
  CPolyMaterial() = default;
  // Gives back every texture reference and deletes the children.
  ~CPolyMaterial();
  CPolyMaterial(const CPolyMaterial&) = delete;
  CPolyMaterial& operator=(const CPolyMaterial&) = delete;

  // The POL material and its children, textures with an empty name dropped; the
  // sprite flag from "(sprite)" in the name.
  static std::unique_ptr<CPolyMaterial> Build(const CPOLMaterial& source);

  // Releases what is loaded, then loads the base, second and normal textures of this
  // material and of every child; false at the first failure.
  bool LoadTextures(std::string_view modelFolder, CTextureCache& cache);

  std::string GetTextureName(int kind) const;
  bool HasTextureScale() const;
  std::pair<float, float> GetBaseTextureScale() const;

  // Deletes a descendant found depth first and leaves its slot empty.
  bool RemoveChild(const CPolyMaterial* child);
  // depth ">" marks, the name, then the base, second and normal texture blocks
  // (width, height, alpha flag, file name; four empty lines when absent), then the
  // children one level deeper.
  std::string GetInfoText(int depth) const;
  // Every loaded entry of this material and its descendants.
  void CollectTextures(std::set<CTextureCacheEntry*>& entries) const;
  // An atlas page's material takes over the entry's reference.
  void SetBaseTexture(CTextureCacheEntry* entry);
  void ReleaseTextures();

  std::string name;
  bool has_sub_materials = false;
  std::vector<CPolyTexture> textures;
  TextureEntryList base_textures;
  CTextureCacheEntry* second_texture = nullptr;  // a reference, or null
  CTextureCacheEntry* normal_texture = nullptr;  // a reference, or null
  bool sprite = false;
  std::vector<std::unique_ptr<CPolyMaterial>> children;  // a slot may be empty

 private:
  bool LoadBaseTextures(std::string_view modelFolder, CTextureCache& cache);
  bool LoadSecondTexture(std::string_view modelFolder, CTextureCache& cache);
  bool LoadNormalTexture(std::string_view modelFolder, CTextureCache& cache);
};

// Model folder + "\" + name.
std::string MakeTexturePath(std::string_view modelFolder, std::string_view name);

}  // namespace harroengine

/*
 * Copies POL materials into a tree of its own, loads the textures they name and reports on them.
 * Build makes the tree with names only; LoadTextures then walks it and fills in the texture
 * entries. Each material holds its own references to those entries and gives them back in
 * ReleaseTextures, which the destructor also calls.
 */
#include "engine3d/model/poly_material.h"

#include "common/messages.h"
#include "common/path.h"
#include "engine3d/model/pol_data.h"

namespace harroengine {

namespace {

const CPolyTexture* FirstOfKind(const std::vector<CPolyTexture>& textures, int kind) {
  for (const CPolyTexture& t : textures)
    if (t.kind == kind) return &t;
  return nullptr;
}

void ReleaseEntry(CTextureCacheEntry*& entry) {
  if (entry != nullptr) entry->Release();
  entry = nullptr;
}

// Width, height and alpha flag of the full-size surface, then the file name; four
// empty lines without an entry.
std::string TextureBlock(const CTextureCacheEntry* entry) {
  if (entry == nullptr) return "\n\n\n\n";
  ISurface* surface = entry->GetSurface();
  const int width = surface != nullptr ? surface->GetWidth() : 0;
  const int height = surface != nullptr ? surface->GetHeight() : 0;
  return common::FormatString("%d\n%d\n%d\n", width, height, entry->HasAlphaChannel() ? 1 : 0) +
         common::GetFileNamePart(entry->Name()) + "\n";
}

}  // namespace

std::string MakeTexturePath(std::string_view modelFolder, std::string_view name) {
  return common::AddTrailingBackslash(modelFolder) + std::string(name);
}

CPolyMaterial::~CPolyMaterial() {
  ReleaseTextures();
}

// Recurses through the children; one missing child at any depth makes the whole result null, so no
// partly built tree comes out.
std::unique_ptr<CPolyMaterial> CPolyMaterial::Build(const CPOLMaterial& source) {
  auto material = std::make_unique<CPolyMaterial>();
  material->name = source.name;
  material->has_sub_materials = source.has_sub_materials != 0;
  for (const CPOLTexture& t : source.textures) {
    // Dropping it here lets a later texture of the same kind count: after an unnamed kind 1, a
    // named kind 1 becomes the base.
    if (t.name.empty()) continue;
    CPolyTexture texture;
    texture.name = t.name;
    texture.kind = t.kind;
    texture.scale_u = t.scale_u;
    texture.scale_v = t.scale_v;
    material->textures.push_back(std::move(texture));
  }
  // Tested on each material's own name, so a child does not take the flag from its parent.
  material->sprite = material->name.find("(sprite)") != std::string::npos;
  for (const std::unique_ptr<CPOLMaterial>& child : source.children) {
    if (child == nullptr) return nullptr;
    std::unique_ptr<CPolyMaterial> built = Build(*child);
    if (built == nullptr) return nullptr;
    material->children.push_back(std::move(built));
  }
  return material;
}

// Covers this material only; each child gives back its own references.
void CPolyMaterial::ReleaseTextures() {
  ReleaseTextureEntryList(base_textures);
  ReleaseEntry(second_texture);
  ReleaseEntry(normal_texture);
}

// No reference is added here, so the caller must hand over one it owns; ReleaseTextures later
// gives it back.
void CPolyMaterial::SetBaseTexture(CTextureCacheEntry* entry) {
  ReleaseTextureEntryList(base_textures);
  base_textures.push_back(entry);
}

bool CPolyMaterial::LoadTextures(std::string_view modelFolder, CTextureCache& cache) {
  ReleaseTextures();
  // The first failure skips the rest, but references already taken stay in the material until the
  // next ReleaseTextures or its destruction.
  if (!LoadBaseTextures(modelFolder, cache) || !LoadSecondTexture(modelFolder, cache) ||
      !LoadNormalTexture(modelFolder, cache)) {
    return false;
  }
  for (const std::unique_ptr<CPolyMaterial>& child : children)
    if (child != nullptr && !child->LoadTextures(modelFolder, cache)) return false;
  return true;
}

bool CPolyMaterial::LoadBaseTextures(std::string_view modelFolder, CTextureCache& cache) {
  const CPolyTexture* base = FirstOfKind(textures, kTextureBase);
  // An alpha map without a base texture has nothing to go with.
  if (base == nullptr) return true;
  const CPolyTexture* alpha = FirstOfKind(textures, kTextureAlphaMap);
  const std::string alphaPath = alpha != nullptr ? MakeTexturePath(modelFolder, alpha->name) : "";
  return LoadTextureSequence(base_textures, MakeTexturePath(modelFolder, base->name), alphaPath,
                             cache);
}

bool CPolyMaterial::LoadSecondTexture(std::string_view modelFolder, CTextureCache& cache) {
  const CPolyTexture* second = FirstOfKind(textures, kTextureSecond);
  // Having no texture of this kind is success; only a listed texture that cannot be fetched fails
  // the load.
  if (second == nullptr) return true;
  second_texture = cache.GetTexture(MakeTexturePath(modelFolder, second->name), true);
  return second_texture != nullptr;
}

bool CPolyMaterial::LoadNormalTexture(std::string_view modelFolder, CTextureCache& cache) {
  const CPolyTexture* normal = FirstOfKind(textures, kTextureNormal);
  if (normal == nullptr) return true;
  const CPolyTexture* height = FirstOfKind(textures, kTextureNormalHeight);
  const std::string path = MakeTexturePath(modelFolder, normal->name);
  // A height file switches to the paired lookup. Without a normal map this point is not reached,
  // so a height file alone loads nothing.
  normal_texture = height != nullptr ? cache.GetNormalTexturePair(
                                           path, MakeTexturePath(modelFolder, height->name))
                                     : cache.GetNormalTexture(path);
  return normal_texture != nullptr;
}

std::string CPolyMaterial::GetTextureName(int kind) const {
  const CPolyTexture* t = FirstOfKind(textures, kind);
  return t != nullptr ? t->name : std::string();
}

// Looks at every listed texture, not just the base: a normal map scaled by 2 gives true here while
// GetBaseTextureScale can still return 1 and 1.
bool CPolyMaterial::HasTextureScale() const {
  for (const CPolyTexture& t : textures)
    if (t.scale_u != 1.0f || t.scale_v != 1.0f) return true;
  return false;
}

std::pair<float, float> CPolyMaterial::GetBaseTextureScale() const {
  const CPolyTexture* base = FirstOfKind(textures, kTextureBase);
  return base != nullptr ? std::pair{base->scale_u, base->scale_v} : std::pair{1.0f, 1.0f};
}

bool CPolyMaterial::RemoveChild(const CPolyMaterial* child) {
  for (std::unique_ptr<CPolyMaterial>& slot : children) {
    if (slot == nullptr) continue;
    if (slot.get() == child) {
      // The slot is emptied, not erased, so that later children keep their numbers: after removing
      // child 1 of three, sub-material 2 still finds the same child.
      slot.reset();
      return true;
    }
    if (slot->RemoveChild(child)) return true;
  }
  return false;
}

std::string CPolyMaterial::GetInfoText(int depth) const {
  std::string text(static_cast<size_t>(depth), '>');
  text += name + "\n";
  // Only the first texture of a base sequence is described.
  text += TextureBlock(base_textures.empty() ? nullptr : base_textures.front());
  text += TextureBlock(second_texture);
  text += TextureBlock(normal_texture);
  for (const std::unique_ptr<CPolyMaterial>& child : children)
    if (child != nullptr) text += child->GetInfoText(depth + 1);
  return text;
}

// No references are added, so the pointers hold good only while the materials keep their entries.
// The whole base sequence goes in, and the set drops duplicates where materials share an entry.
void CPolyMaterial::CollectTextures(std::set<CTextureCacheEntry*>& entries) const {
  for (CTextureCacheEntry* entry : base_textures)
    if (entry != nullptr) entries.insert(entry);
  if (second_texture != nullptr) entries.insert(second_texture);
  if (normal_texture != nullptr) entries.insert(normal_texture);
  for (const std::unique_ptr<CPolyMaterial>& child : children)
    if (child != nullptr) child->CollectTextures(entries);
}

}  // namespace harroengine

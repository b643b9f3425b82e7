#include "tools/writers/pol_writer.h"

#include <utility>

#include "common/file_image.h"

namespace tools {

namespace {

int32_t Count(size_t size) {
  return static_cast<int32_t>(size);
}

class PolImage {
 public:
  PolImage(int32_t version, PolWriterLayout* layout) : version_(version), layout_(layout) {}

  void Mark(const char* what) {
    if (layout_ != nullptr) layout_->emplace(what, image.bytes.size());
  }

  void Header() {
    image.WriteCString("POL");
    image.WriteInt32(version_);
  }

  void Material(const PolWriterMaterial& material) {
    image.WriteCString(material.name);
    if (version_ >= 4) {
      image.WriteInt32(static_cast<int32_t>(material.sub_value));
      Textures(material.textures);
      image.WriteInt32(Count(material.children.size()));
      for (const PolWriterMaterial& child : material.children) Material(child);
      return;
    }
    Textures(material.textures);
    if (material.children.empty()) {
      image.WriteInt32(static_cast<int32_t>(material.sub_value));
      return;
    }
    image.WriteInt32(Count(material.children.size()));
    for (const PolWriterMaterial& child : material.children) {
      image.WriteCString(child.name);
      Textures(child.textures);
    }
  }

  void Mesh(const PolWriterMesh& mesh) {
    image.WriteCString(mesh.name);
    image.WriteInt32(static_cast<int32_t>(mesh.material));
    Mark("vertex count");
    image.WriteInt32(Count(mesh.vertices.size()));
    for (const PolWriterVertex& vertex : mesh.vertices) Vertex(vertex);

    const size_t blocks = version_ >= 3 ? 3 : (version_ >= 1 ? 2 : 1);
    for (size_t b = 0; b < blocks; ++b) {
      Mark("UV count");
      image.WriteInt32(Count(mesh.uv_blocks[b].size()));
      for (const PolWriterUV& uv : mesh.uv_blocks[b]) {
        image.WriteFloat(uv.u);
        image.WriteFloat(uv.v);
      }
    }
    Mark("colour count");
    image.WriteInt32(Count(mesh.colors.size()));
    for (const PolWriterColor& color : mesh.colors) {
      if (version_ <= 1) {
        image.WriteFloat(color.r);
        image.WriteFloat(color.g);
        image.WriteFloat(color.b);
      } else {
        image.WriteInt32(static_cast<int32_t>(color.argb));
      }
    }
    const bool alphas = version_ >= 2 && !mesh.alphas.empty();
    const bool corner_bytes = version_ >= 3 && !mesh.corner_bytes.empty();
    if (version_ >= 2) Bytes(mesh.alphas, "alpha count");
    if (version_ >= 3) Bytes(mesh.corner_bytes, "corner-byte count");

    Mark("polygon count");
    image.WriteInt32(Count(mesh.polygons.size()));
    for (const PolWriterPolygon& p : mesh.polygons) {
      Three(p.vertex);
      Three(p.uv[0]);
      if (blocks >= 2 && !mesh.uv_blocks[1].empty()) Three(p.uv[1]);
      if (blocks >= 3 && !mesh.uv_blocks[2].empty()) Three(p.uv[2]);
      Three(p.color);
      if (alphas) Three(p.alpha);
      if (corner_bytes) Three(p.corner_byte);
      for (const auto& normal : p.normal) {
        for (float value : normal) image.WriteFloat(value);
      }
      image.WriteInt32(static_cast<int32_t>(p.sub_material));
    }
  }

  void Trailer(const PolWriterMesh& mesh) {
    image.WriteInt32(1);
    image.WriteInt32(Count(mesh.trailer.size()));
    for (const PolWriterMesh& inner : mesh.trailer) {
      image.WriteInt32(0);
      Mesh(inner);
    }
  }

  void Bone(const PolWriterBone& bone) {
    image.WriteCString(bone.name);
    image.WriteInt32(static_cast<int32_t>(bone.id));
    image.WriteInt32(static_cast<int32_t>(bone.parent_id));
    for (float value : {bone.x, bone.y, bone.z, bone.rotation_w, bone.rotation_x, bone.rotation_y,
                        bone.rotation_z})
      image.WriteFloat(value);
  }

  fileimage::CFileImageMaker image;

 private:
  void Textures(const std::vector<PolWriterTexture>& textures) {
    Mark("texture count");
    image.WriteInt32(Count(textures.size()));
    for (const PolWriterTexture& texture : textures) {
      image.WriteCString(texture.name);
      image.WriteInt32(static_cast<int32_t>(texture.kind));
      if (version_ >= 3) {
        image.WriteFloat(texture.scale_u);
        image.WriteFloat(texture.scale_v);
      }
    }
  }

  void Vertex(const PolWriterVertex& vertex) {
    image.WriteFloat(vertex.x);
    image.WriteFloat(vertex.y);
    image.WriteFloat(vertex.z);
    const bool wide = version_ <= 1;
    Mark("link count");
    if (wide)
      image.WriteInt32(Count(vertex.links.size()));
    else
      image.WriteInt16(static_cast<int16_t>(vertex.links.size()));
    for (const PolWriterLink& link : vertex.links) {
      if (wide)
        image.WriteInt32(link.bone_id);
      else
        image.WriteInt16(static_cast<int16_t>(link.bone_id));
      image.WriteFloat(link.weight);
    }
  }

  void Bytes(const std::vector<uint8_t>& bytes, const char* what) {
    Mark(what);
    image.WriteInt32(Count(bytes.size()));
    image.WriteBytes(bytes.data(), bytes.size());
  }

  template <class T>
  void Three(const T (&values)[3]) {
    for (T value : values) image.WriteInt32(static_cast<int32_t>(value));
  }

  int32_t version_;
  PolWriterLayout* layout_;
};

}  // namespace

std::vector<uint8_t> WritePOL(const PolWriterModel& model, PolWriterLayout* layout) {
  PolImage out(model.version, layout);
  out.Header();
  out.image.WriteInt32(Count(model.materials.size()));
  for (const PolWriterMaterial& material : model.materials) out.Material(material);
  out.image.WriteInt32(Count(model.meshes.size()));
  for (const std::optional<PolWriterMesh>& mesh : model.meshes) {
    if (!mesh) {
      out.Mark("mesh marker");
      out.image.WriteInt32(-1);
      continue;
    }
    out.Mark("mesh marker");
    out.image.WriteInt32(0);
    out.Mesh(*mesh);
    if (model.version <= 1) out.Trailer(*mesh);
  }
  out.Mark("bone count");
  out.image.WriteInt32(Count(model.bones.size()));
  for (const PolWriterBone& bone : model.bones) out.Bone(bone);
  if (out.image.failed) return {};
  return std::move(out.image.bytes);
}

}  // namespace tools

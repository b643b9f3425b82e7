#include "parts/base/projection.h"

#include <algorithm>
#include <cmath>

#include "common/main_system.h"
#include "parts/base/parts_host.h"

namespace partsengine {
namespace {

constexpr float kPi = 3.1415927f;

struct Matrix {
  float m[4][4] = {};
  static Matrix Identity() {
    Matrix r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
  }
};

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  }
  return r;
}

void Transform(const float v[4], const Matrix& m, float out[4]) {
  for (int j = 0; j < 4; ++j) {
    out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
  }
}

// A point (w 1) through the matrix, divided by its w unless that is 0 or 1.
void TransformCoord(float x, float y, float z, const Matrix& m, float out[3]) {
  const float v[4] = {x, y, z, 1.0f};
  float r[4];
  Transform(v, m, r);
  const float w = r[3];
  const bool divide = w != 0.0f && w != 1.0f;
  for (int i = 0; i < 3; ++i) out[i] = divide ? r[i] / w : r[i];
}

// General 4 x 4 inverse by cofactors; the identity when the matrix is singular.
Matrix Inverse(const Matrix& a) {
  const float* m = &a.m[0][0];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f) return Matrix::Identity();
  Matrix r;
  for (int i = 0; i < 16; ++i) (&r.m[0][0])[i] = inv[i] / det;
  return r;
}

Matrix RotationX(float degrees) {
  const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  Matrix r = Matrix::Identity();
  r.m[1][1] = c, r.m[1][2] = s, r.m[2][1] = -s, r.m[2][2] = c;
  return r;
}

Matrix RotationY(float degrees) {
  const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  Matrix r = Matrix::Identity();
  r.m[0][0] = c, r.m[0][2] = -s, r.m[2][0] = s, r.m[2][2] = c;
  return r;
}

Matrix RotationZ(float degrees) {
  const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  Matrix r = Matrix::Identity();
  r.m[0][0] = c, r.m[0][1] = s, r.m[1][0] = -s, r.m[1][1] = c;
  return r;
}

}  // namespace

PartsProjection MakePartsProjection(int32_t width, int32_t height) {
  PartsProjection p;
  if (width <= 0 || height <= 0) return p;
  const float n = p.nearZ, f = p.farZ;
  const float g = std::tan(p.fieldOfView * 0.5f * kPi / 180.0f);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float values[16] = {1.0f / g, 0,           0, 0, 0, w / (h * g),        0, 0, 0,
                            0,        f / (f - n), 1, 0, 0, -(f * n) / (f - n), 0};
  std::copy(std::begin(values), std::end(values), p.matrix);
  p.width = width;
  p.height = height;
  p.nearWidth = g * n;
  p.nearHeight = h * (g * n) / w;
  p.farWidth = g * f;
  p.farHeight = h * (g * f) / w;
  return p;
}

ProjectedPoint ProjectSpritePoint(const PartsProjection* projection, float x, float y, float magX,
                                  float magY, float rotX, float rotY, float rotZ) {
  if (projection == nullptr || projection->width <= 0 || projection->height <= 0) return {};
  Matrix p;
  std::copy(projection->matrix, projection->matrix + 16, &p.m[0][0]);
  const Matrix q = Inverse(p);
  const float z = projection->nearZ + (projection->farZ - projection->nearZ) * 0.5f;
  float depth[3];
  TransformCoord(0, 0, z, p, depth);
  const float halfW = static_cast<float>(projection->width) * 0.5f;
  const float halfH = static_cast<float>(projection->height) * 0.5f;
  float world[3];
  TransformCoord(x / halfW, -y / halfH, depth[2], q, world);

  Matrix m = Matrix::Identity();
  m.m[0][0] = magX;
  m.m[1][1] = magY;
  if (rotY != 0.0f) m = Multiply(m, RotationY(-rotY));
  if (rotX != 0.0f) m = Multiply(m, RotationX(-rotX));
  if (rotZ != 0.0f) m = Multiply(m, RotationZ(-rotZ));
  float t[3];
  TransformCoord(world[0], world[1], 0, m, t);

  const float v[4] = {t[0], t[1], z + t[2], 1.0f};
  float r[4];
  Transform(v, p, r);
  const float w = r[3];
  if (w != 0.0f) {
    r[0] /= w;
    r[1] /= w;
    r[2] /= w;
  }
  return {r[0] * halfW, -r[1] * halfH, r[2], w};
}

ClampedColor MakeClampedColor(int32_t red, int32_t green, int32_t blue) {
  return {std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255), 255};
}

std::string GetIniSaveFolder() {
  auto* ini = QueryMainSystem<startup::ITrov0Ini2>(common::kTrov0Ini2Guid);
  if (ini == nullptr) return {};
  const char* folder = ini->SaveFolder();
  return folder != nullptr ? folder : "";
}

}  // namespace partsengine

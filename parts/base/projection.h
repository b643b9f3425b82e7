// The perspective record every part hands its contents, the corner projection of
// magnified or rotated contents, and two small shared helpers.
#pragma once

#include <cstdint>
#include <string>

namespace partsengine {

struct PartsProjection {
  // Row vectors: a point is multiplied from the left.
  float matrix[16] = {};
  int32_t width = 0;
  int32_t height = 0;
  float nearZ = 10.0f;
  float farZ = 30.0f;
  float fieldOfView = 30.0f;  // degrees
  float nearWidth = 0;
  float nearHeight = 0;
  float farWidth = 0;
  float farHeight = 0;
};

// For a view of width x height pixels. A size of 0 or below in either direction
// leaves the record without size, and ProjectSpritePoint then answers zeros.
PartsProjection MakePartsProjection(int32_t width, int32_t height);

struct ProjectedPoint {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;
};

// The corner offset (x, y) from the part's position, magnified and rotated (degrees,
// positive Z turns clockwise on screen) and seen through the projection. With
// magnification 1 and no rotation the offset comes back, at the mid depth 20.
// Null or sizeless projection: all zeros.
ProjectedPoint ProjectSpritePoint(const PartsProjection* projection, float x, float y, float magX,
                                  float magY, float rotX, float rotY, float rotZ);

struct ClampedColor {
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
  int32_t alpha = 255;
};
// Each of the three kept within 0..255; alpha 255.
ClampedColor MakeClampedColor(int32_t red, int32_t green, int32_t blue);

// The start-up file's save folder; empty without a main system or its start-up file.
std::string GetIniSaveFolder();

}  // namespace partsengine

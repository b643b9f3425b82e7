// The binary "KZ2" form of a KZT table: a plain little-endian image.
#pragma once

#include "formats/table/kzt_loader.h"

namespace kzt {

class CApp2 final : public CTable {
 public:
  CApp2() = default;

  bool Load(const char* path) override;
};

}  // namespace kzt

#include "sprite/quad/transformed_sprite.h"

#include "common/messages.h"
#include "sprite/message_texts.h"

namespace fenno {

void DrawTransformedSprite(CSoftwareRenderer&, ISurface*, const SpriteRect&,
                           const CSpriteRecord& record, int32_t, int32_t) {
  if (record.surface == nullptr) return;
  common::PrintLog(messages::sprite::kTransformedSpriteSkipped, record.number);
}

}  // namespace fenno

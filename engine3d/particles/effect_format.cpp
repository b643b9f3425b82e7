// The ".3de" text: objects of key entries read into emitters, and the fixed layout
// the writer gives them back in.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/messages.h"
#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"
#include "engine3d/particles/particle_effect.h"
#include "engine3d/resource/text_tokenizer.h"
#include "platform/sjis.h"

namespace harroengine {

namespace {

namespace msg = messages::engine3d;

// ORDER: each word at the index of its value.
constexpr const char* kKindWords[] = {msg::kFxWordBillboard, msg::kFxWordPolygonObject,
                                      msg::kFxWordCamera, msg::kFxWordCameraShake};
// These tables serve both directions: reading stores a word's index in the emitter and writing
// turns the index back into the word. A word put in the middle shifts the value of those behind
// it.
constexpr const char* kMoveWords[] = {msg::kFxWordStraight, msg::kFxWordBezier};
constexpr const char* kSpawnWords[] = {msg::kFxWordStandard, msg::kFxWordSphere, msg::kFxWordPlane};
constexpr const char* kBlendWords[] = {msg::kFxWordStandard, msg::kFxWordAdditive};
constexpr const char* kDirectionWords[] = {msg::kFxWordRandom,           msg::kFxWordGiven,
                                           msg::kFxWordEmitterDirection, msg::kFxWordEmitterReverse,
                                           msg::kFxWordEmitterAxes,      msg::kFxWordAnyPlane};
// AttitudeTypeKey sets the values 1 and 2 directly, so the second and third word must keep their
// places.
constexpr const char* kAttitudeWords[] = {msg::kFxWordNone, msg::kFxWordCamera,
                                          msg::kFxWordMoveDirection, msg::kFxWordMoveAndFly};
// The index goes straight into a key's interpolation field, so the order must agree with the key
// constants such as kKeyLinear.
constexpr const char* kInterpolationWords[] = {msg::kFxWordNone, msg::kFxWordLinear,
                                               msg::kFxWordSpherical};

using Words = std::span<const char* const>;

// The value of `word` in the table, or -1.
int32_t FindWord(Words words, const std::string& word) {
  // The comparison is exact, including case, and the first match wins.
  for (size_t i = 0; i < words.size(); ++i)
    if (word == words[i]) return static_cast<int32_t>(i);
  return -1;
}

// The word of a value, or null when it has none.
const char* WordOf(Words words, int32_t value) {
  // Null for a value outside the table is what lets EffectWriter::W notice that it cannot be
  // written.
  return value >= 0 && static_cast<size_t>(value) < words.size() ? words[value] : nullptr;
}

// Every parse message takes one text; it is spliced in, and the whole handed on as
// text, so that a "%" inside the token is never read as a format.
void ReportParseError(std::string_view format, const std::string& argument) {
  std::string text(format);
  // One replacement, not a loop: a "%s" inside the argument itself stays as text.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, argument);
  ReportEngineError("%s", text.c_str());
}

// Reads one text as a single stream of tokens: ReadAll takes the objects, ReadObject the keys of
// one object, and the key readers take their values through the methods here. A false from any of
// them ends the parse, since the stream then stands in the middle of an entry. Emitters completed
// before that remain in the effect.
class EffectReader {
 public:
  EffectReader(std::string_view text, CParticleEffect& effect) : tokens_(text), effect_(effect) {}

  bool ReadAll() {
    for (;;) {
      std::string token;
      TokenKind kind;
      // A failed read has two meanings, told apart by the kind: the end of the text is success
      // here, between two objects, and anything else is a broken token.
      if (!tokens_.NextToken(token, kind)) {
        if (kind == TokenKind::kEnd) return true;
        ReportEngineError("%s", msg::kFxTokenFailed);
        return false;
      }
      if (token != msg::kFxObject) {
        ReportParseError(msg::kFxBadTopToken, token);
        return false;
      }
      // Checked before the object is read, so a text with exactly kMaxEmitters objects still loads
      // and the next object ends the parse.
      if (effect_.emitters.size() >= static_cast<size_t>(CParticleEffect::kMaxEmitters)) {
        ReportEngineError(msg::kFxTooManyEmitters, CParticleEffect::kMaxEmitters,
                          common::ShownPath(effect_.name).c_str());
        return false;
      }
      if (!ReadObject()) {
        // Comes after any message the object's own readers gave, and is the sole one for faults
        // they pass up silently.
        ReportEngineError("%s", msg::kFxObjectFailed);
        return false;
      }
    }
  }

  // ---- value readers (shared by the key table) ----

  bool Token(std::string& token) {
    // Takes a token of any kind, so a name may also be a number.
    TokenKind kind;
    return tokens_.NextToken(token, kind);
  }

  // A punctuation the syntax needs; its absence is reported.
  bool Need(const char* text) {
    if (tokens_.Expect(text)) return true;
    ReportParseError(msg::kFxTokenMissing, text);
    return false;
  }

  // An integer token; one that its type cannot hold is reported.
  bool Integer(int32_t& value) {
    std::string token;
    TokenKind kind;
    // A token of another kind fails without a message of its own; the caller's false leads to the
    // one in ReadAll.
    if (!tokens_.NextToken(token, kind) || kind != TokenKind::kInteger) return false;
    return Converted(CTextTokenizer::ParseInt(token, value), token);
  }

  // An integer or real token as a float; never infinite or NaN.
  bool Number(float& value) {
    std::string token;
    TokenKind kind;
    if (!tokens_.NextToken(token, kind)) return false;
    if (kind == TokenKind::kInteger) {
      // An integer token has to fit 32 bits even though a float reaches further: 3000000000 is
      // reported as a bad number.
      int32_t integer = 0;
      if (!Converted(CTextTokenizer::ParseInt(token, integer), token)) return false;
      value = static_cast<float>(integer);
      return true;
    }
    if (kind != TokenKind::kReal) return false;
    return Converted(CTextTokenizer::ParseFloat(token, value) && std::isfinite(value), token);
  }

  // Numbers separated by ",".
  bool Numbers(std::span<float> values) {
    // The length of the span decides how many numbers the text must give: three values need two
    // commas, and a missing one is reported by Need.
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0 && !Need(",")) return false;
      if (!Number(values[i])) return false;
    }
    return true;
  }

  // A fault the parse reads past; a text that repeats one gets only the first few
  // boxes, so it cannot bury the game under them.
  void Note(std::string_view format, const std::string& argument) {
    // Counted over the whole text, not per object; after kMaxNotes messages the parse goes on in
    // silence.
    if (notes_ < kMaxNotes) ReportParseError(format, argument);
    ++notes_;
  }

  // The first name of the object's last texture list; its frames are probed once
  // the object is complete, and once per name in the whole text, so a text of many
  // texture lists does not probe the disk for each.
  void SetTexture(std::string first) { texture_ = std::move(first); }

  // A word of the table; an unknown one is reported with `message` and answers false.
  bool Word(Words words, const char* message, int32_t& value) {
    std::string token;
    if (!Token(token)) return false;
    const int32_t found = FindWord(words, token);
    if (found < 0) {
      ReportParseError(message, token);
      return false;
    }
    // Set after the word was found, so a failure leaves the caller's value as it was.
    value = found;
    return true;
  }

  // "," then an interpolation word, when the item goes on; else the item's default.
  template <class Key>
  bool ListOf(std::vector<Key>& keys, bool (EffectReader::*item)(Key&)) {
    // A list has at least one item. The "{" is taken here, but the item reader must take the
    // matching "}" itself, because it alone knows where its optional parts end.
    do {
      if (LoadStopped()) return false;
      Key key;
      // Set before the item is read, so an item that ends early keeps it.
      key.interpolation = kKeyLinear;
      if (!Need("{") || !(this->*item)(key)) return false;
      // Appends without clearing, so a list key given twice in an object joins both lists.
      keys.push_back(key);
    } while (tokens_.Expect(","));
    return true;
  }

  bool Interpolation(int32_t& code) {
    return Word(kInterpolationWords, msg::kFxBadInterpolation, code);
  }

  // Optional tail: "}" ends the item (true, `more` false); "," continues it.
  bool EndOrComma(bool& more) {
    // The caller has to look at `more` as well as the result: true alone does not say whether the
    // item is finished.
    more = false;
    if (tokens_.Expect("}")) return true;
    more = true;
    return Need(",");
  }

  // Accepts three lengths: frame and position; the same with an interpolation word; or with the
  // word, a radius and an angle. Thus "{ 10, 1, 2, 3 }" is complete, and the parts it leaves out
  // keep the values of a new key.
  bool PositionItem(EmitterPosKey& key) {
    CEmitterPos& v = key.value;
    float xyz[3];
    if (!Integer(key.frame) || !Need(",") || !Numbers(xyz)) return false;
    v.x = xyz[0], v.y = xyz[1], v.z = xyz[2];
    bool more;
    if (!EndOrComma(more)) return false;
    if (!more) return true;
    if (!Interpolation(key.interpolation) || !EndOrComma(more)) return false;
    if (!more) return true;
    float ra[2];
    // The comma expressions store both numbers once they have been read, and the closing brace
    // then decides the result.
    return Numbers(ra) && (v.radius = ra[0], v.angle = ra[1], Need("}"));
  }

  // The value is a reference into the same key, which lets sizes and alphas share this body. Both
  // "{ 5, 0.5 }" and the form with an interpolation word behind the number are accepted.
  template <class Key>
  bool ScalarItem(Key& key, float& value) {
    bool more;
    if (!Integer(key.frame) || !Need(",") || !Number(value) || !EndOrComma(more)) return false;
    return !more || (Interpolation(key.interpolation) && Need("}"));
  }
  bool SizeItem(EmitterSizeKey& key) { return ScalarItem(key, key.value.value); }
  bool AlphaItem(MulAlphaKey& key) { return ScalarItem(key, key.value.alpha); }

  // Here the interpolation word is required, unlike in the other items, so the default set by
  // ListOf is overwritten.
  bool RotationItem(EmitterRotateKey& key) {
    float xyz[3];
    if (!Integer(key.frame) || !Need(",") || !Numbers(xyz) || !Need(",") ||
        !Interpolation(key.interpolation) || !Need("}"))
      return false;
    key.value = {xyz[0], xyz[1], xyz[2]};
    return true;
  }

  const std::string& EffectName() const { return effect_.name; }
  CTextTokenizer& Tokens() { return tokens_; }

 private:
  static constexpr int kMaxNotes = 16;

  // Passes its argument through, so that a conversion can be reported and returned in one
  // expression.
  bool Converted(bool ok, const std::string& token) {
    if (!ok) ReportParseError(msg::kFxBadNumber, token);
    return ok;
  }

  // Defined below the key table, which it searches and which in turn needs this class complete.
  bool ReadObject();

  CTextTokenizer tokens_;
  CParticleEffect& effect_;
  int notes_ = 0;
  // Empty means that the object gave no texture key, which differs from a key with an empty name.
  std::optional<std::string> texture_;
  std::map<std::string, std::vector<std::string>> probed_;  // first name -> its slots
};

// ---- keys ------------------------------------------------------------------------------

using KeyReader = bool (*)(EffectReader& r, CEmitter& e);

// The field is a template argument, so each field gets a plain function that fits KeyReader and
// the table needs no other data.
template <float CEmitter::*Field>
bool FloatKey(EffectReader& r, CEmitter& e) {
  return r.Number(e.*Field);
}
template <int32_t CEmitter::*Field>
bool IntKey(EffectReader& r, CEmitter& e) {
  return r.Integer(e.*Field);
}
// Milliseconds into frames at 30 a second, in float: 50 gives 1.5.
template <float CEmitter::*Field>
bool MillisecondKey(EffectReader& r, CEmitter& e) {
  int32_t ms = 0;
  if (!r.Integer(ms)) return false;
  // Turned into a float before the multiplication: as 32-bit integers, the product would overflow
  // above 71582788 milliseconds.
  e.*Field = static_cast<float>(ms) * 30.0f / 1000.0f;
  return true;
}
template <std::vector<float> CEmitter::*Field>
bool PairKey(EffectReader& r, CEmitter& e) {
  float pair[2];
  if (!r.Numbers(pair)) return false;
  // Replaces the whole vector, so after a successful read it holds exactly two values.
  e.*Field = {pair[0], pair[1]};
  return true;
}
// Table, length and message are template arguments too, which keeps the signature that KeyReader
// asks for.
template <int32_t CEmitter::*Field, const char* const* WordTable, size_t N, const char* Message>
bool WordKey(EffectReader& r, CEmitter& e) {
  return r.Word(Words(WordTable, N), Message, e.*Field);
}

bool TextureKey(EffectReader& r, CEmitter&) {
  std::string first;
  if (!r.Token(first)) return false;
  // Just remembered here; ReadObject fills the slots at the closing brace. If the key appears
  // twice, the later name wins.
  r.SetTexture(std::move(first));
  std::string ignored;
  // The other names are read to get past them, and their text is dropped.
  while (r.Tokens().Expect(","))
    if (LoadStopped() || !r.Token(ignored)) return false;
  return true;
}

bool FrameReferenceKey(EffectReader& r, CEmitter& e) {
  std::string word;
  if (!r.Token(word)) return false;
  if (word == msg::kFxWordEffect) {
    e.frameReference = 0;
    return true;
  }
  // An unknown word ends the parse here, while unknown direction and attitude words are merely
  // noted.
  if (word != msg::kFxWordTarget) return false;
  e.frameReference = 1;
  // The target's number stands in brackets behind the word. It goes into the first element, so a
  // new emitter must already have one.
  return r.Need("[") && r.Integer(e.frameReferenceTargets[0]) && r.Need("]");
}

bool DirectionTypeKey(EffectReader& r, CEmitter& e) {
  std::string word;
  if (!r.Token(word)) return false;
  const int32_t found = FindWord(kDirectionWords, word);
  // An unknown word leaves the type as it was and the parse continues, in contrast to
  // EffectReader::Word, which fails.
  if (found >= 0)
    e.directionType = found;
  else
    r.Note(msg::kFxBadDirectionType, word);
  return true;
}

bool AttitudeTypeKey(EffectReader& r, CEmitter& e) {
  std::string word;
  if (!r.Token(word)) return false;
  int32_t found = FindWord(kAttitudeWords, word);
  // Older texts numbered the two facing kinds from 0.
  if (word == "0") found = 1;
  // Numbers are moved up by one, as index 0 of the table is the word for none: "0" gives 1 and "1"
  // gives 2.
  if (word == "1") found = 2;
  if (found >= 0)
    e.attitudeType = found;
  else
    r.Note("%s", word);
  return true;
}

bool DamageKey(EffectReader& r, CEmitter& e) {
  // Cleared first, so a second damage key replaces the list, whereas the key lists append.
  e.damage.clear();
  do {
    int32_t value = 0;
    if (LoadStopped() || !r.Integer(value)) return false;
    e.damage.push_back(value);
  } while (r.Tokens().Expect(","));
  return true;
}

bool FreeFallKey(EffectReader& r, CEmitter& e) {
  int32_t value = 0;
  if (!r.Integer(value)) return false;
  // Any number but 0 turns it on; the writer gives it back as 1.
  e.freeFall = value != 0;
  return true;
}

bool PolygonKey(EffectReader& r, CEmitter& e) {
  return r.Token(e.polygonName);
}

bool DirectionKey(EffectReader& r, CEmitter& e) {
  float xyz[3];
  if (!r.Numbers(xyz)) return false;
  // Stored as read, without normalising.
  e.direction = {xyz[0], xyz[1], xyz[2]};
  return true;
}

bool PositionListKey(EffectReader& r, CEmitter& e) {
  return r.ListOf(e.positionKeys, &EffectReader::PositionItem);
}
template <std::vector<EmitterSizeKey> CEmitter::*Field>
bool SizeListKey(EffectReader& r, CEmitter& e) {
  return r.ListOf(e.*Field, &EffectReader::SizeItem);
}
bool RotationListKey(EffectReader& r, CEmitter& e) {
  return r.ListOf(e.rotationKeys, &EffectReader::RotationItem);
}
bool AlphaListKey(EffectReader& r, CEmitter& e) {
  return r.ListOf(e.alphaKeys, &EffectReader::AlphaItem);
}

struct KeyRow {
  const char* key;
  KeyReader read;
};

// Takes the length from the table itself, so adding a word needs no second edit in the rows.
#define ZORNA_FX_WORD_KEY(field, table, message) \
  WordKey<&CEmitter::field, table, std::size(table), message>

// Some fields have two rows: the time keys give milliseconds and the frame keys give frames for
// the same field, and whichever stands later in an object wins. Both position keys append to one
// list. The order of the rows does not matter as long as the keys differ.
const KeyRow kKeys[] = {
    {msg::kFxKind, ZORNA_FX_WORD_KEY(kind, kKindWords, msg::kFxBadKind)},
    {msg::kFxMoveType, ZORNA_FX_WORD_KEY(moveType, kMoveWords, msg::kFxBadMoveType)},
    {msg::kFxSpawnType, ZORNA_FX_WORD_KEY(spawnPositionType, kSpawnWords, msg::kFxBadSpawnType)},
    {msg::kFxSpawnDistance, FloatKey<&CEmitter::spawnDistance>},
    {msg::kFxUpVectorType, IntKey<&CEmitter::upVectorType>},
    {msg::kFxMoveDistance, FloatKey<&CEmitter::moveDistance>},
    {msg::kFxMoveCurve, FloatKey<&CEmitter::moveCurve>},
    {msg::kFxPositionList, PositionListKey},
    {msg::kFxPosition, PositionListKey},
    {msg::kFxSizeList, SizeListKey<&CEmitter::sizeKeys>},
    {msg::kFxSizeXList, SizeListKey<&CEmitter::sizeXKeys>},
    {msg::kFxSizeYList, SizeListKey<&CEmitter::sizeYKeys>},
    {msg::kFxRotationList, RotationListKey},
    {msg::kFxAlphaList, AlphaListKey},
    {msg::kFxStartSize, FloatKey<&CEmitter::startSize>},
    {msg::kFxEndSize, FloatKey<&CEmitter::endSize>},
    {msg::kFxStartSizeX, FloatKey<&CEmitter::startSizeX>},
    {msg::kFxEndSizeX, FloatKey<&CEmitter::endSizeX>},
    {msg::kFxStartSizeY, FloatKey<&CEmitter::startSizeY>},
    {msg::kFxEndSizeY, FloatKey<&CEmitter::endSizeY>},
    {msg::kFxTexture, TextureKey},
    {msg::kFxBlendType, ZORNA_FX_WORD_KEY(blendType, kBlendWords, msg::kFxBadBlendType)},
    {msg::kFxPolygon, PolygonKey},
    {msg::kFxStopFrame, IntKey<&CEmitter::stopFrame>},
    {msg::kFxFrameReference, FrameReferenceKey},
    {msg::kFxCount, IntKey<&CEmitter::count>},
    {msg::kFxFadeInTime, MillisecondKey<&CEmitter::alphaFadeInFrames>},
    {msg::kFxFadeOutTime, MillisecondKey<&CEmitter::alphaFadeOutFrames>},
    {msg::kFxAnimeTime, MillisecondKey<&CEmitter::textureAnimeFrames>},
    {msg::kFxFadeInFrames, FloatKey<&CEmitter::alphaFadeInFrames>},
    {msg::kFxFadeOutFrames, FloatKey<&CEmitter::alphaFadeOutFrames>},
    {msg::kFxAnimeFrames, FloatKey<&CEmitter::textureAnimeFrames>},
    {msg::kFxSpinX, PairKey<&CEmitter::spinAngleX>},
    {msg::kFxSpinY, PairKey<&CEmitter::spinAngleY>},
    {msg::kFxSpinZ, PairKey<&CEmitter::spinAngleZ>},
    {msg::kFxOrbitAngleX, PairKey<&CEmitter::orbitAngleX>},
    {msg::kFxOrbitAngleY, PairKey<&CEmitter::orbitAngleY>},
    {msg::kFxOrbitAngleZ, PairKey<&CEmitter::orbitAngleZ>},
    {msg::kFxOrbitDistanceX, PairKey<&CEmitter::orbitDistanceX>},
    {msg::kFxOrbitDistanceY, PairKey<&CEmitter::orbitDistanceY>},
    {msg::kFxOrbitDistanceZ, PairKey<&CEmitter::orbitDistanceZ>},
    {msg::kFxCurveX, [](EffectReader& r, CEmitter& e) { return r.Number(e.curveDistance.x); }},
    {msg::kFxCurveY, [](EffectReader& r, CEmitter& e) { return r.Number(e.curveDistance.y); }},
    {msg::kFxCurveZ, [](EffectReader& r, CEmitter& e) { return r.Number(e.curveDistance.z); }},
    {msg::kFxChildFrames, IntKey<&CEmitter::childFrames>},
    {msg::kFxSpeed, FloatKey<&CEmitter::speed>},
    {msg::kFxAcceleration, FloatKey<&CEmitter::acceleration>},
    {msg::kFxFreeFall, FreeFallKey},
    {msg::kFxMass, FloatKey<&CEmitter::mass>},
    {msg::kFxAirResistance, FloatKey<&CEmitter::airResistance>},
    {msg::kFxChildTilt, FloatKey<&CEmitter::childTilt>},
    {msg::kFxChildTilt2, FloatKey<&CEmitter::childTilt2>},
    {msg::kFxDirectionType, DirectionTypeKey},
    {msg::kFxDirection, DirectionKey},
    {msg::kFxDirectionAngle, FloatKey<&CEmitter::directionAngle>},
    {msg::kFxChildMoveDirectionType, IntKey<&CEmitter::childMoveDirectionType>},
    {msg::kFxAttitudeType, AttitudeTypeKey},
    {msg::kFxLinkType, IntKey<&CEmitter::emitterLinkType>},
    {msg::kFxDamage, DamageKey},
    {msg::kFxOffsetX, [](EffectReader& r, CEmitter& e) { return r.Number(e.offset.x); }},
    {msg::kFxOffsetY, [](EffectReader& r, CEmitter& e) { return r.Number(e.offset.y); }},
    {msg::kFxOffsetZ, [](EffectReader& r, CEmitter& e) { return r.Number(e.offset.z); }},
};

#undef ZORNA_FX_WORD_KEY

bool EffectReader::ReadObject() {
  // Built locally and moved into the effect at the closing brace, so a broken object adds nothing
  // to it.
  CEmitter emitter;
  // Without this, an object that has no texture key would take over the texture of the one before
  // it.
  texture_.reset();
  if (!Token(emitter.name)) return false;
  if (!Need("=") || !Need("{")) return false;
  for (;;) {
    std::string token;
    // The stop request is polled once per key, and again inside the lists, whose length the text
    // decides.
    if (LoadStopped() || !Token(token)) return false;
    if (token == "}") {
      if (texture_) {
        // The disk is probed once per first name and parse.
        const auto [probed, first] = probed_.try_emplace(*texture_);
        // The slots depend on the first name and the effect's name. The latter stays the same
        // during a parse, so the first name alone is enough as the map's key.
        if (first) {
          emitter.SetTextureFrames(*texture_, EffectName());
          probed->second = emitter.textures;
        } else {
          // A repeated name copies the slots found earlier, even if that search found nothing.
          emitter.textures = probed->second;
        }
      }
      effect_.emitters.push_back(std::move(emitter));
      return true;
    }
    const KeyRow* row = nullptr;
    // There is no break, so if two rows had the same key the last would be used.
    for (const KeyRow& candidate : kKeys)
      if (token == candidate.key) row = &candidate;
    if (row == nullptr) {
      ReportParseError(msg::kFxBadObjectToken, token);
      return false;
    }
    // The row's reader must consume its value completely: entries have no separator, and the next
    // token is taken as a key or the closing brace.
    if (!Need("=") || !row->read(*this, emitter)) return false;
  }
}

// ---- writer ------------------------------------------------------------------------------

// A name or file name as a quoted token reads it back: cut at a NUL (names are kept
// as C strings), and a lead byte whose pair the cut took is dropped, since it would
// pair with the closing quote.
std::string Quotable(const std::string& text) {
  // Going through the C string is what cuts the text at its first NUL.
  std::string quoted(text.c_str());
  size_t i = 0;
  while (i < quoted.size()) {
    // Steps by whole characters, because a second byte can look like a lead byte when it is judged
    // alone.
    const size_t width = platform::sjis::IsLeadByte(static_cast<unsigned char>(quoted[i])) ? 2 : 1;
    // With "A" followed by a lone lead byte, i is 1 and the width 2; 3 is more than the size of 2,
    // so the text is cut back to "A".
    if (i + width > quoted.size()) {
      quoted.resize(i);
      break;
    }
    i += width;
  }
  return quoted;
}

// Collects the text and remembers in ok_ whether some value could not be expressed. The methods
// carry on after such a value, so callers need no checks in between, but the bytes may be used
// only if Ok is true at the end.
class EffectWriter {
 public:
  void Text(const std::string& text) { out_.WriteString(text); }
  void Text(const char* text) { out_.WriteString(text); }
  void Format(const char* format, ...) ZORNA_PRINTF(2, 3) {
    va_list args;
    va_start(args, format);
    out_.WriteString(common::FormatStringV(format, args));
    va_end(args);
  }
  // "%f" of a finite value; anything else spoils the whole text.
  double F(float value) {
    if (!std::isfinite(value)) ok_ = false;
    return static_cast<double>(value);
  }
  const char* W(Words words, int32_t value) {
    const char* word = WordOf(words, value);
    if (word == nullptr) ok_ = false;
    // The empty text keeps the "%s" of the caller valid; the result is dropped anyway, as ok_ is
    // now false.
    return word != nullptr ? word : "";
  }
  void Scalar(const char* key, float value) { Format("\t%s = %f\r\n\r\n", key, F(value)); }
  void Integer(const char* key, int32_t value) { Format("\t%s = %d\r\n\r\n", key, value); }
  void WordBlock(const char* key, Words words, int32_t value) {
    Format("\t%s =\r\n\t\t%s\r\n\r\n", key, W(words, value));
  }
  template <class Key, class Item>
  void List(const char* key, const std::vector<Key>& keys, Item item) {
    Format("\t%s =\r\n", key);
    for (size_t i = 0; i < keys.size(); ++i) {
      // The comma goes in front of every item but the first. One behind the last would make the
      // reader's ListOf expect another item.
      if (i > 0) Text(",\r\n");
      item(keys[i]);
    }
    Text("\r\n\r\n");
  }
  template <class Key>
  void ScalarList(const char* key, const std::vector<Key>& keys, float (*value)(const Key&)) {
    // Left out altogether when empty, because the reader wants at least one item after the key.
    if (keys.empty()) return;
    List(key, keys, [&](const Key& k) {
      Format("\t\t{ %d, %f, %s }", k.frame, F(value(k)), W(kInterpolationWords, k.interpolation));
    });
  }
  void Pair(const char* key, const std::vector<float>& values) {
    Format("\t%s =\r\n", key);
    for (size_t i = 0; i < values.size(); ++i)
      Format(i > 0 ? ",\r\n\t\t%f" : "\t\t%f", F(values[i]));
    Text("\r\n");
  }

  void Emitter(const CEmitter& e);
  bool Ok() const { return ok_; }
  std::vector<uint8_t>& Bytes() { return out_.bytes; }

 private:
  fileimage::CFileImageMaker out_;
  bool ok_ = true;
};

// Writes the entries in one fixed order, although the reader takes them in any. Where a field has
// two keys, one is used: times go out in frames and the path under the list key.
void EffectWriter::Emitter(const CEmitter& e) {
  Format("%s \"%s\" = {\r\n", msg::kFxObject, Quotable(e.name).c_str());
  WordBlock(msg::kFxKind, kKindWords, e.kind);
  WordBlock(msg::kFxMoveType, kMoveWords, e.moveType);
  WordBlock(msg::kFxSpawnType, kSpawnWords, e.spawnPositionType);
  Integer(msg::kFxUpVectorType, e.upVectorType);
  Scalar(msg::kFxSpawnDistance, e.spawnDistance);
  Scalar(msg::kFxMoveDistance, e.moveDistance);
  Scalar(msg::kFxMoveCurve, e.moveCurve);
  // A path is always written; an empty one as its neutral key.
  std::vector<EmitterPosKey> path = e.positionKeys;
  // The reader cannot take an empty list. An emitter without a path therefore comes back from a
  // write and a read with one key.
  if (path.empty()) {
    path.emplace_back();
    path.back().interpolation = kKeyLinear;
  }
  List(msg::kFxPositionList, path, [&](const EmitterPosKey& k) {
    const CEmitterPos& v = k.value;
    // Uses the longest of the three forms that PositionItem accepts, so radius and angle are
    // written even when they were left out of the source text.
    Format("\t\t{ %d, %f, %f, %f, %s, %f, %f }", k.frame, F(v.x), F(v.y), F(v.z),
           W(kInterpolationWords, k.interpolation), F(v.radius), F(v.angle));
  });
  const auto size = [](const EmitterSizeKey& k) { return k.value.value; };
  // The key type is spelled out because it cannot be deduced through the conversion of the lambda
  // to a function pointer.
  ScalarList<EmitterSizeKey>(msg::kFxSizeList, e.sizeKeys, size);
  ScalarList<EmitterSizeKey>(msg::kFxSizeXList, e.sizeXKeys, size);
  ScalarList<EmitterSizeKey>(msg::kFxSizeYList, e.sizeYKeys, size);
  if (!e.rotationKeys.empty())
    List(msg::kFxRotationList, e.rotationKeys, [&](const EmitterRotateKey& k) {
      Format("\t\t{ %d, %f, %f, %f, %s }", k.frame, F(k.value.x), F(k.value.y), F(k.value.z),
             W(kInterpolationWords, k.interpolation));
    });
  ScalarList<MulAlphaKey>(msg::kFxAlphaList, e.alphaKeys,
                          [](const MulAlphaKey& k) { return k.value.alpha; });
  Scalar(msg::kFxStartSize, e.startSize);
  Scalar(msg::kFxEndSize, e.endSize);
  Scalar(msg::kFxStartSizeX, e.startSizeX);
  Scalar(msg::kFxEndSizeX, e.endSizeX);
  Scalar(msg::kFxStartSizeY, e.startSizeY);
  Scalar(msg::kFxEndSizeY, e.endSizeY);
  Format("\t%s =\r\n", msg::kFxTexture);
  // Writes every slot, though the reader keeps just the first name and finds the frames again from
  // it.
  for (int32_t i = 0; i < kEmitterTextureSlots; ++i)
    Format(i > 0 ? ",\r\n\t\t\"%s\"" : "\t\t\"%s\"", Quotable(e.GetTextureName(i)).c_str());
  Text("\r\n");
  WordBlock(msg::kFxBlendType, kBlendWords, e.blendType);
  // Written as frames, which avoids rounding to whole milliseconds.
  Scalar(msg::kFxAnimeFrames, e.textureAnimeFrames);
  Format("\t%s =\r\n\t\t\"%s\"\r\n\r\n", msg::kFxPolygon, Quotable(e.polygonName).c_str());
  Integer(msg::kFxStopFrame, e.stopFrame);
  Format("\t%s =\r\n", msg::kFxFrameReference);
  if (e.frameReference == 0)
    Format("\t\t%s\r\n", msg::kFxWordEffect);
  else if (e.frameReference == 1 && !e.frameReferenceTargets.empty())
    Format("\t\t%s[%d]\r\n", msg::kFxWordTarget, e.frameReferenceTargets[0]);
  else
    ok_ = false;
  Text("\r\n");
  Integer(msg::kFxCount, e.count);
  Scalar(msg::kFxFadeInFrames, e.alphaFadeInFrames);
  Scalar(msg::kFxFadeOutFrames, e.alphaFadeOutFrames);
  Pair(msg::kFxSpinX, e.spinAngleX);
  Pair(msg::kFxSpinY, e.spinAngleY);
  Pair(msg::kFxSpinZ, e.spinAngleZ);
  Pair(msg::kFxOrbitAngleX, e.orbitAngleX);
  Pair(msg::kFxOrbitAngleY, e.orbitAngleY);
  Pair(msg::kFxOrbitAngleZ, e.orbitAngleZ);
  Pair(msg::kFxOrbitDistanceX, e.orbitDistanceX);
  Pair(msg::kFxOrbitDistanceY, e.orbitDistanceY);
  Pair(msg::kFxOrbitDistanceZ, e.orbitDistanceZ);
  Scalar(msg::kFxCurveX, e.curveDistance.x);
  Scalar(msg::kFxCurveY, e.curveDistance.y);
  Scalar(msg::kFxCurveZ, e.curveDistance.z);
  Integer(msg::kFxChildFrames, e.childFrames);
  Scalar(msg::kFxSpeed, e.speed);
  Scalar(msg::kFxAcceleration, e.acceleration);
  Integer(msg::kFxFreeFall, e.freeFall ? 1 : 0);
  Scalar(msg::kFxMass, e.mass);
  Scalar(msg::kFxAirResistance, e.airResistance);
  Scalar(msg::kFxChildTilt, e.childTilt);
  Scalar(msg::kFxChildTilt2, e.childTilt2);
  Integer(msg::kFxChildMoveDirectionType, e.childMoveDirectionType);
  // Ends with one line break where WordBlock writes two, so the format is given in full here.
  Format("\t%s =\r\n\t\t%s\r\n", msg::kFxAttitudeType, W(kAttitudeWords, e.attitudeType));
  Format("\t%s =\r\n\t\t%d\r\n", msg::kFxLinkType, e.emitterLinkType);
  Format("\t%s =\r\n\t\t%s\r\n", msg::kFxDirectionType, W(kDirectionWords, e.directionType));
  Format("\t%s =\r\n\t\t%f, %f, %f\r\n", msg::kFxDirection, F(e.direction.x), F(e.direction.y),
         F(e.direction.z));
  Scalar(msg::kFxDirectionAngle, e.directionAngle);
  Format("\t%s =\r\n", msg::kFxDamage);
  for (size_t i = 0; i < e.damage.size(); ++i)
    Format(i > 0 ? ",\r\n\t\t%d" : "\t\t%d", e.damage[i]);
  Text("\r\n");
  Scalar(msg::kFxOffsetX, e.offset.x);
  Scalar(msg::kFxOffsetY, e.offset.y);
  Scalar(msg::kFxOffsetZ, e.offset.z);
  // Closes the brace opened with the object's name; the blank line separates it from the next
  // object.
  Text("}\r\n\r\n");
}

}  // namespace

bool CParticleEffect::Parse(const uint8_t* data, CParticleEffect* effect, int32_t size) {
  // Null data is accepted with a size of 0: such a text has no objects, and the parse succeeds
  // with an empty effect.
  if (effect == nullptr || size < 0 || (data == nullptr && size > 0)) return false;
  // Emptied before the size is checked, so a text that is too large leaves no emitters behind.
  effect->emitters.clear();
  if (size > kMaxTextSize)
    return ReportEngineError(msg::kFxTextTooLarge, kMaxTextSize,
                             common::ShownPath(effect->name).c_str());
  // The size is known not to be negative here, so its conversion to the view's unsigned length
  // keeps the value.
  EffectReader reader(std::string_view(reinterpret_cast<const char*>(data), size), *effect);
  if (!reader.ReadAll()) return false;
  // Raised only after a complete parse; a failed one leaves the number unchanged.
  ++effect->revision;
  return true;
}

bool CParticleEffect::Write(const CParticleEffect& effect, std::vector<uint8_t>& out) {
  EffectWriter writer;
  for (const CEmitter& emitter : effect.emitters) writer.Emitter(emitter);
  // Cleared before the result is judged, so a failed write hands back an empty buffer and not part
  // of a text.
  out.clear();
  // One unwritable value in any emitter, such as a NaN size, refuses the whole effect.
  if (!writer.Ok()) return false;
  out = std::move(writer.Bytes());
  return true;
}

}  // namespace harroengine

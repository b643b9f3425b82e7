// The "HarroEngine" dispatcher over all its 299 functions: names and numbers, the
// entries that share a behaviour, how words arrive, and what every function answers
// for a bad plug-in index: its result word and every reference it was given.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/string_wrapper.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace harrotest {
namespace harro_dispatch_table_test {
namespace {

using harroengine::DispatchHarroEngineFunction;
using harroengine::HarroEngineEntries;
using harroengine::HarroEngineFunctionNames;
using harroengine::ResolveHarroEngineFunction;

// The script interface: every name at its number.
constexpr const char* kNames =
    "CreatePlugin ReleasePlugin GetNumofPlugin IsExistPlugin BindPlugin UnbindPlugin BuildModel "
    "CreateInstance ReleaseInstance LoadInstance SaveInstance IsExistInstanceData "
    "GetInstanceName SetInstanceType SetInstancePos GetInstancePos SetInstanceVector "
    "SetInstanceAngle SetInstanceAngleP SetInstanceAngleB GetInstanceAngle GetInstanceAngleP "
    "GetInstanceAngleB GetInstanceScaleX GetInstanceScaleY GetInstanceScaleZ SetInstanceScaleX "
    "SetInstanceScaleY SetInstanceScaleZ SetInstanceZBias GetInstanceZBias SetInstanceVertexPos "
    "SetInstanceDiffuse GetInstanceDiffuse SetInstanceAmbient GetInstanceAmbient "
    "SetInstanceGlobeDiffuse SetInstanceSpecular SetInstanceAlpha GetInstanceAlpha "
    "SetInstanceAttenuationNear SetInstanceAttenuationFar SetInstanceDraw SetInstanceDrawShadow "
    "SetInstanceDrawBackShadow SetInstanceDrawMakeShadow SetInstanceDrawBump GetInstanceDraw "
    "GetInstanceDrawShadow GetInstanceDrawBackShadow GetInstanceDrawMakeShadow "
    "GetInstanceDrawBump SetInstanceDrawParam GetInstanceDrawParam LoadInstanceMotion "
    "GetInstanceMotionState GetInstanceMotionFrame SetInstanceMotionState SetInstanceMotionFrame "
    "SetInstanceMotionFrameRange SetInstanceMotionLoopFrameRange LoadInstanceNextMotion "
    "SetInstanceNextMotionState SetInstanceNextMotionFrame SetInstanceNextMotionFrameRange "
    "SetInstanceNextMotionLoopFrameRange SetInstanceMotionBlendRate SetInstanceMotionBlend "
    "IsInstanceMotionBlend GetInstanceMotionBlendPutTime SetInstanceMotionBlendPutTime "
    "SwapInstanceMotion FreeInstanceNextMotion GetInstanceNumofMaterial GetInstanceMaterialName "
    "GetInstanceMaterialParam SetInstanceMaterialParam SaveInstanceAddMaterialData "
    "SetInstancePointPos GetInstancePointPos GetInstanceColumnPos GetInstanceColumnHeight "
    "GetInstanceColumnRadius GetInstanceColumnAngle GetInstanceColumnAngleP "
    "GetInstanceColumnAngleB SetInstanceColumnPos SetInstanceColumnHeight "
    "SetInstanceColumnRadius SetInstanceColumnAngle SetInstanceColumnAngleP "
    "SetInstanceColumnAngleB GetInstanceDrawColumn SetInstanceDrawColumn SetInstanceTarget "
    "GetInstanceTarget GetInstanceFPS SetInstanceFPS GetInstanceNumofBone GetInstanceBoneName "
    "GetInstanceBoneParentIndex GetInstanceBoneIndex TransInstanceLocalPosToWorldPosByBone "
    "SaveBoneFile IsBoneCanIK SetBoneCanIK GetBoneEulerAngle GetBoneMinEulerAngle "
    "GetBoneMaxEulerAngle SetBoneMinEulerAngle SetBoneMaxEulerAngle SetBoneMass "
    "SetBoneAirResistance SetBoneRestitutionCoefficient GetBoneMass GetBoneAirResistance "
    "GetBoneRestitutionCoefficient GetNumofBoneCollisionShapeList GetBoneCollisionShapeType "
    "GetBoneCollisionShapePoint GetBoneCollisionShapePoint2 GetBoneCollisionShapeRadius "
    "GetBoneCollisionShapeLinkedBoneIndex SetBoneCollisionShapeType SetBoneCollisionShapePoint "
    "SetBoneCollisionShapePoint2 SetBoneCollisionShapeRadius "
    "SetBoneCollisionShapeLinkedBoneIndex AddBoneCollisionShape EraseBoneCollisionShape "
    "GetInstanceNumofPolygon GetInstanceNumofVertex GetInstanceNumofNormal GetInstanceNumofMesh "
    "GetInstanceMeshName GetInstanceMeshMaterialIndex GetInstanceMeshMaterialID "
    "GetInstanceMeshNumofPolygon IsInstanceMeshAlphaBlending GetInstanceTextureMemorySize "
    "GetInstanceInfoText GetInstanceMaterialInfoText CalcInstanceHeightDetection "
    "CalcInstance2DDetectionHeight CalcInstance2DDetection FindInstancePath "
    "CalcPathFinderIntersectEyeVec OptimizeInstancePathLine GetInstancePathLine "
    "CreateInstancePathLineList ClearLineList AddLineList GetInstanceSoftFogEdgeLength "
    "SetInstanceSoftFogEdgeLength GetInstanceShadowVolumeBoneRadius "
    "SetInstanceShadowVolumeBoneRadius SetInstanceMeshShow LoadInstanceLightParam "
    "StoreInstanceLightParam GetInstanceDebugDrawShadowVolume SetInstanceDebugDrawShadowVolume "
    "CreateInstanceDebugBoneList CreateInstanceDebugBoneCollision SaveEffect GetEffectFrameRange "
    "SetCameraPos SetCameraAngle SetCameraAngleP SetCameraAngleB GetCameraPos GetCameraAngle "
    "GetCameraAngleP GetCameraAngleB GetCameraXVector GetCameraYVector GetCameraZVector "
    "SetDrawDOF SetDOF_L SetDOF_F SetDOF_f GetDrawDOF GetDOF_L GetDOF_F GetDOF_f GetShadowBias "
    "GetShadowTargetDistance GetShadowMapResolutionLevel GetShadowSplitDepth SetShadowMapType "
    "SetShadowMapLightLookPos SetShadowMapLightDir SetShadowBox SetShadowBias SetShadowSlopeBias "
    "SetShadowFilterMag SetShadowTargetDistance SetShadowMapResolutionLevel SetShadowSplitDepth "
    "SetFogType SetFogNear SetFogFar SetFogColor GetFogType GetFogNear GetFogFar GetFogColor "
    "SetDrawTextureFog GetDrawTextureFog SetViewport SetProjection GetBrightness SetBrightness "
    "SetRenderMode GetRenderMode SetDrawOption GetDrawOption SetShadowMode SetBumpMode "
    "SetHDRMode SetVertexBlendMode SetFogMode SetSpecularMode SetLightMapMode SetSoftFogEdgeMode "
    "SetSSAOMode SetShaderPrecisionMode SetShaderDebugMode GetShadowMode GetBumpMode GetHDRMode "
    "GetVertexBlendMode GetFogMode GetSpecularMode GetLightMapMode GetSoftFogEdgeMode "
    "GetSSAOMode GetShaderPrecisionMode GetShaderDebugMode SetDebugMode GetDebugMode "
    "GetTextureResolutionLevel GetTextureFilterMode SetTextureResolutionLevel "
    "SetTextureFilterMode GetUsePower2Texture SetUsePower2Texture GetGlobalAmbient "
    "SetGlobalAmbient GetBloomMode SetBloomMode GetGlareMode SetGlareMode GetPostEffectFilterY "
    "GetPostEffectFilterCb GetPostEffectFilterCr SetPostEffectFilterY SetPostEffectFilterCb "
    "SetPostEffectFilterCr GetBackCGName GetBackCGNum GetBackCGBlendRate GetBackCGDestPosX "
    "GetBackCGDestPosY GetBackCGMag GetBackCGQuakeMag GetBackCGShow SetBackCGName SetBackCGNum "
    "SetBackCGBlendRate SetBackCGDestPos SetBackCGMag SetBackCGQuakeMag SetBackCGShow "
    "GetGlareBrightnessParam SetGlareBrightnessParam GetSSAOParam SetSSAOParam "
    "CalcIntersectEyeVec TransformPosToViewPos IsLoading GetDebugInfoMode SetDebugInfoMode "
    "SetInstanceSpecularReflectRate SetInstanceFresnelReflectRate GetInstanceSpecularReflectRate "
    "GetInstanceFresnelReflectRate StringToFloat ResetLightParam SetLightParam GetLightParam "
    "SetThreadLoadingMode IsThreadLoadingMode ClearCache Suspend IsSuspend Resume GetHistogram "
    "DrawToMainSurface GetNumofInstance ";

// Splits kNames on whitespace. The literals join with nothing between them, so each row needs its
// trailing blank: without it the last name of one row and the first of the next would become one
// word and the count would come out short. The blank at the very end adds no empty name, since
// extraction skips it and then fails.
std::vector<std::string> ExpectedNames() {
  std::vector<std::string> names;
  std::istringstream in(kNames);
  for (std::string name; in >> name;) names.push_back(name);
  return names;
}

// Checks the name table against kNames in both directions: each name gives its position, and
// altered spellings give -1 unless the altered form is itself in the list. ReadDeclarations is
// then held to the same order, because the later tests take names and parameter types from it.
TEST(HarroDispatchTable, EveryNameHasItsNumberAndNothingElseResolves) {
  const std::vector<std::string> names = ExpectedNames();
  // These size checks have to stop the test, because the loop below indexes the engine's table
  // with positions from this list.
  ASSERT_EQ(names.size(), harroengine::kHarroEngineFunctionCount);
  ASSERT_EQ(HarroEngineFunctionNames().size(), names.size());
  std::map<std::string, int32_t> numbers;
  // A repeated name would overwrite its earlier number and leave the map smaller than the list,
  // which is what the next check looks for.
  for (size_t i = 0; i < names.size(); ++i) numbers[names[i]] = static_cast<int32_t>(i);
  ASSERT_EQ(numbers.size(), names.size()) << "every name once";
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    EXPECT_STREQ(HarroEngineFunctionNames()[i], name.c_str());
    EXPECT_EQ(ResolveHarroEngineFunction(name), static_cast<int32_t>(i)) << name;
    std::string lower = name, upper = name;
    // The cast through unsigned char is needed because tolower and toupper are undefined for
    // negative char values other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The last variant is the full name plus a zero byte. A lookup that stopped at the first zero
    // would accept it as the plain name, so it shows that the whole length is compared.
    for (const std::string& other : {lower, upper, name + " ", name + "s", " " + name,
                                     name.substr(0, name.size() - 1), name + std::string(1, '\0')})
      if (other != name) {
        // A near name is another function's or none.
        const auto known = numbers.find(other);
        // Cutting or adding a letter can land on a real function: "SetInstanceAngleP" without its
        // last letter is "SetInstanceAngle", so 17 is expected there and not -1.
        EXPECT_EQ(ResolveHarroEngineFunction(other), known != numbers.end() ? known->second : -1)
            << "'" << other << "'";
      }
  }
  EXPECT_EQ(ResolveHarroEngineFunction(""), -1);
  EXPECT_EQ(ResolveHarroEngineFunction("SetCameraPoss"), -1);
  // The list's declarations name the same functions in the same order.
  const std::vector<Declaration> rows = ReadDeclarations();
  // The sizes must agree before the loop pairs rows with names by position.
  ASSERT_EQ(rows.size(), names.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, names[i]);
}

// 299 is the first number past the table, whose last entry is 298. The two large values are the
// greatest signed int and, read as signed, -1, so a range check made on signed numbers would let
// the last one through. The result starts as kUntouched so that a write on the failing path shows.
TEST(HarroDispatchTable, NumbersPastTheLastFailAndLeaveTheResult) {
  for (uint32_t number : {299u, 300u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    trov3vm::HLLArgumentBlock args;
    uintptr_t result = kUntouched;
    EXPECT_FALSE(DispatchHarroEngineFunction(number, &args, &result)) << number;
    EXPECT_EQ(result, kUntouched);
  }
  // A call without arguments reads no words.
  uintptr_t result = kUntouched;
  // 297 is DrawToMainSurface, which answers 0 whatever its words are, so a null argument block is
  // fine for it. The result still has to change from kUntouched to 0, unlike for the numbers
  // above.
  EXPECT_TRUE(DispatchHarroEngineFunction(297, nullptr, &result));
  EXPECT_EQ(result, 0u);
}

// Compares table entries with each other to prove the sharing, then calls the functions by name to
// prove the answers. Entries 6 and 44 are BuildModel and SetInstanceDrawBackShadow, which answer
// 1; 49, 156 and 297 are GetInstanceDrawBackShadow, SetInstanceMeshShow and DrawToMainSurface,
// which answer 0.
TEST(HarroDispatchTable, FixedAnswersShareOneEntryAndIgnoreTheirWords) {
  const auto entries = HarroEngineEntries();
  ASSERT_EQ(entries.size(), harroengine::kHarroEngineFunctionCount);
  EXPECT_EQ(entries[6], entries[44]);
  EXPECT_EQ(entries[49], entries[156]);
  EXPECT_EQ(entries[49], entries[297]);
  EXPECT_NE(entries[6], entries[49]);
  common::CStringWrapper text("x");
  // The lists vary in length and kind, from no words at all to a pointer followed by a float, so
  // an entry that used a word as an index or an address would give itself away.
  for (const auto& words : std::vector<std::vector<uintptr_t>>{
           {}, {W(0)}, {W(-1), W(7), W(2)}, {P(static_cast<IString*>(&text)), F(1.5f), W(0)}}) {
    EXPECT_EQ(Call("BuildModel", words), 1u);
    EXPECT_EQ(Call("SetInstanceDrawBackShadow", words), 1u);
    EXPECT_EQ(Call("GetInstanceDrawBackShadow", words), 0u);
    EXPECT_EQ(Call("SetInstanceMeshShow", words), 0u);
    EXPECT_EQ(Call("DrawToMainSurface", words), 0u);
  }
}

// Parsing takes the longest number at the front and drops the rest: in "  -1e2xyz" the blanks are
// skipped, -1e2 is read as -100 and "xyz" is ignored. Text with no number at the front gives 0.
// The expected values are exact in binary, so plain equality is enough.
TEST(HarroDispatchTable, StringToFloatReadsOneValue) {
  common::CStringWrapper text;
  const struct {
    const char* text;
    float value;
  } kCases[] = {{"2.5", 2.5f}, {"abc", 0.0f}, {"", 0.0f}, {"  -1e2xyz", -100.0f}, {".5 7", 0.5f}};
  for (const auto& c : kCases) {
    text.Set(c.text);
    // The cast to IString comes before P because the word carries a bare address: it has to be
    // that of the interface part, which C++ does not promise is the address of the wrapper object.
    EXPECT_EQ(AsFloat(Call("StringToFloat", {P(static_cast<IString*>(&text))})), c.value) << c.text;
  }
  // The single word 0 stands for a null string pointer, which reads as 0 just as an empty string
  // does.
  EXPECT_EQ(AsFloat(Call("StringToFloat", {0})), 0.0f) << "no string";
}

// A locale with a decimal comma, where the machine has one, changes nothing.
TEST(HarroDispatchTable, StringToFloatReadsTheDotUnderAnyLocale) {
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"})
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      // setlocale has already switched the process when it returns non-null, so the search ends at
      // the first locale the machine has and that one stays in force for the call below.
      chosen = name;
      break;
    }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  common::CStringWrapper text("2.5");
  const float value = AsFloat(Call("StringToFloat", {P(static_cast<IString*>(&text))}));
  // The locale belongs to the whole process, so it goes back to "C", the one a program starts
  // with, before later tests run. The value is read before this line, while the decimal comma is
  // still in force.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(value, 2.5f) << chosen;
}

// Functions without a plug-in index.
const std::set<std::string> kWithoutPlugin = {"CreatePlugin", "GetNumofPlugin", "StringToFloat"};

// Adds nothing to ScriptWorld; it only gives these tests a suite name of their own.
class HarroBadPluginTest : public ScriptWorld {};

// Walks the declarations and calls each function that takes a plug-in index with three bad ones,
// leaving the expected result and the reference checks to ExpectFailureAnswer. The order of the
// set-up matters: releasing the first of two plug-ins leaves an emptied slot below a live one.
TEST_F(HarroBadPluginTest, EveryFunctionGivesItsFailureAnswerAndWritesOnlyWhatItMust) {
  // Plug-in 0 released, plug-in 1 alive: -1, 0 and 2 are bad indices.
  ASSERT_EQ(NewPlugin(), 0);
  ASSERT_EQ(NewPlugin(), 1);
  ASSERT_EQ(Call("ReleasePlugin", {W(0)}), 1u);
  // The count stays 2 after the release, so it counts slots and not live plug-ins. That makes 2
  // the first index past the end, while 0 is in range but empty.
  ASSERT_EQ(Call("GetNumofPlugin"), 2u);

  int checked = 0;
  for (const Declaration& d : ReadDeclarations()) {
    if (kWithoutPlugin.count(d.name) != 0) continue;
    // The bad index is passed as the first word, so the first parameter must be an int. at()
    // throws on an empty parameter list where operator[] would be undefined.
    ASSERT_EQ(d.params.at(0), "int") << d.name;
    for (int32_t bad : {-1, 0, 2}) {
      SCOPED_TRACE(d.name + " on plug-in " + std::to_string(bad));
      // An emptied slot is released already.
      ExpectFailureAnswer(d, {bad}, d.name == "ReleasePlugin" && bad == 0 ? 1u : FailureResult(d));
    }
    ++checked;
  }
  // 299 functions less the 3 in kWithoutPlugin. Without this count, a declaration list that came
  // back short or empty would let the loop pass having tested little or nothing.
  EXPECT_EQ(checked, 296);
  // The live plug-in was not touched by any of it.
  EXPECT_EQ(Call("GetRenderMode", {W(1)}), 0u);
  // Still two slots: none of the failing calls added or removed one.
  EXPECT_EQ(Call("GetNumofPlugin"), 2u);
}

// Hostile words for every function but the two that make and drop plug-ins, on a
// live view and on bad indices: edge and random ints (list ends, huge, negative),
// NaN, infinities and huge floats, any bool word, missing strings and variables.
// Nothing may crash, reach past a list or loop without end (the sanitizers watch).
TEST_F(HarroBadPluginTest, HostileWordsFinishWithoutHarm) {
  const int32_t live = NewPlugin();
  // The fixed seed makes each run draw the same words, so a failure comes back when the test is
  // run again.
  std::mt19937 random(55);
  const int32_t kInts[] = {INT32_MIN, -2, -1, 0, 1, 2, 3, 4, 8, 9, 15, 16, 40, 41, 299, INT32_MAX};
  const float kFloats[] = {0.0f,
                           -0.0f,
                           1.0f,
                           -90.0f,
                           720.5f,
                           1e30f,
                           -1e30f,
                           3.4e38f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min()};
  // One draw in four is any 32-bit pattern, negative ones included; the others come from the list
  // of edge values, which random words would hardly ever hit.
  auto anyInt = [&]() -> int32_t {
    return random() % 4 == 0 ? static_cast<int32_t>(random()) : kInts[random() % std::size(kInts)];
  };
  for (const Declaration& d : ReadDeclarations()) {
    // Releasing could hit the live plug-in, after which the remaining functions would be tried on
    // bad indices alone.
    if (d.name == "CreatePlugin" || d.name == "ReleasePlugin") continue;
    SCOPED_TRACE(d.name);
    // Rounds 0, 3, 6 and so on up to 21 draw the plug-in index at random, 8 of the 24; the other
    // 16 use the live plug-in, so that the calls get past the index check to the remaining words.
    for (int round = 0; round < 24; ++round) {
      // One slot and one text per parameter, sized before any address is taken. The words below
      // hold raw pointers into both vectors, so neither may grow before the call. An int slot also
      // serves a "ref float", which has the same size.
      std::vector<int32_t> slots(d.params.size(), 0);
      std::vector<common::CStringWrapper> texts(d.params.size(), common::CStringWrapper("t"));
      UntouchedArray array;
      std::vector<uintptr_t> words;
      for (size_t i = 0; i < d.params.size(); ++i) {
        const std::string& type = d.params[i];
        if (i == 0 && type == "int")
          words.push_back(W(round % 3 == 0 ? anyInt() : live));
        else if (type == "int" || type == "bool")
          words.push_back(W(anyInt()));
        else if (type == "float")
          words.push_back(F(kFloats[random() % std::size(kFloats)]));
        else if (type == "string" || type == "ref string")
          words.push_back(random() % 4 == 0 ? 0 : P(static_cast<IString*>(&texts[i])));
        else if (type == "ref int" || type == "ref float")
          words.push_back(random() % 4 == 0 ? 0 : P(&slots[i]));
        else
          words.push_back(P(static_cast<IVMArray*>(&array)));
      }
      // The answer is ignored, since with random words there is no single right one; what counts
      // is that the call returns.
      Call(d.name, words);
    }
  }
  // The plug-in must have survived all the calls, which also shows that the rounds meant for a
  // live view really had one.
  EXPECT_EQ(Call("IsExistPlugin", {W(live)}), 1u);
}

TEST_F(HarroBadPluginTest, BoolWordsAreTrueWhenNotZero) {
  const int32_t p = NewPlugin();
  // 0x100 has a zero low byte, so code that kept just one byte of the word would read it as false.
  // 0 comes last, after four true words on the same plug-in, so a setter that stored nothing would
  // leave the old 1 and fail.
  for (int32_t word : {2, -1, 1, 0x100, 0}) {
    SCOPED_TRACE(word);
    // The getters answer exactly 1 for a true value, not the word that was stored: setting 2 or -1
    // reads back as 1.
    const uintptr_t expected = word != 0 ? 1u : 0u;
    EXPECT_EQ(Call("SetUsePower2Texture", {W(p), W(word)}), 1u);
    EXPECT_EQ(Call("GetUsePower2Texture", {W(p)}), expected);
    // The same rule where the bool is the third word, after a second index, and is kept per index.
    EXPECT_EQ(Call("SetBackCGShow", {W(p), W(3), W(word)}), 1u);
    EXPECT_EQ(Call("GetBackCGShow", {W(p), W(3)}), expected);
  }
}

}  // namespace
}  // namespace harro_dispatch_table_test
}  // namespace harrotest

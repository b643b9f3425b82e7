/*
 * Runs the resource manager over a game folder holding loose files and a small archive, and checks
 * where each resource comes from and what a caller gets when it is missing or unreadable. A load
 * looks for a loose file first, but only in debug mode, and then in the archive. A missing
 * resource is a successful load without data, while an archive entry that cannot be read fails and
 * leaves a message. The tests write their files before they make a manager, since Init opens the
 * archive. Further tests cover the file names built for models and motions, pixel surfaces and
 * light parameter lists.
 */
#include "engine3d/resource/resource_manager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/light_param_list.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/resource/resource_fixtures.h"

namespace {

using harroengine::CResourceData;
using resourcetest::AsString;

class ResourceManagerTest : public resourcetest::ResourceTest {};

TEST_F(ResourceManagerTest, ALooseFileWinsPerFileInDebugModeOnly) {
  // The ".pol" lies loose and in the archive, the ".opr" only in the archive.
  game_.Write("Chara/Hero/Hero.pol", "loose pol");
  // Each file of a model is looked up by itself, so in debug mode a loose ".pol" is used together
  // with an archived ".opr".
  WriteArchive(
      {{"Chara\\Hero\\Hero.pol", "archived pol"}, {"Chara\\Hero\\Hero.opr", "archived opr"}});
  struct Case {
    bool debugMode;
    const char* pol;
  };
  for (const Case& c : {Case{true, "loose pol"}, Case{false, "archived pol"}}) {
    SCOPED_TRACE(c.debugMode);
    auto manager = MakeManager(c.debugMode);
    CResourceData pol, opr;
    ASSERT_TRUE(manager->LoadData("Chara\\Hero\\Hero.pol", pol));
    // Spelled in another case than the archive's entry, which is found all the same.
    ASSERT_TRUE(manager->LoadData("chara\\hero\\HERO.OPR", opr));
    EXPECT_EQ(AsString(pol.Bytes()), c.pol);
    EXPECT_EQ(AsString(opr.Bytes()), "archived opr");
    // The file is on disk in both rounds; without debug mode the manager answers as if it were not
    // there.
    EXPECT_EQ(manager->LooseFileExists("Chara\\Hero\\Hero.pol"), c.debugMode);
    EXPECT_FALSE(manager->LooseFileExists("Chara\\Hero\\Hero.opr"));
    EXPECT_TRUE(manager->Exists("Chara\\Hero\\Hero.opr"));
  }
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ResourceManagerTest, AMissingResourceIsTrueWithEmptyData) {
  WriteArchive({{"a.txt", "A"}});
  game_.Write("b.txt", "B");
  auto manager = MakeManager(true);
  EXPECT_FALSE(manager->Exists("missing.txt"));
  // One object serves both loads, so that bytes left over from "a.txt" would show up in the
  // missing result.
  CResourceData out;
  ASSERT_TRUE(manager->LoadData("a.txt", out));
  EXPECT_EQ(AsString(out.Bytes()), "A");
  // Reused: what the earlier load left is gone.
  ASSERT_TRUE(manager->LoadData("missing.txt", out));
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(out.archiveData, nullptr);

  // The second form leaves both places as they were.
  IMemory* memory = nullptr;
  // The 7 is a marker: a load that cleared or filled the vector for a missing file would remove
  // it.
  std::vector<uint8_t> loose{7};
  ASSERT_TRUE(manager->LoadData("missing.txt", memory, loose));
  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(loose, std::vector<uint8_t>{7});
  // Of the two places only one is filled: a loose file goes into the vector and leaves the pointer
  // null, an archived one arrives as an IMemory.
  ASSERT_TRUE(manager->LoadData("b.txt", memory, loose));
  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(AsString(loose), "B");
  ASSERT_TRUE(manager->LoadData("A.TXT", memory, loose));
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->GetSize(), 1);
  // The IMemory comes with a reference that belongs to the caller.
  memory->Release();
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ResourceManagerTest, AnArchiveEntryThatCannotBeReadIsReportedAndFails) {
  WriteArchive({{"good.bin", "ok"}, {"Model\\Bad.pol", "lost", /*unreadable=*/true}});
  auto manager = MakeManager(false);
  // The entry is still listed, so Exists says true although the load below fails. A true answer
  // does not promise readable data.
  EXPECT_TRUE(manager->Exists("model\\bad.pol"));
  CResourceData out;
  EXPECT_FALSE(manager->LoadData("model\\bad.pol", out));
  EXPECT_TRUE(out.Empty());
  // The name as asked for, not as the archive spells it, in the system's own form.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                messages::engine3d::kEqxReadFailed, "model/bad.pol")});
  // One damaged entry does not spoil the archive; the others can still be read after the failure.
  ASSERT_TRUE(manager->LoadData("good.bin", out));
  EXPECT_EQ(AsString(out.Bytes()), "ok");
}

TEST_F(ResourceManagerTest, InitOpensTheArchiveOfTheGameFolder) {
  {
    // No archive at all: the engine starts with loose files only.
    auto manager = MakeManager(true);
    // MakeManager has already checked that Init succeeded, so a missing archive is no error. A
    // file of that name which is not an archive is one, as the next Init shows.
    EXPECT_FALSE(manager->Exists("a.txt"));
  }
  game_.Write("Data/3DData.red", "not an archive");
  harroengine::CResourceManager manager(nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(manager.Init(GameFolder()));
  WriteArchive({{"a.txt", "A"}});
  game_.Write("a.txt", "loose");
  // Again on the same manager, now with the game folder's trailing "\"; without a
  // debug-mode interface loose files stay off.
  ASSERT_TRUE(manager.Init(GameFolder() + "\\"));
  // The folder is kept with a single "\" at its end; a second one is not added.
  EXPECT_EQ(manager.GameFolder(), GameFolder() + "\\");
  CResourceData out;
  ASSERT_TRUE(manager.LoadData("a.txt", out));
  // The loose "a.txt" holds other text, so "A" proves that it came from the archive.
  EXPECT_EQ(AsString(out.Bytes()), "A");
}

TEST(ResourceFileNamesTest, ModelAndMotionFilesFollowTheirNames) {
  // The makers share one signature, so a plain function pointer lets a single table drive all
  // three.
  struct Case {
    std::string (*make)(std::string_view);
    const char* name;
    const char* expected;
  };
  // A model's files lie in a folder of the model's own name: the whole name, a "\", then its last
  // element again with the extension.
  const Case cases[] = {
      {harroengine::MakePolFileName, "Hero", "Hero\\Hero.pol"},
      {harroengine::MakePolFileName, "Chara\\Hero", "Chara\\Hero\\Hero.pol"},
      {harroengine::MakeOprFileName, "Chara\\Hero", "Chara\\Hero\\Hero.opr"},
      {harroengine::MakeEffectFileName, "Fx\\Fire", "Fx\\Fire\\Fire.3de"},
      // A name ending in "\" gets no second one, and its last element is empty.
      {harroengine::MakePolFileName, "Chara\\", "Chara\\.pol"},
      // 表 ends in the byte 0x5C: not a separator.
      {harroengine::MakePolFileName, "\x95\x5c", "\x95\x5c\\\x95\x5c.pol"},
      {harroengine::MakePolFileName, "A\\\x95\x5c", "A\\\x95\x5c\\\x95\x5c.pol"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.make(c.name), c.expected) << c.name;

  struct MotionCase {
    const char* folder;
    const char* motion;
    const char* mot;
    const char* mpr;
  };
  // The folder and the motion are joined by one "\", added unless the folder already ends in a
  // separator. An empty folder therefore gives a leading "\", and a folder ending in 表 still gets
  // its separator, since its last byte 0x5C belongs to the character.
  const MotionCase motions[] = {
      {"Motion", "Walk", "Motion\\Walk.mot", "Motion\\Walk.mpr"},
      {"Motion\\", "Walk", "Motion\\Walk.mot", "Motion\\Walk.mpr"},
      {"", "Walk", "\\Walk.mot", "\\Walk.mpr"},
      {"\x95\x5c", "Run", "\x95\x5c\\Run.mot", "\x95\x5c\\Run.mpr"},
  };
  for (const MotionCase& c : motions) {
    EXPECT_EQ(harroengine::MakeMotionFileName(c.folder, c.motion), c.mot) << c.folder;
    EXPECT_EQ(harroengine::MakeMotionMaterialFileName(c.folder, c.motion), c.mpr) << c.folder;
  }
}

TEST_F(ResourceManagerTest, PixelSurfacesComeFromTheFactory) {
  // A manager made without a surface factory returns null instead of failing in some other way.
  EXPECT_EQ(MakeManager(false)->CreatePixelSurface(4, 2), nullptr);
  ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
  auto manager =
      MakeManager(false, surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid));
  ISurface* surface = manager->CreatePixelSurface(4, 2);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetWidth(), 4);
  EXPECT_EQ(surface->GetHeight(), 2);
  // 32 bits per pixel does not imply alpha: the surface reports none.
  EXPECT_EQ(surface->GetBitsPerPixel(), 32);
  EXPECT_FALSE(surface->HasAlpha());
  // The order matters: the surface goes first, then the manager that was given the factory, and
  // the factories last, so nothing outlives what it was made from.
  surface->Release();
  manager.reset();
  surfacefactory::DestroySurfaceFactories();
}

}  // namespace

namespace {

// Saves a real list and then patches the version, so the rest of the image stays valid. `first`
// goes into value 0, where the test can recognise it.
std::string LightParamImage(float first, uint32_t version = 0) {
  harroengine::CLightParamList list;
  list.values[0] = first;
  fileimage::CFileImageMaker image;
  EXPECT_TRUE(list.Save(image));
  std::string bytes(image.bytes.begin(), image.bytes.end());
  // Byte 4 is the low byte of the version, right after the four bytes of magic. The other three
  // stay 0, so only versions up to 255 can be written this way.
  bytes[4] = static_cast<char>(version);
  return bytes;
}

TEST_F(ResourceManagerTest, LightParameterListsLoadFromTheirFile) {
  // "Old" differs from "Day" in its version alone, so its refusal can have no other cause.
  WriteArchive({{"Light\\Day.litp", LightParamImage(0.5f)},
                {"Light\\Old.litp", LightParamImage(0.5f, 1)},
                {"Light\\Empty.litp", ""}});
  auto manager = MakeManager(false);
  harroengine::CLightParamList* list = manager->LoadLightParamList("Light\\Day.litp");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->values[0], 0.5f);
  // The caller held the only reference: the manager hands the list over and keeps none for itself.
  EXPECT_EQ(list->Release(), 0);
  // Missing, empty or refused: nothing, and no message.
  for (const char* name : {"Light\\Night.litp", "Light\\Empty.litp", "Light\\Old.litp"})
    EXPECT_EQ(manager->LoadLightParamList(name), nullptr) << name;
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace

// zorna-tool 3de as a user runs it: what it prints is what the engine reads.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/particles/particle_simulation.h"
#include "tests/engine3d/particles/effect_fixture.h"

namespace {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

class EffectToolTest : public testsupport::EngineErrorTest {
 protected:
  // Runs the tool through the shell with both streams sent to files in the game folder, which are
  // read back once the command has ended. args goes into the command line as it is, so callers put
  // their own paths in single quotes. The next run overwrites both files.
  ToolRun Tool(const std::string& args) {
    const std::string out = (game_.path() / "stdout.txt").string();
    const std::string err = (game_.path() / "stderr.txt").string();
    const std::string command = std::string(ZORNA_TOOL) + " 3de " + args + " --game '" +
                                game_.path().string() + "' >'" + out + "' 2>'" + err + "'";
    ToolRun run;
    const int status = std::system(command.c_str());
    // std::system answers a wait status, not the exit code. A tool ended by a signal gives -1,
    // which matches no code expected below.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = game_.Read("stdout.txt");
    run.err = game_.Read("stderr.txt");
    return run;
  }
  std::string File(const std::string& relative) { return (game_.path() / relative).string(); }
};

// Three particles spread over the keys at frames 10 and 50, each living 20 frames, and a camera
// without keys. The first name holds a space, so it is quoted.
const char kEffect[] =
    "オブジェクト \"火 花\" = { 個数 = 3 子フレーム = 20 位置 = { 10, 0, 0, 0 }, { 50, 6, 0, 0 }"
    " 速度 = 30 方向タイプ = 指定方向 方向 = 0, 1, 0 テクスチャ = spark テクスチャアニメフレーム = "
    "2 }"
    "オブジェクト cam = { 種類 = カメラ }";

TEST_F(EffectToolTest, InfoSaveAndSimShowWhatTheEngineReads) {
  // Only the presence of the file counts: the base name and this numbered frame make the "textures
  // 2" below.
  game_.Write("fx/spark/spark_01.png", "x");
  game_.Write("fx/spark/spark.3de", testsupport::Sjis(kEffect));
  const ToolRun info = Tool("info '" + File("fx/spark/spark.3de") + "'");
  EXPECT_EQ(info.code, 0) << info.err;
  // The first range ends at 50 + 20 = 70; the keyless camera has 0 to 0, which pulls the start of
  // the whole effect from 10 down to 0.
  EXPECT_EQ(info.out,
            "emitters: 2\nframe range: 0 70\n"
            "emitter 0 kind 0 count 3 child-frames 20 range 10 70 textures 2 火 花\n"
            "emitter 1 kind 2 count 1 child-frames 0 range 0 0 textures 0 cam\n");

  // The same text parsed in process is the reference for both save and sim.
  testsupport::EffectRef effect("fx\\spark");
  ASSERT_TRUE(effect.ParseUtf8(kEffect));
  const ToolRun save =
      Tool("save '" + File("fx/spark/spark.3de") + "' -o '" + File("out.3de") + "'");
  EXPECT_EQ(save.code, 0) << save.err;
  EXPECT_EQ(game_.Read("out.3de"), effect.Written());

  // Before the first spawn, at a fraction, and at 31, where the particle born at 10 is past its 20
  // frames and the one born at 50 is still to come.
  for (const char* frame : {"-5", "12.5", "31"}) {
    const ToolRun sim = Tool("sim '" + File("fx/spark/spark.3de") + "' --frame " + frame);
    EXPECT_EQ(sim.code, 0) << sim.err;
    std::vector<harroengine::ParticleState> states;
    ASSERT_TRUE(harroengine::SimulateEffect(*effect.get(), std::stof(frame), states));
    std::string want;
    for (const harroengine::ParticleState& s : states)
      want += common::FormatString("%d %d %d %.6f %.6f %.6f %.6f %.6f %.6f %d\n", s.emitter,
                                   s.number, s.active ? 1 : 0, static_cast<double>(s.spawnFrame),
                                   static_cast<double>(s.world.x), static_cast<double>(s.world.y),
                                   static_cast<double>(s.world.z), static_cast<double>(s.size),
                                   static_cast<double>(s.alpha), s.frameIndex);
    // The comparison is of text, so the tool has to keep this field order and six decimals
    // exactly.
    EXPECT_EQ(sim.out, want) << frame;
  }
}

TEST_F(EffectToolTest, ParseFailuresAndUsageErrors) {
  game_.Write("bad.3de", testsupport::Sjis("オブジェクト b = { 種類 = 木 }"));
  const ToolRun bad = Tool("info '" + File("bad.3de") + "'");
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "解析不能な種類【 木 】が現れました\nオブジェクトの読み込みに失敗しました\n"
            "zorna-tool 3de: " +
                File("bad.3de") + ": the effect does not parse\n");
  // A missing -o or --frame gives 2 even though this file would fail to parse with 1, so the
  // arguments are judged first.
  EXPECT_EQ(Tool("save '" + File("bad.3de") + "'").code, 2);
  EXPECT_EQ(Tool("sim '" + File("bad.3de") + "'").code, 2);
  EXPECT_EQ(Tool("sim '" + File("bad.3de") + "' --frame x").code, 2);
  // As view3d's --frame: a frame that is no finite number is refused, not simulated
  // into NaN particles.
  game_.Write("fx/spark/spark.3de", testsupport::Sjis(kEffect));
  // 1e39 is a finite double but lies above the largest float, about 3.4e38.
  for (const char* frame : {"nan", "-nan", "NAN", "inf", "-infinity", "1e39"}) {
    const ToolRun sim = Tool("sim '" + File("fx/spark/spark.3de") + "' --frame " + frame);
    EXPECT_EQ(sim.code, 2) << frame;
    EXPECT_EQ(sim.out, "") << frame;
    EXPECT_EQ(sim.err, "zorna-tool 3de: FRAME '" + std::string(frame) +
                           "' is not a number (see zorna-tool 3de --help)\n")
        << frame;
  }
  EXPECT_EQ(Tool("spin '" + File("bad.3de") + "'").code, 2);
  EXPECT_EQ(Tool("info '" + File("missing.3de") + "'").code, 1);
}

}  // namespace

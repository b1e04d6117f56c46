// The performance log with its clock, environment and folders driven by the
// test: the folder rules, which switch turns it on and where the line goes,
// the window arithmetic on a line written to disk, the marker taking effect
// while frames run, and the queries of a real context.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "diag/PerfLog.h"
#include "tests/PassHarness.h"
#include "tests/support/GlObjects.h"

namespace {

namespace diag = vyrfx::diag;
namespace fs = std::filesystem;

using Environment = std::map<std::string, std::string>;

diag::EnvironmentLookup LookupIn(const Environment& environment) {
  return [environment](const char* name, std::string* value) {
    const auto found = environment.find(name);
    if (found == environment.end()) return false;
    *value = found->second;
    return true;
  };
}

// ---------------------------------------------------------------- folders

TEST(PerfLogFolders, WindowsRuleInOrderWithDuplicatesAndNothingForUnsetVariables) {
  const std::string zoe = "C:\\Users\\Zo\xC3\xAB";
  struct Case {
    const char* what;
    std::string documents;
    Environment environment;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"all four, duplicates kept",
       zoe + "\\Documents",
       {{"OneDrive", zoe + "\\OneDrive"}, {"USERPROFILE", zoe}, {"PUBLIC", "C:\\Users\\Public"}},
       {zoe + "\\Documents\\VyrFX\\", zoe + "\\OneDrive\\Documents\\VyrFX\\",
        zoe + "\\Documents\\VyrFX\\", "C:\\Users\\Public\\Documents\\VyrFX\\"}},
      {"no documents folder from the shell", "", {{"USERPROFILE", zoe}},
       {zoe + "\\Documents\\VyrFX\\"}},
      {"an empty variable is no folder", "D:\\Docs", {{"OneDrive", ""}, {"PUBLIC", "C:\\P"}},
       {"D:\\Docs\\VyrFX\\", "C:\\P\\Documents\\VyrFX\\"}},
      {"nothing at all", "", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diag::WindowsCandidateFolders(c.documents, LookupIn(c.environment)), c.folders)
        << c.what;
  }
}

TEST(PerfLogFolders, PosixRuleDocumentsThenDataFolder) {
  struct Case {
    const char* what;
    Environment environment;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"home only", {{"HOME", "/home/zo\xC3\xAB"}},
       {"/home/zo\xC3\xAB/Documents/VyrFX/", "/home/zo\xC3\xAB/.local/share/VyrFX/"}},
      {"XDG folders win over home",
       {{"HOME", "/home/a"}, {"XDG_DOCUMENTS_DIR", "/media/docs/"}, {"XDG_DATA_HOME", "/data"}},
       {"/media/docs/VyrFX/", "/data/VyrFX/"}},
      {"empty XDG values fall back", {{"HOME", "/home/a/"}, {"XDG_DATA_HOME", ""}},
       {"/home/a/Documents/VyrFX/", "/home/a/.local/share/VyrFX/"}},
      {"no home", {{"XDG_DATA_HOME", "/data"}}, {"/data/VyrFX/"}},
      {"nothing at all", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(diag::PosixCandidateFolders(LookupIn(c.environment)), c.folders) << c.what;
}

// ---------------------------------------------------------------- fixtures

// Three candidate folders under a fresh temporary folder, an environment and
// a clock of the test's own.
class PerfLogTest : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    char pattern[] = "/tmp/vyr-perf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    for (int i = 0; i < 3; ++i) {
      folders.push_back(root + "/c" + std::to_string(i) + "/");
      fs::create_directories(folders.back());
    }
    Install();
  }
  void TearDown() override {
    diag::SetPerfSystemForTesting({});
    fs::remove_all(root);
  }

  // Puts the test's clock, environment and folders in place and forgets what
  // an earlier test left in the scan cache.
  void Install() {
    diag::SetPerfSystemForTesting(
        {[this] { return now; },
         [this](const char* name, std::string* value) {
           if (!perfSwitch || std::string(name) != "FX_PERF") return false;
           *value = "1";
           return true;
         },
         [this] { return folders; }});
  }

  void Touch(const std::string& path) { std::ofstream(path) << ""; }

  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // One frame of an instance with the clock at `begin` and `end`.
  void Frame(diag::PerfInstance& perf, double begin, double end, int width = 1920,
             int height = 1080, float scale = 1.f) {
    now = begin;
    diag::perfFrameBegin(perf);
    now = end;
    diag::perfFrameEnd(perf, width, height, scale);
    // The host's buffer swap: the frame reaches the GPU and, at the next
    // frame, is done.
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  std::string root;
  std::vector<std::string> folders;
  double now = 1000.0;
  bool perfSwitch = false;
};

// ---------------------------------------------------------------- switches

// Through the frame pipeline: which switch turns the log on, where the line
// goes, and that without a switch no query is made and no file is written.
TEST_F(PerfLogTest, SwitchesAndWhereTheLineGoes) {
  struct Case {
    const char* what;
    bool perfSwitch;
    int marker;     // folder with "perf_on", -1 none
    int expected;   // folder with the log, -1 none
    bool firstMissing = false;  // the first folder does not exist
  };
  const Case cases[] = {
      {"no switch: no file, no query", false, -1, -1},
      {"FX_PERF, marker only in the third: the third", true, 2, 2},
      {"FX_PERF and no marker: the first", true, -1, 0},
      {"the marker alone switches it on", false, 1, 1},
      {"markers in two folders: the earlier", false, 1, 1},
      {"first folder missing: the line is lost, frames go on", true, -1, -1, true},
  };
  vyrtest::HostSide host(64, 36);
  const vyrtest::Picture picture = vyrtest::gradientPicture(64, 36);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    for (const std::string& folder : folders) fs::create_directories(folder);
    if (c.firstMissing) fs::remove_all(folders[0]);
    if (c.marker >= 0) Touch(folders[static_cast<size_t>(c.marker)] + "perf_on");
    if (std::string(c.what).find("two folders") != std::string::npos) Touch(folders[2] + "perf_on");
    perfSwitch = c.perfSwitch;
    now = 1000.0;
    Install();

    vyrtest::TestEffect effect;
    ASSERT_TRUE(host.initialise(effect));
    const int queriesBefore = vyrtest::countGlObjects().queries;
    // Two frames five seconds apart: the window the first opens ends with the second.
    for (int i = 0; i < 2; ++i, now += 5.0) EXPECT_TRUE(host.frame(effect, picture, i / 30.0));
    const int queriesMade = vyrtest::countGlObjects().queries - queriesBefore;
    host.release(effect);

    for (size_t i = 0; i < folders.size(); ++i) {
      const std::vector<std::string> lines = Lines(folders[i] + "perf.log");
      if (static_cast<int>(i) != c.expected) {
        EXPECT_TRUE(lines.empty()) << "a log in folder " << i;
        continue;
      }
      ASSERT_EQ(lines.size(), 1u) << "folder " << i;
      EXPECT_NE(lines[0].find("   64x36    scale 100%"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(fs::exists(folders[0] + "perf.log"), c.expected == 0);
    // On, the instance times its frames with its own eight queries (the
    // census counts those that were used); off, it makes none.
    if (c.perfSwitch || c.marker >= 0) {
      EXPECT_GE(queriesMade, 2);
      EXPECT_LE(queriesMade, 8);
    } else {
      EXPECT_EQ(queriesMade, 0);
    }
  }
}

// Release deletes the instance's queries; the next GL start makes them again.
TEST_F(PerfLogTest, CleanupDeletesTheInstanceQueries) {
  perfSwitch = true;
  vyrtest::HostSide host(64, 36);
  const vyrtest::Picture picture = vyrtest::gradientPicture(64, 36);
  vyrtest::TestEffect effect;
  const int queriesBefore = vyrtest::countGlObjects().queries;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(host.initialise(effect));
    // Four frames use the four slots of the ring.
    for (int i = 0; i < 4; ++i, now += 0.1) EXPECT_TRUE(host.frame(effect, picture, now));
    EXPECT_EQ(vyrtest::countGlObjects().queries - queriesBefore, 8) << "round " << round;
    host.release(effect);
    EXPECT_EQ(vyrtest::countGlObjects().queries, queriesBefore) << "round " << round;
  }
}

// ---------------------------------------------------------------- windows

TEST_F(PerfLogTest, ThreeHundredFramesInFiveSecondsAreSixtyFramesASecond) {
  perfSwitch = true;
  diag::PerfInstance perf;
  // Each frame ends when the next begins; the 300th ends at 5.0 s.
  for (int i = 0; i < 300; ++i)
    Frame(perf, 1000.0 + i / 60.0, 1000.0 + (i + 1) / 60.0, 1280, 720, 0.5f);
  const std::vector<std::string> lines = Lines(folders[0] + "perf.log");
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  // "2026-12-13 17:20:00  <name>  1280x720   scale  50%   60.0 fps  gpu ..."
  const std::string afterTime = line.substr(21);
  EXPECT_NE(afterTime.find(" 1280x720   scale  50%   60.0 fps  gpu "), std::string::npos) << line;
  EXPECT_NE(afterTime.find("  cpu 16.67 ms (max 16.67)"), std::string::npos) << line;
  // The GPU times of the frames whose results came back.
  double gpuAverage = -2.0;
  double gpuMax = -2.0;
  ASSERT_EQ(std::sscanf(line.substr(line.find(" gpu ")).c_str(), " gpu %lf ms (max %lf)",
                        &gpuAverage, &gpuMax),
            2)
      << line;
  EXPECT_GE(gpuAverage, 0.0);
  EXPECT_GE(gpuMax, gpuAverage);
  // A new window started: its frames are counted from zero.
  EXPECT_EQ(perf.cpuCount, 0);
  EXPECT_DOUBLE_EQ(perf.windowStart, 1005.0);
  diag::perfRelease(perf);
}

TEST_F(PerfLogTest, WindowWithoutGpuResultPrintsMinusOne) {
  perfSwitch = true;
  diag::PerfInstance perf;
  // One frame as long as a window: its timestamps are read at the next
  // frame's begin, which this window never sees.
  Frame(perf, 1000.0, 1005.0);
  const std::vector<std::string> lines = Lines(folders[0] + "perf.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("  gpu  -1.00 ms (max   0.00)  cpu 5000.00 ms (max 5000.00)"),
            std::string::npos)
      << lines[0];
  diag::perfRelease(perf);
}

// Creating "perf_on" turns the log on in every instance within about six
// seconds (three between an instance's checks, three of the shared scan);
// deleting it turns it off as fast, and off no GL query is touched.
TEST_F(PerfLogTest, MarkerCreatedAndDeletedWhileFramesRun) {
  diag::PerfInstance first;
  diag::PerfInstance second;
  const double step = 0.1;
  const double created = 1010.05;
  const double deleted = 1030.05;
  double onAt[2] = {0.0, 0.0};
  double offAt[2] = {0.0, 0.0};
  bool markerThere = false;
  for (double t = 1000.0; t < 1040.0; t += step) {
    if (!markerThere && t >= created && t < deleted) {
      Touch(folders[1] + "perf_on");
      markerThere = true;
    }
    if (markerThere && t >= deleted) {
      fs::remove(folders[1] + "perf_on");
      markerThere = false;
    }
    diag::PerfInstance* instances[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      // The second instance renders half a frame later than the first.
      Frame(*instances[i], t + i * step / 2, t + i * step / 2 + 0.01);
      const bool on = instances[i]->perfOn;
      if (on && onAt[i] == 0.0) onAt[i] = t;
      if (!on && onAt[i] != 0.0 && offAt[i] == 0.0) offAt[i] = t;
    }
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "first instance" : "second instance");
    EXPECT_GE(onAt[i], created);
    EXPECT_LE(onAt[i] - created, 6.0 + step);
    EXPECT_GE(offAt[i], deleted);
    EXPECT_LE(offAt[i] - deleted, 6.0 + step);
  }
  // Lines of both instances went to the marker's folder while it was on.
  EXPECT_GE(Lines(folders[1] + "perf.log").size(), 6u);
  EXPECT_FALSE(fs::exists(folders[0] + "perf.log"));
  diag::perfRelease(first);
  diag::perfRelease(second);
}

// With no candidate folder at all the log is "perf.log" in the current folder.
TEST_F(PerfLogTest, NoCandidateFolderWritesIntoTheCurrentFolder) {
  perfSwitch = true;
  folders.clear();
  Install();
  const fs::path previous = fs::current_path();
  fs::current_path(root);
  diag::PerfInstance perf;
  Frame(perf, 1000.0, 1000.01);
  Frame(perf, 1005.0, 1005.01);
  fs::current_path(previous);
  EXPECT_EQ(Lines(root + "/perf.log").size(), 1u);
  diag::perfRelease(perf);
}

}  // namespace

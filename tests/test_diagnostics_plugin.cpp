// Both diagnostics switched on in the built plug-in, the way a user switches
// them on: FX_PERF and FX_PASS_TIMES in the environment when the host loads
// the file, and the log's folders found through the XDG variables. The log
// line is checked field by field, the pass times on the error stream, and
// the fixture checks the host's GL state and glGetError after every call.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/VyrHost.h"
#include "tests/support/GlObjects.h"
#include "tests/support/Pictures.h"
#include "tests/support/PluginFixture.h"

namespace {

namespace fs = std::filesystem;
using vyrtest::PluginTest;

class DiagnosticsPlugin : public PluginTest {
 public:
  // Before the plug-in is loaded: the pass-times switch is read when it is.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vyr-diag-XXXXXX";
    if (mkdtemp(pattern) != nullptr) root_ = pattern;
    fs::create_directories(root_ + "/docs/VyrFX");
    setenv("FX_PERF", "1", 1);
    setenv("FX_PASS_TIMES", "1", 1);
    setenv("XDG_DOCUMENTS_DIR", (root_ + "/docs").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    PluginTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    PluginTest::TearDownTestSuite();
    fs::remove_all(root_);
  }

 protected:
  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  }

  static inline std::string root_;
};

// Standard error into a file while it lives.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(2);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    dup2(fileno(file), 2);
    std::fclose(file);
  }
  ~CapturedStderr() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

TEST_F(DiagnosticsPlugin, LogLineAndPassTimesFromRealFrames) {
  const vyrtest::GlObjectCounts before = vyrtest::countGlObjects();
  const vyrtest::Picture picture = vyrtest::figurePicture(80, 60, 0.3f);
  vyrhost::InputTexture input = vyrhost::createInputTexture(picture.data(), 80, 60);
  const std::string errors = root_ + "/stderr.txt";
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);

  // Frames until a window of five seconds is over, and at least 30.
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  {
    CapturedStderr captured(errors);
    while (frames < 31 ||
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(5300)) {
      ASSERT_TRUE(instance->setTime(frames / 30.0));
      ASSERT_TRUE(instance->process(&input, hostFramebuffer().fbo)) << "frame " << frames;
      glFinish();  // as the host's swap
      ++frames;
      std::fflush(stderr);
      // The first pass-times line comes with the 30th frame, not before.
      if (frames == 29 || frames == 30) {
        EXPECT_EQ(Count(Read(errors), "passes ms:"), frames == 30 ? 1 : 0) << "frame " << frames;
      }
      if (frames > 31) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const std::string stderrText = Read(errors);
  EXPECT_EQ(Count(stderrText, "passes ms:"), frames / 30) << stderrText;
  const std::regex passLine(
      "passes ms: stab \\d+\\.\\d{3} fields \\d+\\.\\d{3} hist \\d+\\.\\d{3} pre \\d+\\.\\d{3} "
      "state \\d+\\.\\d{3} main \\d+\\.\\d{3} blit \\d+\\.\\d{3} debris \\d+\\.\\d{3}\n");
  EXPECT_TRUE(std::regex_search(stderrText, passLine)) << stderrText;

  // The instance's eight queries live while it does, and so do the context's
  // eight pass-time queries: it was the context's last instance, so they go
  // with it and nothing is left behind.
  const int queriesAlive = vyrtest::countGlObjects().queries - before.queries;
  EXPECT_TRUE(instance->deinstantiate());
  const int queriesLeft = vyrtest::countGlObjects().queries - before.queries;
  EXPECT_EQ(queriesAlive, 16);
  EXPECT_EQ(queriesLeft, 0);
  vyrhost::deleteInputTexture(input);

  // The log: the documents folder, nothing in the data folder.
  EXPECT_FALSE(fs::exists(root_ + "/data"));
  const std::string log = Read(root_ + "/docs/VyrFX/perf.log");
  ASSERT_FALSE(log.empty()) << "no perf.log after " << frames << " frames";
  const std::string line = log.substr(0, log.find('\n') + 1);
  // The format: "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)
  //              cpu %5.2f ms (max %5.2f)\n", one line.
  // Numbers wider than their field push the rest along, as printf does.
  const std::regex format(
      "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)  (.{16})  ( *\\d+)x(\\d+ *) scale ( *\\d+)%  "
      "( *\\d+\\.\\d) fps  gpu ( *-?\\d+\\.\\d\\d) ms \\(max ( *\\d+\\.\\d\\d)\\)  "
      "cpu ( *\\d+\\.\\d\\d) ms \\(max ( *\\d+\\.\\d\\d)\\)\n");
  std::smatch field;
  ASSERT_TRUE(std::regex_match(line, field, format)) << line;

  std::tm when{};
  ASSERT_NE(strptime(field[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &when), nullptr);
  when.tm_isdst = -1;
  const double age = std::difftime(std::time(nullptr), std::mktime(&when));
  EXPECT_GE(age, 0.0) << "local time " << field[1];
  EXPECT_LT(age, 120.0) << "local time " << field[1];
  EXPECT_EQ(field[2].str(), "Vyr Lumiweave   ");
  EXPECT_EQ(field[3].str(), "   80");
  EXPECT_EQ(field[4].str(), "60   ");
  EXPECT_EQ(field[5].str(), "100");
  const double fps = std::stod(field[6]);
  const double gpu = std::stod(field[7]);
  const double gpuMax = std::stod(field[8]);
  const double cpu = std::stod(field[9]);
  const double cpuMax = std::stod(field[10]);
  // The window held the frames of at least five seconds.
  EXPECT_GT(fps, 0.0);
  EXPECT_LE(fps, frames / 5.0 + 0.05);
  // Every frame drew, and most results were back in time.
  EXPECT_GT(gpu, 0.0);
  EXPECT_GE(gpuMax, gpu);
  EXPECT_GT(cpu, 0.0);
  EXPECT_GE(cpuMax, cpu);
  // Field widths: fps 5, GPU times 6, CPU times 5 characters at least.
  const size_t widths[] = {5, 6, 6, 5, 5};
  for (int i = 0; i < 5; ++i) EXPECT_GE(field[6 + i].length(), widths[i]) << "field " << 6 + i;
}

}  // namespace

/*
 * Checks that the temp-file collector keeps every added path in insertion order, duplicates
 * included, whether it arrives as a wide string or as narrow UTF-8. The collector reports the
 * paths as wide strings and writes them back out as narrow lines. The first test shows that the
 * collector's destruction leaves the files alone unless removal was switched on. The second test
 * shows that, once removal is on, one failed removal is reported on stdout without stopping the
 * rest. Missing files are passed over without a report.
 */
#include "Base/Renderman/TempFileCollector.h"
#include "assets/TextConversion.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace Orvelin::Base::Renderman;
namespace Misc = Orvelin::Base::Misc;

namespace {

TEST(TempFileCollector, KeepsOrderAndDuplicatesAndLeavesFilesByDefault) {
  const std::filesystem::path folder = TestFiles::FreshFolder();
  const std::filesystem::path a = folder / "a.rib";
  // The name has a space and a non-ASCII UTF-8 sequence, so both the narrow-to-wide conversion and
  // the listing's conversion back to narrow text are exercised.
  const std::filesystem::path b = folder / "b \xc3\xa8.tiff";
  TestFiles::Write(a, "a");
  TestFiles::Write(b, "b");
  {
    TempFileCollector collector;
    collector.Add(Misc::StringToWString(a.string()));
    collector.Add(b.string());  // UTF-8 narrow form
    collector.Add(Misc::StringToWString(a.string()));
    EXPECT_EQ(collector.GetFiles(),
              (std::vector<std::wstring>{Misc::StringToWString(a.string()), Misc::StringToWString(b.string()), Misc::StringToWString(a.string())}));
    std::ostringstream listing;
    listing << collector;
    // Each entry is written in narrow form followed by a newline, duplicates included, so the
    // listing ends with a line break.
    EXPECT_EQ(listing.str(), a.string() + "\n" + b.string() + "\n" + a.string() + "\n");
  }
  EXPECT_TRUE(std::filesystem::exists(a));
  EXPECT_TRUE(std::filesystem::exists(b));
}

TEST(TempFileCollector, RemovalGoesOnPastAFailure) {
  const std::filesystem::path folder = TestFiles::FreshFolder();
  const std::filesystem::path first = folder / "first.rib";
  const std::filesystem::path busy = folder / "busy";  // a non-empty folder cannot be removed
  const std::filesystem::path last = folder / "last.rib";
  TestFiles::Write(first, "x");
  std::filesystem::create_directories(busy / "inner");
  TestFiles::Write(last, "x");
  // Capture must start before the block below, because removal and its error report happen when
  // the collector is destroyed at the closing brace.
  testing::internal::CaptureStdout();
  {
    TempFileCollector collector;
    collector.SetRemoveOnDestroy(true);
    collector.Add(Misc::StringToWString(first.string()));
    collector.Add(Misc::StringToWString(busy.string()));
    collector.Add(Misc::StringToWString((folder / "never-written.rib").string()));  // missing: no error
    collector.Add(Misc::StringToWString(last.string()));
  }
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(last));
  EXPECT_TRUE(std::filesystem::exists(busy));
  // MatchesRegex has to match the whole output, so exactly one error line is allowed: the busy
  // folder's. The missing file adds nothing.
  EXPECT_THAT(output, testing::MatchesRegex("Error: [^\n]*\n"));
}

}  // namespace

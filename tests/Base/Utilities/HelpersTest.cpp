/*
 * Tests the decimal integer formatting, the removal of the last extension from narrow and wide
 * paths, and the probe that tells whether a folder accepts new folders. A fixture gives each probe
 * test a fresh scratch folder and can delete it even after a test has made it read-only.
 */
#include "Base/Helpers.h"

#include <climits>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

namespace fs = boost::filesystem;
using namespace Orvelin::Base;

TEST(ToString, DecimalText) {
  EXPECT_EQ("0", ToString(0));
  EXPECT_EQ("-2147483648", ToString(INT_MIN));
  EXPECT_EQ("2147483647", ToString(INT_MAX));
  EXPECT_EQ("1234567", ToString(1234567));  // no grouping
}

struct ExtensionCase {
  const char* path;
  const char* expected;
};

// Only the final path component loses its extension. A leading-dot name counts as all extension,
// so "dir/.cfg" loses its separator too and becomes "dir". A trailing separator or a dot in a
// folder name leaves the path unchanged.
TEST(RemoveExtension, OnlyTheLastComponent) {
  const ExtensionCase cases[] = {
      {"dir/model.rib", "dir/model"},
      {"dir/model", "dir/model"},
      {"dir.v2/model", "dir.v2/model"},
      {"dir/a.b.c", "dir/a.b"},
      {"dir/.cfg", "dir"},
      {".cfg", ""},
      {"model.rib", "model"},
      {"/model.rib", "/model"},
      {"/abs/dir/x.tif", "/abs/dir/x"},
      {"dir/", "dir/"},
      {"", ""},
  };
  for (const ExtensionCase& c : cases) {
    EXPECT_EQ(c.expected, RemoveExtension(std::string(c.path))) << c.path;
    // The ASCII cases are widened byte by byte to check that the wide overload gives the same
    // results.
    const std::string path = c.path, expected = c.expected;
    EXPECT_EQ(std::wstring(expected.begin(), expected.end()),
              RemoveExtension(std::wstring(path.begin(), path.end())))
        << c.path;
  }
  EXPECT_EQ(L"d\u00e9j\u00e0/\u6a39", RemoveExtension(std::wstring(L"d\u00e9j\u00e0/\u6a39.txf")));
}

class FolderWritable : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(ARBOR_TEST_TMP) / "writable";
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    // Owner permissions are restored first, so a folder left read-only by a test can still be
    // removed.
    fs::permissions(root_, fs::add_perms | fs::owner_all);
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(FolderWritable, ProbesAndCleansUp) {
  EXPECT_TRUE(IsFolderWritable(root_.wstring()));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(FolderWritable, NestsBelowAnExistingProbeFolder) {
  const fs::path existing = root_ / "adminModeTestFolder";
  fs::create_directory(existing);
  // A file inside an existing probe folder shows that the probe nests a new folder of its own
  // below it, then removes only that nested folder.
  fs::ofstream(existing / "keep.txt") << "x";
  EXPECT_TRUE(IsFolderWritable(root_.wstring()));
  EXPECT_TRUE(fs::exists(existing / "keep.txt"));
  EXPECT_FALSE(fs::exists(existing / "adminModeTestFolder"));
}

TEST_F(FolderWritable, MissingFolderIsNotWritable) {
  EXPECT_FALSE(IsFolderWritable((root_ / "missing").wstring()));
}

TEST_F(FolderWritable, ReadOnlyFolderIsNotWritable) {
  // Nobody, not even root, creates folders in /proc.
  EXPECT_FALSE(IsFolderWritable(L"/proc"));
  // Root ignores permission bits, so the read-only check runs only for other users.
  if (geteuid() != 0) {
    fs::permissions(root_, fs::owner_read | fs::owner_exe);
    EXPECT_FALSE(IsFolderWritable(root_.wstring()));
  }
}

}  // namespace

/*
 * Tests the resource loader's search order and lookups. The optional resource path comes first,
 * even when it does not exist, followed by the start-up folder. Next comes "../share/Ruzaro", only
 * if that folder exists, and last the folder three levels up. Find returns the first match in that
 * order without normalising the path. Open reads a regular file in binary and reports its size,
 * throwing named exceptions otherwise. The singleton reads RESOURCE_PATH, and once destroyed
 * during exit it throws instead of being recreated.
 */
#include "Base/ResourceLoader.h"

#include <cstdlib>
#include <iterator>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

namespace fs = boost::filesystem;
using namespace Orvelin::Base::Misc;

// A scratch tree: root/a/b/c is the start-up folder, so "../../.." is root.
class ResourceFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the root after the test keeps the tests from sharing a tree.
    root_ = fs::path(ARBOR_TEST_TMP) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    startup_ = root_ / "a/b/c";
    fs::create_directories(startup_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    fs::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path root_, startup_;
};

TEST_F(ResourceFolders, SearchFolderLayouts) {
  const fs::path ruzaro = startup_ / "../share/Ruzaro";
  const fs::path top = startup_ / "../../..";
  const fs::path missing = root_ / "nowhere";
  struct Case {
    const char* name;
    bool makeRuzaro;
    std::optional<std::string> resourcePath;
    fs::path startup;
    std::vector<fs::path> expected;
  };
  // A start-up folder that does not exist gets no relatives: neither the share folder nor the top
  // folder is added.
  const std::vector<Case> cases = {
      {"start-up folder and its top", false, std::nullopt, startup_, {startup_, top}},
      {"with share/Ruzaro", true, std::nullopt, startup_, {startup_, ruzaro, top}},
      {"environment first, even when missing", true, missing.string(), startup_,
       {missing, startup_, ruzaro, top}},
      {"missing start-up folder has no relatives", false, std::nullopt, missing / "x/y/z",
       {missing / "x/y/z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the share folder, so only cases that create it see it listed.
    fs::remove_all(root_ / "a/b/share");
    if (c.makeRuzaro) fs::create_directories(ruzaro);
    ResourceLoaderImpl loader(c.resourcePath, c.startup);
    EXPECT_EQ(c.expected, loader.GetSearchFolders());
  }
}

TEST_F(ResourceFolders, FindTakesTheFirstFolderInOrder) {
  fs::create_directories(startup_ / "../share/Ruzaro");
  Write(startup_ / "both.txt", "near");
  Write(root_ / "both.txt", "far");
  Write(root_ / "top.txt", "top");
  Write(startup_ / "../share/Ruzaro/shared.txt", "shared");
  Write(startup_ / "sub/nested.txt", "nested");
  // The resource path names a missing folder, so lookups fall through it to the folders after it.
  ResourceLoaderImpl loader(std::string((root_ / "nowhere").string()), startup_);

  EXPECT_EQ(startup_ / "both.txt", loader.Find(L"both.txt"));
  // The result keeps the unnormalised "../../.." form of the folder it was found in.
  EXPECT_EQ(startup_ / "../../../top.txt", loader.Find(L"top.txt"));
  EXPECT_EQ(startup_ / "../share/Ruzaro/shared.txt", loader.Find(L"shared.txt"));
  EXPECT_EQ(startup_ / "sub/nested.txt", loader.Find(L"sub/nested.txt"));
  EXPECT_TRUE(loader.Find(L"absent.txt").empty());
  // An empty name finds the first existing folder.
  EXPECT_EQ(startup_, loader.Find(L""));

  // Complete paths are taken as they are, or not at all.
  const fs::path elsewhere = root_ / "elsewhere/file.txt";
  Write(elsewhere, "x");
  EXPECT_EQ(elsewhere, loader.Find(elsewhere.wstring()));
  const fs::path absentAbsolute = startup_.parent_path() / "top.txt";  // only root has it
  // An absolute path is checked only where it points; the search folders are not tried for it.
  EXPECT_TRUE(loader.Find(absentAbsolute.wstring()).empty());

  loader.AddSearchFolder(root_ / "elsewhere");
  EXPECT_EQ(root_ / "elsewhere/file.txt", loader.Find(L"file.txt"));
}

TEST_F(ResourceFolders, FindsNonAsciiNames) {
  Write(startup_ / "Bl\xc3\xa4tter.glsl", "x");  // UTF-8 on disk
  ResourceLoaderImpl loader(std::nullopt, startup_);
  EXPECT_EQ(startup_ / "Bl\xc3\xa4tter.glsl", loader.Find(L"Bl\u00e4tter.glsl"));
}

TEST_F(ResourceFolders, OpenReadsRegularFilesOnly) {
  // The bytes include a NUL and a CR-LF pair, so any text-mode translation or C-string handling
  // would change the size or content.
  Write(startup_ / "data.bin", std::string("a\0b\r\n", 5));
  Write(startup_ / "empty.txt", "");
  fs::create_directories(startup_ / "folder");
  ResourceLoaderImpl loader(std::nullopt, startup_);

  std::unique_ptr<Resource> resource = loader.Open(L"data.bin");
  EXPECT_EQ(5u, resource->size);
  const std::string bytes((std::istreambuf_iterator<char>(*resource->stream)),
                          std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string("a\0b\r\n", 5), bytes);  // binary: nothing translated
  EXPECT_EQ(0u, loader.Open(L"empty.txt")->size);

  struct Failure {
    const wchar_t* name;
    const char* what;
  };
  for (const Failure& f : {Failure{L"missing.txt", "ExceptionNotFound"},
                           Failure{L"folder", "ExceptionCannotOpen"}}) {
    try {
      loader.Open(f.name);
      ADD_FAILURE() << f.what;
    } catch (const std::exception& e) {
      // Each failure exception reports its class name as its what() text. A folder is found but
      // cannot be opened, so it gets a different exception from a missing file.
      EXPECT_STREQ(f.what, e.what());
    }
  }
  EXPECT_THROW(loader.FindOrThrow(L"missing.txt"), ResourceLoaderImpl::ExceptionNotFound);
}

TEST(FileReplacementHandler, TransientReplacesNothing) {
  ResourceLoaderImpl loader(std::nullopt, fs::path(ARBOR_TEST_TMP));
  EXPECT_EQ(nullptr, loader.GetFileReplacementHandler());
  // Setting a null handler installs a default handler, so the getter no longer returns null. The
  // default handler replaces nothing, clears the found flag and reports no original.
  loader.SetFileReplacementHandler(nullptr);
  FileReplacementHandler* handler = loader.GetFileReplacementHandler();
  ASSERT_NE(nullptr, handler);
  bool found = true;
  EXPECT_EQ(L"", handler->Replace(L"a.txt", &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(L"", handler->Replace(L"a.txt"));
  EXPECT_EQ(L"", handler->Original(L"a.txt"));
  EXPECT_FALSE(handler->IsReplaced(L"a.txt"));
}

TEST(ResourceLoaderSingleton, ReadsTheEnvironmentOnce) {
  // RESOURCE_PATH must be set before the singleton is first created, since the test expects its
  // value at the head of the search list. That holds only if nothing earlier in this process
  // created the singleton.
  setenv("RESOURCE_PATH", "/resource/path/first", 1);
  ResourceLoaderImpl& loader = ResourceLoader::Instance();
  EXPECT_EQ(&loader, &ResourceLoader::Instance());
  ASSERT_GE(loader.GetSearchFolders().size(), 2u);
  EXPECT_EQ(fs::path("/resource/path/first"), loader.GetSearchFolders()[0]);
  EXPECT_EQ(fs::initial_path(), loader.GetSearchFolders()[1]);
}

// Registered before the loader exists, this exit handler runs after the loader was destroyed.
void AskAfterDestruction() {
  try {
    ResourceLoader::Instance();
  } catch (const std::logic_error& e) {
    fprintf(stderr, "%s\n", e.what());
    fflush(stderr);
    _Exit(3);
  }
  _Exit(4);
}

TEST(ResourceLoaderSingleton, DeadReferenceAfterExit) {
  // A fresh process, so the loader is created after the handler is registered.
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        std::atexit(AskAfterDestruction);
        ResourceLoader::Instance();
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "Dead Reference Detected");
}

}  // namespace

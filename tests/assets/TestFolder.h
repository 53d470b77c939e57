#pragma once
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>

namespace ArborTest {

// A fresh folder under the executable's scratch folder for the running test alone: ctest runs
// the tests of one executable in parallel processes.
inline std::string TestFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    const boost::filesystem::path folder = boost::filesystem::path(ARBOR_TEST_TMP) / name;
    boost::filesystem::remove_all(folder);
    boost::filesystem::create_directories(folder);
    return folder.string();
}

} // namespace ArborTest

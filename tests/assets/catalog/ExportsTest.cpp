#include "assets/File.h"
#include "assets/lib/Version.h"

#include "../Packages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> Lines(const std::string& path)
{
    std::set<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// Defined dynamic symbols of the library, demangled; constructor and destructor variants fold into one name.
std::set<std::string> DynamicSymbols(const std::string& library)
{
    std::string table;
    EXPECT_EQ(ArborTest::Run({ "nm", "-D", "--defined-only", "-C", library }, ARBOR_TEST_TMP, &table), 0);
    std::set<std::string> names;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        // "<address> <type> <name>"
        const size_t type = line.find(' ');
        if (type == std::string::npos || type + 3 > line.size())
            continue;
        names.insert(line.substr(type + 3));
    }
    return names;
}

} // namespace

TEST(ArborpackExports, DynamicSymbolTableIsTheBoundary)
{
    const std::set<std::string> boundary = Lines(ARBOR_FIXTURES "/catalog/arborpack-exports.txt");
    const std::set<std::string> runtime = Lines(ARBOR_FIXTURES "/catalog/gsoap-runtime-entry-points.txt");
    ASSERT_FALSE(boundary.empty());
    std::set<std::string> ours;
    std::set<std::string> runtimeFound;
    for (const std::string& name : DynamicSymbols(ARBORPACK_LIBRARY))
        (runtime.count(name) ? runtimeFound : ours).insert(name);
    EXPECT_EQ(ours, boundary);
    EXPECT_EQ(runtimeFound, runtime);
}

TEST(ArborpackExports, VersionFunctions)
{
    EXPECT_EQ(Orvelin::API::Assets::GetInterfaceVersion(), 2u);
    EXPECT_EQ(Orvelin::API::Assets::GetImplementationVersion(), 2314u);
}

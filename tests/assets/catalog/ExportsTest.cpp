#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/lib/Version.h"

#include "../Packages.h"
#include "RawServer.h"

#include <gtest/gtest.h>
#include <stdsoap2.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

// This program is a gSOAP program of its own, as many hosts are: it defines the namespace table
// and the header hooks that every generated gSOAP client or service defines, under the same
// global names as the library's. The library's catalogue client must keep to its own.
int hostSoapHooksCalled = 0;
struct Namespace namespaces[] = {
    { "SOAP-ENV", "urn:host:envelope", nullptr, nullptr },
    { "ns1", "urn:host:service", nullptr, nullptr },
    { nullptr, nullptr, nullptr, nullptr },
};
void soap_serializeheader(struct soap*) { ++hostSoapHooksCalled; }
int soap_putheader(struct soap*) { return ++hostSoapHooksCalled, SOAP_OK; }
int soap_getheader(struct soap*) { return ++hostSoapHooksCalled, SOAP_OK; }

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

// Exactly the API: no symbol of the SOAP toolkit, of the generated code or of a system header.
TEST(ArborpackExports, DynamicSymbolTableIsTheBoundary)
{
    const std::set<std::string> boundary = Lines(ARBOR_FIXTURES "/catalog/arborpack-exports.txt");
    ASSERT_FALSE(boundary.empty());
    const std::set<std::string> exported = DynamicSymbols(ARBORPACK_LIBRARY);
    std::string extra, missing;
    for (const std::string& name : exported)
        extra += boundary.count(name) ? "" : name + "\n";
    for (const std::string& name : boundary)
        missing += exported.count(name) ? "" : name + "\n";
    EXPECT_EQ(extra, "") << "exported beyond the API";
    EXPECT_EQ(missing, "") << "API symbols not exported";
}

TEST(ArborpackExports, VersionFunctions)
{
    EXPECT_EQ(Orvelin::API::Assets::GetInterfaceVersion(), 2u);
    EXPECT_EQ(Orvelin::API::Assets::GetImplementationVersion(), 2314u);
}

TEST(ArborpackExports, HostWithItsOwnSoapTablesGetsAWorkingCatalogueClient)
{
    CatalogTest::RawServer server({ CatalogTest::RawServer::Envelope(
        "<ns1:HelloServerResponse xmlns:ns1=\"urn:Service\">"
        "<ns1:HelloServerResult>true</ns1:HelloServerResult></ns1:HelloServerResponse>") });
    Orvelin::API::Assets::Loader loader;
    loader.SetServiceURL(server.Url().c_str());
    EXPECT_TRUE(loader.IsOnlineService());
    server.Stop();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("urn:Service"), std::string::npos);
    EXPECT_EQ(server.Requests()[0].find("urn:host"), std::string::npos);
    EXPECT_EQ(hostSoapHooksCalled, 0);
}

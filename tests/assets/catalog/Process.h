#pragma once
#include <string>
#include <vector>

namespace CatalogTest {

// Runs a program (absolute path, argument vector, no shell) and returns its standard output;
// throws when it cannot start or ends with a non-zero status.
std::string Run(const std::vector<std::string>& argv);

} // namespace CatalogTest

// The Velvane library file: it exports GetInfo and CreateMachine and nothing else, and
// loading it runs no code of ours.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "library_helpers.h"
#include "library_symbols.h"

namespace {

TEST(VelvaneLibrarySymbolsTest, ExportsExactlyTheTwoFunctions) {
    EXPECT_EQ(machines_test::ExportedSymbols(machines_test::PluginPath("Velvane.so")),
              (std::set<std::string>{"CreateMachine", "GetInfo"}));
}

TEST(VelvaneLibrarySymbolsTest, LoadingRunsNoCodeOfOurs) {
    machines_test::ExpectNoStartUpCodeOfOurs(machines_test::PluginPath("Velvane.so"));
}

}  // namespace

// The catalog of the libraries a song or a command asks for: each is loaded once, and
// what cannot be loaded is explained.
#include "host/loader/plugin_catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/host/host_test_support.h"

namespace host {
namespace {

TEST(PluginCatalog, LoadsEachLibraryOnceAndExplainsWhatItCannotLoad) {
    PluginCatalog catalog = testing::FixtureCatalog();
    const PluginLibrary& probe = catalog.Get("ProbeGenerator");
    EXPECT_EQ(&catalog.Get("ProbeGenerator"), &probe);
    EXPECT_STREQ(probe.Descriptor().name, "Probe Generator");

    try {
        catalog.Get("../plugins/Ostrel");
        FAIL();
    } catch (const LoadError& error) {
        EXPECT_STREQ(error.what(),
                     "plug-in \"../plugins/Ostrel\" must be a bare library name "
                     "(letters, digits, '_', '-'), never a path");
    }
    try {
        catalog.Get("V\xD0\xB5lvane");  // a Cyrillic 'e', which looks like the Latin one
        FAIL();
    } catch (const LoadError& error) {
        EXPECT_STREQ(error.what(),
                     "plug-in \"V\xD0\xB5lvane\" must be a bare library name "
                     "(letters, digits, '_', '-'), never a path; '\xD0\xB5' at character 2 is "
                     "none of these");
    }
    try {
        catalog.Get("Nowhere");
        FAIL();
    } catch (const LoadError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "no plug-in library " + PluginFolders::FileName("Nowhere") +
                      " in the plug-in folders " HOST_FIXTURE_DIR ", " MACHINES_PLUGIN_DIR);
    }
    EXPECT_THROW(catalog.Get("broken_bad_kind"), LoadError);
}

}  // namespace
}  // namespace host

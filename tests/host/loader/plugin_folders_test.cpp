// Finding plug-ins by bare name in the plug-in folders.
#include "host/loader/plugin_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/host/host_test_support.h"

namespace host {
namespace {

TEST(PluginFolders, OnlyBareNamesAreLibraryNames) {
    for (const char* name : {"Velvane", "Ostrel", "my_synth-2"}) {
        EXPECT_TRUE(PluginFolders::IsBareName(name)) << name;
    }
    // Each entry breaks the rule in its own way: nothing at all, a dot, either kind of slash, a
    // drive colon or a space.
    for (const char* name : {"", "Velvane.so", "../Velvane", "lib/Velvane", "C:Velvane",
                             "..\\Velvane", "/tmp/Velvane", "Vel vane"}) {
        EXPECT_FALSE(PluginFolders::IsBareName(name)) << name;
    }
}

TEST(PluginFolders, CommandLineFoldersComeFirstThenTheEnvironmentThenTheProgramsOwn) {
    const char* saved = std::getenv(kPluginPathVariable);
    // Copied before setenv, which may invalidate the text that getenv points to. Afterwards saved
    // serves only as a flag, so that a variable that was unset is unset again and not left empty.
    const std::string previous = saved ? saved : "";
    ::setenv(kPluginPathVariable, "/env/one::/env/two", 1);
    // The folders are taken from the environment during this call; the variable is restored before
    // they are compared. The empty entry between the two colons yields no folder.
    const PluginFolders folders = PluginFolders::Standard({"/cli"}, "/own");
    if (saved) {
        ::setenv(kPluginPathVariable, previous.c_str(), 1);
    } else {
        ::unsetenv(kPluginPathVariable);
    }
    const std::vector<std::filesystem::path> expected = {"/cli", "/env/one", "/env/two", "/own"};
    EXPECT_EQ(folders.Folders(), expected);
}

TEST(PluginFolders, TheProgramsOwnFolderIsFoundFromWhereTheProgramIs) {
    // In the build tree: the build's plug-in folder, reached from the program's folder.
    const std::filesystem::path built =
        std::filesystem::path(MACHINES_PLUGIN_DIR).parent_path() / "host" / "machine-host";
    EXPECT_EQ(PluginFolders::BesideProgram(built), std::filesystem::path(MACHINES_PLUGIN_DIR));
    // Installed anywhere: PREFIX/lib/machine-host/plugins beside PREFIX/bin, wherever the
    // tree was put.
    testing::ScratchFolder prefix;
    // Only the folder bin is made, with no program in it: the plug-in folder is worked out from
    // the program's path, without a file having to exist there.
    std::filesystem::create_directories(prefix / "bin");
    const std::filesystem::path plugins = prefix / "lib" / "machine-host" / "plugins";
    std::filesystem::create_directories(plugins);
    EXPECT_EQ(PluginFolders::BesideProgram(prefix / "bin" / "machine-host"), plugins);
}

TEST(PluginFolders, TheFirstFolderWithTheLibraryWinsAndPathsAreNeverLookedUp) {
    testing::ScratchFolder first, second;
    // Empty files are enough, since Find goes by file name and does not load what it finds.
    second.Write(PluginFolders::FileName("Thing"), "");
    first.Write(PluginFolders::FileName("Other"), "");
    const PluginFolders folders({first.Path(), second.Path()});
    EXPECT_EQ(folders.Find("Thing"), second / PluginFolders::FileName("Thing"));
    EXPECT_EQ(folders.Find("Other"), first / PluginFolders::FileName("Other"));
    EXPECT_EQ(folders.Find("Missing"), std::nullopt);
    // A file that exists under a name with a separator is still not found.
    EXPECT_EQ(folders.Find("../" + second.Path().filename().string() + "/Thing"), std::nullopt);
}

TEST(PluginFolders, ANameInAnotherCaseFindsTheOneLibraryItCanMean) {
    testing::ScratchFolder first, second;
    first.Write(PluginFolders::FileName("Thing"), "");
    second.Write(PluginFolders::FileName("Other"), "");
    second.Write(PluginFolders::FileName("THING"), "");
    first.Write(PluginFolders::FileName("Pair"), "");
    second.Write(PluginFolders::FileName("PAIR"), "");
    first.Write(PluginFolders::FileName("Twin"), "");
    // Twin and TWIN remain two files in one folder only where the file system tells case apart;
    // elsewhere the second write would replace the first.
    first.Write(PluginFolders::FileName("TWIN"), "");
    const PluginFolders folders({first.Path(), second.Path()});
    EXPECT_EQ(folders.Find("other"), second / PluginFolders::FileName("Other"));
    // The exact name wins over another case; another case alone is ambiguous.
    EXPECT_EQ(folders.Find("THING"), second / PluginFolders::FileName("THING"));
    // Thing and THING lie in different folders, yet the earlier folder does not settle it: folder
    // order decides between exact matches only. The next two lines expect the same for two
    // spellings in one folder and for another pair across both.
    EXPECT_EQ(folders.Find("thing"), std::nullopt);
    EXPECT_EQ(folders.Find("twin"), std::nullopt);
    EXPECT_EQ(folders.Find("pair"), std::nullopt);
    EXPECT_NE(folders.NotFoundMessage("twin").find("differs only in case from several: TWIN, Twin"),
              std::string::npos);
    // Swapping the neighbours e and h turns Otehr into Other, near enough for an offer; Zzz is
    // near none of the files.
    EXPECT_NE(folders.NotFoundMessage("Otehr").find("; did you mean 'Other'?"), std::string::npos);
    EXPECT_EQ(folders.NotFoundMessage("Zzz").find("did you mean"), std::string::npos);
}

}  // namespace
}  // namespace host

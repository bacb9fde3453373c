// The settings file the package installs as the defaults, and the Makefile's
// demo copies: it must be the file the program itself writes for its
// default settings, or a first run from it would differ from one that
// creates the file through the editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/script_file.h"
#include "settings/settings.h"

namespace synclok {
namespace {

TEST(ShippedDefaults, DistSettingsFileIsTheProgramsDefaultFile) {
    const std::filesystem::path path = std::filesystem::path(SYNCLOK_SOURCE_DIR) / "dist" / "KS360.DAT";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shipped, formatScriptFile(Settings{}));
}

}  // namespace
}  // namespace synclok

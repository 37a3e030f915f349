#include "core/settings.h"
#include "core/workspace.h"
#include "support/recording_platform.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(Settings, PlaceholderBuilds) { EXPECT_EQ(default_setting_text("Module Name"), "test"); }

} // namespace
} // namespace vt

// The space check's system side under Wine: the free space and allocation
// unit of a folder's volume, also for a folder not made yet.
#include <windows.h>

#include <gtest/gtest.h>

#include "wizard_win32/space_probe.h"

namespace {

using wizard_win32::WideString;

TEST(VolumeSpace, AFolderNotMadeYetIsAnsweredByItsNearestParent) {
  wizard::TVolumeSpace existing, missing;
  ASSERT_TRUE(wizard_win32::VolumeSpaceOf(u"C:\\", existing));
  EXPECT_GT(existing.available, 0u);
  EXPECT_GT(existing.clusterSize, 0u);
  EXPECT_EQ(existing.clusterSize & (existing.clusterSize - 1), 0u) << "an allocation unit is a power of two";
  ASSERT_TRUE(wizard_win32::VolumeSpaceOf(u"C:\\no such folder\\nor this one\\", missing));
  EXPECT_EQ(missing.clusterSize, existing.clusterSize);
  EXPECT_GT(missing.available, 0u);
}

TEST(VolumeSpace, NoFolderAtAllGivesNoAnswer) {
  wizard::TVolumeSpace space;
  EXPECT_FALSE(wizard_win32::VolumeSpaceOf(u"", space));
  EXPECT_FALSE(wizard_win32::VolumeSpaceOf(u"relative\\name\\", space));
}

}  // namespace

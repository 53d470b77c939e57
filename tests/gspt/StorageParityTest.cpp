// gspt/Storage.h writes the bytes the archive library's own container serialization writes, and
// each reads what the other wrote.
#include <gtest/gtest.h>

#include "StorageParity.h"

using namespace StorageParity;

TEST(StorageParity, SameBytesAsTheLibraryBothWays)
{
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string library = WriteWithLibrary(binary);
        const std::string ours = WriteWithOurs(binary);
        EXPECT_EQ(ours, library);
        EXPECT_EQ(RewriteWithLibrary(ours, binary), library);
        EXPECT_EQ(RewriteWithOurs(library, binary), ours);
    }
}

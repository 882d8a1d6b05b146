#include "platform/base/AfxUrl.h"

#include <gtest/gtest.h>

namespace {

// The test's own rules beyond the loopback table of the local server's origin
// (tests/localserver): the default port, letters in the host, and nonsense asked of it.
TEST(BaseUrl, TheDefaultPortMayBeLeftOutAndHostLettersFold) {
    EXPECT_TRUE(AfxUrlIsHttpOrigin("http://store.example/touch/", "store.example", 80));
    EXPECT_TRUE(AfxUrlIsHttpOrigin("http://store.example:80/touch/", "store.example", 80));
    EXPECT_TRUE(AfxUrlIsHttpOrigin("http://Store.EXAMPLE/", "store.example", 80));
    EXPECT_FALSE(AfxUrlIsHttpOrigin("http://store.example/", "store.example", 8080));
    EXPECT_FALSE(AfxUrlIsHttpOrigin("http://store.example:8080/", "store.example", 80));
    EXPECT_FALSE(AfxUrlIsHttpOrigin("http://store.example.other/", "store.example", 80));
    EXPECT_FALSE(AfxUrlIsHttpOrigin("http://other/", "", 80));
    EXPECT_FALSE(AfxUrlIsHttpOrigin("http://:0/", "", 0));
    EXPECT_FALSE(AfxUrlIsHttpOrigin("http://h:70000/", "h", 70000));
}

} // namespace

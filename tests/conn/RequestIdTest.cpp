// Runs in a process of its own: the first request built in a process carries 0.
#include <gtest/gtest.h>

#include "conn/protocol_builder.h"

TEST(RequestId, FirstRequestOfAProcessCarriesZeroThenOne) {
    uint8_t buffer[32];
    EXPECT_EQ(ConnProtBuildVersionReq(buffer), 0);
    EXPECT_EQ(ConnProtLoadU32(buffer + 16), 0u);
    EXPECT_EQ(ConnProtBuildKeepAliveReq(buffer), 1);
    EXPECT_EQ(ConnProtLoadU32(buffer + 16), 1u);
    EXPECT_EQ(GenerateRequestId(), 2u);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder.h"
#include "termination.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

int Asked = 0;

// Far more signals than the loop reads, each in the middle of code that may be about to look at
// errno: the handler neither waits on the full pair nor changes errno, and the request still
// reaches the loop.
TEST(Termination, ManySignalsNeverBlockTheHandlerNorChangeErrnoAndReachTheLoop)
{
    OnTermination([] { ++Asked; });
    for (int i = 0; i < 100'000; ++i) {
        errno = EDOM;
        ASSERT_EQ(::raise(i % 2 ? SIGTERM : SIGINT), 0);
        ASSERT_EQ(errno, EDOM) << "signal " << i;
    }
    EXPECT_TRUE(WaitFor([] { return Asked > 0; }));
    // The test process ends by itself again.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

} // namespace

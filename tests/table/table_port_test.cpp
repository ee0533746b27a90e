// SPDX-License-Identifier: GPL-3.0-or-later
// The table server on its default port: the programs' own.
#include "constants.h"
#include "table_process.h"

#include <gtest/gtest.h>

TEST(TableOnItsOwnPort, WithoutPortItHostsOnTheProgramsPortAndSaysSo)
{
    ASSERT_TRUE(Programs::AwaitPortFree(Velmar::Port));
    TableProcess table({});
    EXPECT_EQ(table.FirstLine(), QByteArray::number(Velmar::Port) + '\n');
    EXPECT_TRUE(Programs::Listens(table.process.processId(), Velmar::Port));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <concepts>
#include <ostream>

namespace Cases {

// A row of a parameter table: a failing case is shown by its name.
struct Named
{
    const char* name;
};

template <std::derived_from<Named> Row> void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// The name as the case's name in the test's own name.
inline constexpr auto ByName = [](const auto& info) { return std::string(info.param.name); };

} // namespace Cases

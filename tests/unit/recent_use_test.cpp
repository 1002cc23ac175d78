// The last day's use of each space, as the status page shows it.
#include "monitor/state/recent_use.h"

#include <gtest/gtest.h>

namespace {

using held = std::vector<std::optional<space_state>>;
const auto O = std::optional<space_state>(space_state::occupied);
const auto F = std::optional<space_state>(space_state::free);
const auto U = std::optional<space_state>(space_state::unknown);
const std::optional<space_state> N;  // no state yet

// Feeds each case's steps to a new recent_use in time order, then compares the share of known time
// each space was occupied; a space with no known time has no share, which differs from a share of
// 0.
TEST(RecentUse, SharesOfTheKnownTimeOverTheLastDay) {
  struct step {
    held states;  // held from the step before until this one's time
    double at_s;
  };
  struct case_ {
    const char* what;
    std::vector<step> steps;
    std::vector<std::optional<double>> want;
  };
  // In the second case one occupied hour is followed by one unknown hour, giving 3600 / 3600 = 1,
  // not 0.5. In the third the day ending at hour 26 starts at hour 2, so the occupied first hour
  // has dropped out and the share is 0.
  const std::vector<case_> cases = {
      {"half an hour of each", {{{O, F}, 0}, {{O, F}, 1800}, {{F, F}, 3600}}, {0.5, 0.0}},
      {"unknown and no state leave the time out",
       {{{O, N}, 0}, {{O, N}, 3600}, {{U, N}, 7200}},
       {1.0, std::nullopt}},
      {"a day later the old hours are gone",
       {{{O, O}, 0}, {{O, O}, 3600}, {{F, O}, 26 * 3600.0}},
       {0.0, 1.0}},
      {"a gap of days under one state fills only the last day",
       {{{O}, 0}, {{O}, 5 * 86400.0}},
       {1.0}},
      {"the first frame only starts the clock", {{{O}, 100}}, {std::nullopt}},
  };
  for (const case_& c : cases) {
    recent_use use(static_cast<int>(c.want.size()));
    for (const step& s : c.steps) use.advance(s.states, s.at_s);
    const std::vector<std::optional<double>> got = use.occupied_shares();
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].has_value(), c.want[i].has_value()) << c.what << ", space " << i + 1;
      // The check above does not stop the test, so both values must be present before they are
      // dereferenced.
      if (got[i] && c.want[i]) {
        EXPECT_NEAR(*got[i], *c.want[i], 1e-6) << c.what;
      }
    }
  }
}

}  // namespace

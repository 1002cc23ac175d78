#include "interactive/evaluation.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

struct report {
  std::string text;
  int without_truth;
};

report evaluate(const std::string& predictions, const std::string& truth) {
  std::istringstream p(predictions), t(truth);
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  const int without = evaluation(p, t);
  std::cout.rdbuf(old);
  return {out.str(), without};
}

std::string lines(int fp, int fn, int tp, int tn, const std::string& accuracy) {
  return "falsePositives " + std::to_string(fp) + "\nfalseNegatives " + std::to_string(fn) +
         "\ntruePositives " + std::to_string(tp) + "\ntrueNegatives " + std::to_string(tn) +
         "\nAccuracy " + accuracy + "\n";
}

TEST(Evaluation, CountsAndAccuracy) {
  struct example {
    std::string predictions, truth, expected;
  };
  const std::string ones27 = [] {
    std::string s;
    for (int i = 0; i < 27; ++i) s += "1\n";
    return s;
  }();
  const std::vector<example> cases = {
      {"1\n0\n1\n1\n0\n", "1\n0\n1\n1\n0\n", lines(0, 0, 3, 2, "1")},
      {"1\n0\n1\n0\n", "0\n1\n1\n0\n", lines(1, 1, 1, 1, "0.5")},
      {ones27 + "1\n", ones27 + "0\n", lines(1, 0, 27, 0, "0.964286")},
      // A label other than 0 or 1, on either side, counts nowhere.
      {"1\n2\n0\n", "1\n0\n2\n", lines(0, 0, 1, 0, "1")},
      // Blanks, tabs and blank lines separate like line ends.
      {"1 0\t1\n\n\n0", "1\n0\n1\n0\n", lines(0, 0, 2, 2, "1")},
      // A last label without a line end still counts; surplus truth is unread.
      {"1\n0", "1\n0\n1\n1\n1\n", lines(0, 0, 1, 1, "1")},
      // A non-integer prediction ends the comparison there.
      {"1\n0\nx\n1\n", "1\n0\n0\n0\n", lines(0, 0, 1, 1, "1")},
      {"1\n99999999999\n1\n", "1\n1\n1\n", lines(0, 0, 1, 0, "1")},
  };
  for (const auto& c : cases) {
    const report r = evaluate(c.predictions, c.truth);
    EXPECT_EQ(r.text, c.expected) << c.predictions;
    EXPECT_EQ(r.without_truth, 0);
  }
}

// The four zero counts and the accuracy's label, before its NaN value.
std::string zero_counts() {
  const std::string text = lines(0, 0, 0, 0, "");
  return text.substr(0, text.size() - 1);
}

TEST(Evaluation, NoPairsGiveZerosAndNan) {
  const report r = evaluate("", "1\n0\n");
  EXPECT_EQ(r.text.rfind(zero_counts(), 0), 0u) << r.text;
  EXPECT_NE(r.text.find("nan"), std::string::npos) << r.text;
}

TEST(Evaluation, PredictionsWithoutTruthAreCountedApartNotComparedWithStaleValues) {
  // Truth shorter than the predictions: the last two have no partner.
  report r = evaluate("1\n0\n1\n1\n", "1\n0\n");
  EXPECT_EQ(r.text, lines(0, 0, 1, 1, "1"));
  EXPECT_EQ(r.without_truth, 2);

  // A non-numeric truth token: that prediction and all after it are unmatched.
  r = evaluate("1\n0\n1\n", "1\nx\n1\n");
  EXPECT_EQ(r.text, lines(0, 0, 1, 0, "1"));
  EXPECT_EQ(r.without_truth, 2);

  // No truth at all.
  std::istringstream missing;
  missing.setstate(std::ios::failbit);
  std::istringstream predictions("1\n0\n");
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  const int without = evaluation(predictions, missing);
  std::cout.rdbuf(old);
  EXPECT_EQ(without, 2);
  EXPECT_EQ(out.str().rfind(zero_counts(), 0), 0u);
}

}  // namespace

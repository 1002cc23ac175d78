/*
 * Scores two models against each other, turns the scores into a verdict with its reason in words,
 * and carries the result as text from the writer to the reader. Tallies grow one space at a time
 * or by adding whole tallies, and one form of advise compares two of them; the other works from
 * agreement and flip counts alone. deal_frames sees only counts and indices, never the frames
 * themselves. check_json and parse_check_json must stay in step: a key changed in one has to
 * change in the other. Nothing here keeps state between calls.
 */
#include "classifier/held_out_check.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numeric>
#include <stdexcept>

void state_tally::add(bool truth_occupied, bool said_occupied) {
  if (truth_occupied) {
    ++occupied;
    // The bool adds 0 or 1, so the right count can never pass the count of its state raised beside
    // it.
    occupied_right += said_occupied;
  } else {
    ++free;
    free_right += !said_occupied;
  }
}

void state_tally::add(const state_tally& o) {
  free_right += o.free_right;
  free += o.free;
  occupied_right += o.occupied_right;
  occupied += o.occupied;
}

namespace {

std::string of(int right, int all) { return std::to_string(right) + "/" + std::to_string(all); }

std::string both(const state_tally& t) {
  return "free right " + of(t.free_right, t.free) + ", occupied right " +
         of(t.occupied_right, t.occupied);
}

}  // namespace

advice advise(const state_tally& current, const state_tally& next) {
  // `use` starts false, so a refusing branch only has to fill in `why`.
  advice a;
  const std::string figures =
      " (new: " + both(next) + "; in force: " + both(current) + ", on the held-out frames)";
  // Right counts compare only over equally many spaces, so an empty or unequal pair is turned down
  // before any of them is read.
  if (next.total() == 0 || next.total() != current.total()) {
    a.why = "not advised: there is nothing held out to compare the two models on";
    return a;
  }
  // Each state is tested before the sum, so a gain in one cannot hide a loss in the other: going
  // from 90 free and 45 occupied right to 95 and 44 is refused, though 139 beats 135.
  if (next.occupied_right < current.occupied_right) {
    a.why = "not advised: it misses " +
            std::to_string(current.occupied_right - next.occupied_right) + " more cars" + figures;
  } else if (next.free_right < current.free_right) {
    a.why = "not advised: it calls " + std::to_string(current.free_right - next.free_right) +
            " more free spaces occupied" + figures;
  } else if (next.right() == current.right()) {
    // Neither state is lower by now, so equal sums mean that both are equal, and the last branch
    // always has at least one more right to report.
    a.why = "not advised: it is no better" + figures;
  } else {
    a.use = true;
    a.why = "advised: " + std::to_string(next.right() - current.right()) +
            " more right and no worse on either state" + figures;
  }
  return a;
}

advice advise(const unlabelled_check& c) {
  advice a;
  if (c.crops == 0) {
    a.why = "not advised: too few kept frames to hold some out and check the new model on them";
    return a;
  }
  const std::string figures = " (on " + std::to_string(c.crops) +
                              " spaces of kept frames it did not learn from: agrees with the "
                              "guessers on " +
                              std::to_string(c.agree_new) + " against " +
                              std::to_string(c.agree_current) + ", changes a state " +
                              std::to_string(c.flips_new) + " times from frame to frame against " +
                              std::to_string(c.flips_current) + "; no label checked it)";
  // A tie in agreement refuses, while a tie in flips passes: 180 against 175 agreeing with 4 flips
  // each is advised, 175 against 175 is not.
  if (c.agree_new <= c.agree_current) {
    a.why = "not advised: it agrees no more often with the guessers" + figures;
  } else if (c.flips_new > c.flips_current) {
    a.why = "not advised: it changes the spaces' states more often" + figures;
  } else {
    a.use = true;
    a.why = "advised without a label: it agrees with the guessers more often and is as steady" +
            figures;
  }
  return a;
}

std::vector<std::vector<int>> deal_frames(const std::vector<int>& occupied_counts, int sets) {
  const int frames = static_cast<int>(occupied_counts.size());
  // The lower bound of 1 also keeps the division by `sets` below valid when the caller passes zero
  // or less.
  sets = std::max(1, std::min(sets, frames));
  std::vector<int> order(frames);
  std::iota(order.begin(), order.end(), 0);
  // Stable, so frames with equal counts keep their order and the same counts always give the same
  // deal.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return occupied_counts[a] < occupied_counts[b]; });
  // With no frames the result holds no sets at all, rather than one empty set.
  std::vector<std::vector<int>> dealt(frames ? sets : 0);
  for (int i = 0; i < frames; ++i) {
    const int round = i / sets, place = i % sets;
    // Odd rounds run backwards. Seven frames in 3 sets: sorted places 0 1 2 go to sets 0 1 2,
    // places 3 4 5 to sets 2 1 0, and place 6 to set 0 again.
    dealt[round % 2 ? sets - 1 - place : place].push_back(order[i]);
  }
  // The indices were pushed in order of count; sorting brings back the frames' own order.
  for (std::vector<int>& set : dealt) std::sort(set.begin(), set.end());
  return dealt;
}

namespace {

nlohmann::json tally_json(const state_tally& t) {
  return {{"free_right", t.free_right},
          {"free", t.free},
          {"occupied_right", t.occupied_right},
          {"occupied", t.occupied}};
}

state_tally tally_of(const nlohmann::json& j) {
  state_tally t;
  t.free_right = j.at("free_right").get<int>();
  t.free = j.at("free").get<int>();
  t.occupied_right = j.at("occupied_right").get<int>();
  t.occupied = j.at("occupied").get<int>();
  // Together these bounds also rule out negative totals, and they keep the shares worked out later
  // within 0 to 1.
  if (t.free_right < 0 || t.occupied_right < 0 || t.free_right > t.free ||
      t.occupied_right > t.occupied) {
    throw std::runtime_error("a tally right more often than it was asked");
  }
  return t;
}

nlohmann::json model_json(const model_check& m) {
  nlohmann::json sets = nlohmann::json::array();
  for (const state_tally& t : m.sets) sets.push_back(tally_json(t));
  return {{"pooled", tally_json(m.pooled)}, {"sets", sets}};
}

model_check model_of(const nlohmann::json& j) {
  model_check m;
  // The pooled tally is read as written, not summed again from the sets.
  m.pooled = tally_of(j.at("pooled"));
  for (const nlohmann::json& t : j.at("sets")) m.sets.push_back(tally_of(t));
  return m;
}

}  // namespace

std::string check_json(const check_result& r) {
  const unlabelled_check& u = r.unlabelled;
  // Without indentation dump gives a single line, and the replace handler swaps invalid UTF-8 in
  // the texts for a substitute character instead of throwing.
  return nlohmann::json{{"frames", r.frames},
                        {"unlabelled",
                         {{"crops", u.crops},
                          {"agree_current", u.agree_current},
                          {"agree_new", u.agree_new},
                          {"flips_current", u.flips_current},
                          {"flips_new", u.flips_new}}},
                        {"current", model_json(r.current)},
                        {"new", model_json(r.next)},
                        {"use", r.verdict.use},
                        {"why", r.verdict.why},
                        {"label_next", r.label_next}}
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

check_result parse_check_json(const std::string& json) {
  // With exceptions turned off, malformed text comes back as a discarded value, which gets the
  // same message as valid JSON that is not an object.
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    throw std::runtime_error("parking_adapt's check is not a JSON object");
  }
  // Missing keys and wrong types are rethrown as std::runtime_error; the one tally_of throws is
  // not a JSON exception and passes through with its own message.
  try {
    check_result r;
    r.frames = j.at("frames").get<int>();
    const nlohmann::json& u = j.at("unlabelled");
    r.unlabelled.crops = u.at("crops").get<int>();
    r.unlabelled.agree_current = u.at("agree_current").get<int>();
    r.unlabelled.agree_new = u.at("agree_new").get<int>();
    r.unlabelled.flips_current = u.at("flips_current").get<int>();
    r.unlabelled.flips_new = u.at("flips_new").get<int>();
    r.current = model_of(j.at("current"));
    r.next = model_of(j.at("new"));
    r.verdict.use = j.at("use").get<bool>();
    r.verdict.why = j.at("why").get<std::string>();
    r.label_next = j.at("label_next").get<std::string>();
    return r;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("parking_adapt's check lacks a field: ") + e.what());
  }
}

std::string share_spread(const std::vector<state_tally>& sets, bool occupied) {
  // Both start outside the range of a share, so the first set counted replaces them, and a `high`
  // still negative means that none was.
  double low = 2, high = -1;
  for (const state_tally& t : sets) {
    const int all = occupied ? t.occupied : t.free;
    // A set without this state has no share, and dividing would be 0/0. Sets of 9/10, 0/0 and
    // 19/20 give "0.90 to 0.95".
    if (all == 0) continue;
    const double share = static_cast<double>(occupied ? t.occupied_right : t.free_right) / all;
    low = std::min(low, share);
    high = std::max(high, share);
  }
  if (high < 0) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f to %.2f", low, high);
  return text;
}

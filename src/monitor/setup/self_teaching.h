// A camera that learns from the frames it keeps, with no label: every so
// many new kept frames, its model trained further at a low priority
// (parking_adapt, as the page's Train runs it, with the page's labels when
// there are any), and put in force only when that training's check advises
// it; the model before is kept for Roll back.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "monitor/setup/adaptation.h"

class self_teaching {
 public:
  // `every`: new kept frames between trainings; the first once that many
  // are kept. `adapt`: the camera's adaptation, shared with the page.
  // `record`: a file that keeps the newest kept frame taught on across
  // restarts, so a restart does not train again on the same frames.
  self_teaching(adaptation& adapt, std::string kept_folder, int every, std::string record);
  // With no page: an adaptation of its own, which writes `model_file` and
  // starts from `in_force`, the model used now, run in the folder of `map`.
  self_teaching(std::string kept_folder, int every, const std::string& model_file,
                const std::string& in_force, const std::string& map);

  adaptation& adapt() { return adapt_; }

  // From the frame loop: at most once a minute, looks at the kept frames
  // and starts a training when one is due and none runs.
  void poll();

 private:
  std::unique_ptr<model_in_force> own_in_force_;  // with no page
  std::unique_ptr<adaptation> own_adapt_;
  adaptation& adapt_;
  std::string kept_folder_;
  int every_;
  std::string record_;
  std::string newest_taught_;  // the newest kept frame when the last training started
  std::chrono::steady_clock::time_point next_look_{};
};

#include "classifier/onednn_trainer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <numeric>

#include "classifier/frame_inputs.h"
#include "classifier/model_file.h"
#include "classifier/onednn_network.h"
#include "demo_lot/scene.h"
#include "parking/space_patches.h"
#include "test_nets.h"
#include "work_dir.h"

namespace {

// Crops cut from demo frames as the monitor cuts its patches, labelled by
// the generator; frames from `first_seed` on.
training_set demo_crops(std::size_t count, std::uint64_t first_seed) {
  const std::vector<space> spaces = demo_spaces();
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  training_set set;
  for (std::uint64_t seed = first_seed; set.images.size() < count; ++seed) {
    const demo_frame frame = render_demo_frame(seed);
    const frame_inputs road = make_frame_inputs(frame.image, warps);
    for (std::size_t i = 0; i < road.inputs.size() && set.images.size() < count; ++i) {
      set.images.push_back(road.inputs[i]);
      set.labels.push_back(static_cast<unsigned long>(frame.occupied[i]));
    }
  }
  return set;
}

// The largest difference between two lists of numbers, against the
// largest magnitude in the first (1 when they are all smaller).
float relative_difference(const float* a, const float* b, std::size_t n) {
  float largest = 1, differ = 0;
  for (std::size_t i = 0; i < n; ++i) {
    largest = std::max(largest, std::abs(a[i]));
    differ = std::max(differ, std::abs(a[i] - b[i]));
  }
  return differ / largest;
}

double accuracy(occupancy_net& net, const training_set& set) {
  const std::vector<unsigned long> labels = classify_all(net, set.images);
  std::size_t right = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) right += labels[i] == set.labels[i];
  return static_cast<double>(right) / static_cast<double>(labels.size());
}

}  // namespace

// Every layer's gradient is dlib's on the same batch: whole mini-batches
// and the shorter last one of a list, on a fresh network and on one that
// has learnt (whose units are no longer half dead or alive at random).
TEST(OnednnTrainer, EveryLayersGradientIsDlibsOnTheSameBatch) {
  const training_set crops = demo_crops(200, 500);
  occupancy_net learnt = untrained_test_net();
  train_network(learnt, crops, {false, 1, false});
  struct case_ {
    const char* name;
    occupancy_net net;
    std::size_t batch;
  } cases[] = {{"fresh, 10", untrained_test_net(), 10},
               {"fresh, 3", untrained_test_net(), 3},
               {"learnt, 10", learnt, 10},
               {"learnt, 1", learnt, 1}};
  for (case_& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<dlib::matrix<unsigned char>> inputs(crops.images.begin() + 20,
                                                          crops.images.begin() + 20 + c.batch);
    const std::vector<unsigned long> labels(crops.labels.begin() + 20,
                                            crops.labels.begin() + 20 + c.batch);
    occupancy_net ours_net = c.net;
    const batch_gradients ours = onednn_batch_gradients(ours_net, inputs, labels);
    dlib::resizable_tensor x;
    c.net.to_tensor(inputs.begin(), inputs.end(), x);
    const double loss = c.net.compute_parameter_gradients(x, labels.begin());
    EXPECT_NEAR(ours.loss, loss, 1e-5 * std::max(1.0, loss));
    ASSERT_EQ(ours.layers.size(), std::size_t{occupancy_net::num_computational_layers});
    std::size_t learning = 0;
    dlib::visit_layer_parameter_gradients(c.net, [&](std::size_t i, dlib::tensor& theirs) {
      ASSERT_EQ(ours.layers[i].size(), theirs.size()) << "layer " << i;
      if (theirs.size() == 0) return;
      ++learning;
      EXPECT_LT(relative_difference(theirs.host(), ours.layers[i].data(), theirs.size()), 1e-5)
          << "layer " << i;
    });
    EXPECT_EQ(learning, 6u);
  }
}

// Whole trainings take dlib's trainer's steps: its SGD with momentum and
// weight decay (none on the biases), its rates when fine-tuning and with
// the features kept, the same mini-batches; the parameters end where
// dlib's do, to float rounding.
TEST(OnednnTrainer, ATrainingEndsWhereDlibsTrainerEnds) {
  const training_set crops = demo_crops(1000, 700);
  occupancy_net learnt = untrained_test_net();
  train_network(learnt, crops, {false, 1, false});
  struct case_ {
    const char* name;
    occupancy_net start;
    training_pace pace;
    // A fresh network's steps are large, and float rounding grows through
    // them (2e-8 after 5 steps, 2e-4 after 30, 2e-2 after 100): the check
    // follows it for 30.
    std::size_t crops = 1000;
  } cases[] = {{"fresh", untrained_test_net(), {false, 1, false, 1}, 300},
               {"fine-tuned", learnt, {true, 1, false, 1}},
               {"features kept", learnt, {true, 1, false, 0}},
               {"features slower", learnt, {true, 1, false, 0.25}}};
  for (case_& c : cases) {
    SCOPED_TRACE(c.name);
    training_set some = crops;
    some.images.resize(c.crops);
    some.labels.resize(c.crops);
    occupancy_net theirs = c.start, ours = c.start;
    train_network(theirs, some, c.pace);
    train_network_onednn(ours, some, c.pace);
    std::vector<const dlib::tensor*> mine, first;
    dlib::visit_layer_parameters(ours, [&](dlib::tensor& t) { mine.push_back(&t); });
    dlib::visit_layer_parameters(c.start, [&](dlib::tensor& t) { first.push_back(&t); });
    std::size_t l = 0;
    dlib::visit_layer_parameters(theirs, [&](dlib::tensor& t) {
      const std::size_t i = l++;
      ASSERT_EQ(mine[i]->size(), t.size());
      if (t.size() == 0) return;
      EXPECT_LT(relative_difference(t.host(), mine[i]->host(), t.size()), 2e-3) << "layer " << i;
      // The convolutions are the layers from the seventh down.
      const bool kept = c.pace.features_rate == 0 && i >= 7;
      EXPECT_EQ(relative_difference(first[i]->host(), mine[i]->host(), t.size()) == 0, kept)
          << "layer " << i << (kept ? " learnt" : " learnt nothing");
    });
    // The features' rate of one training is not left in the network.
    EXPECT_EQ(dlib::layer<14>(ours).layer_details().get_learning_rate_multiplier(),
              dlib::layer<14>(c.start).layer_details().get_learning_rate_multiplier());
  }
}

// A model trained on oneDNN is a model file like any other: dlib reads it
// and the monitor's engine gives dlib's labels with it; and over several
// trainings from the same first weights its held-out accuracy is dlib's.
TEST(OnednnTrainer, ItsModelsAreReadEverywhereAndAsGoodAsDlibs) {
  const work_dir dir;
  const training_set taught = demo_crops(1500, 900), held = demo_crops(1000, 2000);
  std::vector<double> ours, theirs;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    for (const network_training train : {train_network_onednn, train_network}) {
      std::srand(seed);
      occupancy_net net;
      train(net, taught, {false, 2, false});
      (train == train_network ? theirs : ours).push_back(accuracy(net, held));
      if (train != train_network_onednn || seed != 1) continue;
      write_model(net, "ours.dat");
      occupancy_net read;
      read_model(read, "ours.dat");
      onednn_network engine(read);
      EXPECT_EQ(engine.labels(held.images), classify_all(read, held.images));
      EXPECT_EQ(classify_all(read, held.images), classify_all(net, held.images));
    }
  }
  const auto mean = [](const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  };
  const auto spread = [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
  };
  std::cout << "held-out accuracy: oneDNN " << mean(ours) << ", dlib " << mean(theirs) << "\n";
  EXPECT_GT(mean(ours), 0.85);
  EXPECT_LE(std::abs(mean(ours) - mean(theirs)), std::max({spread(ours), spread(theirs), 0.01}))
      << "oneDNN " << mean(ours) << ", dlib " << mean(theirs);
}

TEST(OnednnTrainer, AnEngineIsNamedOrRefused) {
  EXPECT_EQ(training_engine("onednn"), train_network_onednn);
  EXPECT_EQ(training_engine("dlib"), train_network);
  try {
    training_engine("cuda");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "--engine takes onednn or dlib, not \"cuda\"");
  }
  const training_set none;
  occupancy_net net;
  EXPECT_THROW(train_network_onednn(net, none, {}), std::invalid_argument);
}

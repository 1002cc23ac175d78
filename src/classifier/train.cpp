/*
 * Takes a training from a list of crops to a written model file. train_model checks its files,
 * loads the crops, hands network and crops to the chosen training function, then writes the
 * result. train_network, the default choice, trains with dlib's trainer while a feature_rates
 * object holds the convolution layers at their own rate.
 */
#include "classifier/train.h"

#include <iostream>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "classifier/model_file.h"
#include "classifier/trainer_settings.h"
#include "classifier/training_set.h"
#include "common/input_file.h"

void train_parking_dlib() { train_model("train_images_dlib.txt", "LeNetTest.dat"); }

void check_training_inputs(const std::string& list_file, const std::string& model_file) {
  open_input_file(list_file, "training list");
  check_model_writable(model_file);
}

namespace {

// Tells convolution layers from the rest by type, whatever their filter count, size, stride or
// padding.
template <typename layer>
struct is_convolution : std::false_type {};
template <long filters, long rows, long columns, int stride_y, int stride_x, int padding_y,
          int padding_x>
struct is_convolution<dlib::con_<filters, rows, columns, stride_y, stride_x, padding_y, padding_x>>
    : std::true_type {};

// `visit` on each convolution layer of `net`, always in the same order.
template <typename visitor>
void for_each_convolution(occupancy_net& net, visitor visit) {
  dlib::visit_computational_layers(net, [&](auto& layer) {
    // Decided at compile time, so `visit` may call setters that layers such as relu do not have.
    if constexpr (is_convolution<std::decay_t<decltype(layer)>>::value) visit(layer);
  });
}

}  // namespace

feature_rates::feature_rates(occupancy_net& net, double rate) : net_(net) {
  // At 1 a model's layers learn as they always did, whatever they say.
  if (rate == 1) return;
  for_each_convolution(net_, [&](auto& layer) {
    // Saved before being overwritten, since the rate replaces a layer's multipliers instead of
    // scaling them.
    kept_.push_back(
        {layer.get_learning_rate_multiplier(), layer.get_bias_learning_rate_multiplier()});
    layer.set_learning_rate_multiplier(rate);
    layer.set_bias_learning_rate_multiplier(rate);
  });
}

feature_rates::~feature_rates() {
  // Empty when the rate was 1 and nothing was changed.
  if (kept_.empty()) return;
  // Pairs are matched to layers by position alone, so this visit must follow the constructor's
  // order.
  std::size_t i = 0;
  for_each_convolution(net_, [&](auto& layer) {
    layer.set_learning_rate_multiplier(kept_[i].first);
    layer.set_bias_learning_rate_multiplier(kept_[i].second);
    ++i;
  });
}

void train_network(occupancy_net& net, const training_set& set, const training_pace& pace) {
  // Declared before the trainer and so destroyed after it: the multipliers return once the trainer
  // is gone, also when training throws. With fine tuning and a features_rate of 0.1, convolution
  // weights start at 0.001 x 0.1 = 0.0001.
  const feature_rates rates(net, pace.features_rate);
  occupancy_trainer trainer(net, occupancy_solver());
  configure_trainer(trainer, settings_for(pace), pace.verbose);
  trainer.train(set.images, set.labels);
}

void train_model(const std::string& list_file, const std::string& model_file,
                 const std::string& start_from, bool compact, int max_epochs, double features_rate,
                 network_training train) {
  std::ifstream list = open_input_file(list_file, "training list");
  // Checked before any crop is read, so a long training is never lost to a
  // model that cannot be written.
  check_model_writable(model_file);
  occupancy_net net;
  if (!start_from.empty()) {
    check_model_readable(start_from);
    read_model(net, start_from);
  }
  const training_set set = read_training_set(list, list_file);

  std::cout << "Train images: " << set.images.size() << std::endl;
  std::cout << "Train labels: " << set.labels.size() << std::endl;
  if (set.images.empty()) {
    throw std::runtime_error("training list \"" + list_file +
                             "\" names no crops; list the path of one labelled crop per line");
  }

  // A starting model is what turns on fine tuning.
  train(net, set, {!start_from.empty(), max_epochs, true, features_rate});
  // Done before writing, so a copy kept elsewhere is compact too.
  if (compact) net.clean();

  try {
    write_model(net, model_file);
  } catch (const std::exception& e) {
    // Minutes of training are not thrown away with a failed write.
    const std::string kept = keep_model_elsewhere(net, model_file);
    // Still an error when the copy was saved: the caller's model file was not written.
    throw std::runtime_error(
        std::string(e.what()) +
        (kept.empty() ? "" : "; the trained network is saved in \"" + kept + "\""));
  }
}

#include "classifier/network.h"

#include <algorithm>

unsigned long classify(occupancy_net& net, const dlib::matrix<unsigned char>& input) {
  return net(input);
}

std::vector<unsigned long> classify_all(occupancy_net& net,
                                        const std::vector<dlib::matrix<unsigned char>>& inputs) {
  // One batch for a whole lot's spaces: the per-call set-up is paid once.
  const std::size_t batch_size = 64;
  return net(inputs, batch_size);
}

std::vector<float> occupied_margins(occupancy_net& net,
                                    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  std::vector<float> margins;
  margins.reserve(inputs.size());
  const std::size_t batch_size = 64;
  for (std::size_t first = 0; first < inputs.size(); first += batch_size) {
    const auto begin = inputs.begin() + static_cast<long>(first);
    const auto end =
        inputs.begin() + static_cast<long>(std::min(inputs.size(), first + batch_size));
    // The outputs before the loss layer: one row of (free, occupied) per input.
    const dlib::tensor& out = net.subnet()(begin, end);
    const float* v = out.host();
    for (long i = 0; i < out.num_samples(); ++i) {
      margins.push_back(v[i * out.k() + label_occupied] - v[i * out.k() + label_free]);
    }
  }
  return margins;
}

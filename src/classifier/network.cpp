#include "classifier/network.h"

#include <dlib/opencv.h>

#include <opencv2/imgproc.hpp>

void resize_to_input(cv::Mat& image) {
  cv::resize(image, image, cv::Size(net_input_side, net_input_side), 0, 0, cv::INTER_LINEAR);
}

dlib::matrix<unsigned char> to_input(const cv::Mat& image) {
  return dlib::matrix<unsigned char>(dlib::mat(dlib::cv_image<unsigned char>(image)));
}

dlib::matrix<unsigned char> patch_input(const cv::Mat& patch) {
  cv::Mat net_patch = patch;
  resize_to_input(net_patch);
  return to_input(net_patch);
}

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

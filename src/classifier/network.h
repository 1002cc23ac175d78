// The occupancy network: a LeNet-style stack over 40 x 40 grayscale patches,
// the conversion of an OpenCV image into its input, and single-sample labelling.
// Label 0 means the space is free, 1 that it is occupied.
#pragma once

#include <dlib/dnn.h>

#include <opencv2/core.hpp>

// clang-format off
// Read from the input upwards: three convolution stages of `first`,
// `second` and `third` filters, then three fully connected layers ending in
// one output per label. The filters and the pixel are parameters only so
// that variants can be measured against the program's network.
template <long first, long second, long third, typename pixel>
using lenet_stack =
    dlib::loss_multiclass_log<
    dlib::fc<2,
    dlib::relu<dlib::fc<84,
    dlib::relu<dlib::fc<120,
    dlib::max_pool<2, 2, 2, 2, dlib::relu<dlib::con<third, 3, 3, 1, 1,
    dlib::max_pool<2, 2, 2, 2, dlib::relu<dlib::con<second, 5, 5, 1, 1,
    dlib::max_pool<2, 2, 2, 2, dlib::relu<dlib::con<first, 5, 5, 1, 1,
    dlib::input<dlib::matrix<pixel>>
    >>>>>>>>>>>>>>>;
// clang-format on

// The program's network, over gray patches.
using occupancy_net = lenet_stack<6, 16, 32, unsigned char>;

// Side of the square gray image the network takes.
constexpr int net_input_side = 40;

constexpr unsigned long label_free = 0;
constexpr unsigned long label_occupied = 1;

// Shrinks or stretches `image` in place to the network's input size (bilinear).
void resize_to_input(cv::Mat& image);

// Copies a 40 x 40 8-bit single-channel image into a network input matrix.
dlib::matrix<unsigned char> to_input(const cv::Mat& image);

// A gray patch or crop of any size as network input: a copy shrunk or
// stretched to 40 x 40, converted. The patch itself is left as it is.
dlib::matrix<unsigned char> patch_input(const cv::Mat& patch);

unsigned long classify(occupancy_net& net, const dlib::matrix<unsigned char>& input);

// Labels many inputs in one call, in mini-batches; the labels are in input
// order and equal classify's one by one.
std::vector<unsigned long> classify_all(occupancy_net& net,
                                        const std::vector<dlib::matrix<unsigned char>>& inputs);

// How far each input's "occupied" output stands above its "free" one: above
// 0 it is labelled occupied (as classify labels it), and the nearer 0, the
// less sure the network is.
std::vector<float> occupied_margins(occupancy_net& net,
                                    const std::vector<dlib::matrix<unsigned char>>& inputs);
// The label an occupied margin stands for.
inline unsigned long label_of_margin(float occupied_margin) {
  return occupied_margin > 0 ? label_occupied : label_free;
}

// The occupancy network: a LeNet-style stack over 40 x 40 grayscale patches
// (its inputs and labels in net_input.h), and labelling with it.
#pragma once

#include <dlib/dnn.h>

#include <vector>

#include "classifier/net_input.h"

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

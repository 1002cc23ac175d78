/*
 * Turns a camera frame into network inputs by two routes, one through patches that are kept, the
 * other warping the gray frame directly into the inputs.
 */
#include "classifier/frame_inputs.h"

#include "parking/halved_warp.h"

frame_inputs make_frame_inputs(const cv::Mat& frame, const space_warps& warps) {
  frame_inputs result;
  result.patches = frame_patches(frame, warps);
  result.inputs.reserve(result.patches.size());
  for (const cv::Mat& patch : result.patches) result.inputs.push_back(patch_input(patch));
  return result;
}

std::vector<dlib::matrix<unsigned char>> make_network_inputs(const cv::Mat& frame,
                                                             const space_warps& warps) {
  const cv::Mat gray = gray_frame(frame);
  std::vector<dlib::matrix<unsigned char>> inputs(warps.size());
  for (std::size_t i = 0; i < warps.size(); ++i) {
    inputs[i].set_size(net_input_side, net_input_side);
    // A header over the matrix's own pixels, so the warp fills inputs[i] without a copy, provided
    // it keeps this size and type.
    cv::Mat half(net_input_side, net_input_side, CV_8UC1, &inputs[i](0, 0));
    warp_space_halved(gray, warps[i], half);
  }
  return inputs;
}

#include "classifier/frame_inputs.h"

frame_inputs make_frame_inputs(const cv::Mat& frame, const space_warps& warps) {
  frame_inputs result;
  result.patches = frame_patches(frame, warps);
  result.inputs.reserve(result.patches.size());
  for (const cv::Mat& patch : result.patches) result.inputs.push_back(patch_input(patch));
  return result;
}

#include "parking/halved_warp.h"

#include <immintrin.h>

#include <cstring>
#include <stdexcept>

#include "parking/extract_space.h"

// Both forms compute what cv::remap computes for an 8-bit pixel: the four
// neighbours weighted by the map's fraction in 1/32 steps. OpenCV's weights
// are those products scaled to 2^15, exact in fixed point, so the sum over
// 2^10 rounds the same. Halving is then (a + b + c + d + 2) >> 2.

namespace {

constexpr int fraction_bits = 5;  // cv::INTER_BITS
constexpr int fraction_one = 1 << fraction_bits;

void check_sizes(const cv::Mat& gray, const cv::Mat& half) {
  if (gray.type() != CV_8UC1 || half.type() != CV_8UC1 || half.cols * 2 != space_size.width ||
      half.rows * 2 != space_size.height) {
    throw std::invalid_argument("warp_space_halved: a gray frame and a half-patch of 8 bits");
  }
}

}  // namespace

void warp_space_halved_portable(const cv::Mat& gray, const space_warp& warp, cv::Mat& half) {
  check_sizes(gray, half);
  const auto pixel = [&](int y, int x) -> int {
    return x >= 0 && y >= 0 && x < gray.cols && y < gray.rows ? gray.at<unsigned char>(y, x) : 0;
  };
  const auto sample = [&](int y, int x) -> int {
    const cv::Vec2s at = warp.map_xy.at<cv::Vec2s>(y, x);
    const int fraction = warp.map_fraction.at<unsigned short>(y, x);
    const int fx = fraction & (fraction_one - 1), fy = fraction >> fraction_bits;
    const int sx = at[0], sy = at[1];
    const int top = (fraction_one - fx) * pixel(sy, sx) + fx * pixel(sy, sx + 1);
    const int bottom = (fraction_one - fx) * pixel(sy + 1, sx) + fx * pixel(sy + 1, sx + 1);
    const int sum = (fraction_one - fy) * top + fy * bottom;
    return (sum + (1 << (2 * fraction_bits - 1))) >> (2 * fraction_bits);
  };
  for (int i = 0; i < half.rows; ++i) {
    auto* out = half.ptr<unsigned char>(i);
    for (int j = 0; j < half.cols; ++j) {
      const int y = 2 * i, x = 2 * j;
      const int sum = sample(y, x) + sample(y, x + 1) + sample(y + 1, x) + sample(y + 1, x + 1);
      out[j] = static_cast<unsigned char>((sum + 2) >> 2);
    }
  }
}

namespace {

#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The first two bytes of each lane, (left, right), as its two 16-bit halves.
AVX2_INLINE __m256i neighbour_pair(__m256i v) {
  const __m256i spread = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                                          0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  return _mm256_shuffle_epi8(v, spread);
}

// Eight samples of one patch row from x on, as 32-bit lanes. `step_pair`:
// 1 and the frame's step as the two 16-bit halves of each lane.
AVX2_INLINE __m256i eight_samples(const unsigned char* frame, int step, __m256i step_pair,
                                  const cv::Vec2s* xy, const unsigned short* fraction) {
  // (x, y) as 16-bit halves: x + y * step in one multiply-add.
  const __m256i offset =
      _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xy)), step_pair);
  // Four bytes from each pixel on: the first two are the row's neighbours.
  const __m256i top = _mm256_i32gather_epi32(reinterpret_cast<const int*>(frame), offset, 1);
  const __m256i bottom =
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(frame + step), offset, 1);
  const __m256i f =
      _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fraction)));
  const __m256i one = _mm256_set1_epi32(fraction_one);
  const __m256i fx = _mm256_and_si256(f, _mm256_set1_epi32(fraction_one - 1));
  const __m256i fy = _mm256_srli_epi32(f, fraction_bits);
  const __m256i gy = _mm256_sub_epi32(one, fy);
  // (1 - fx, fx) and each of 1 - fy and fy twice, as 16-bit halves: their
  // products, each at most 2^10, are the weights of (left, right) per row.
  const __m256i across = _mm256_or_si256(_mm256_sub_epi32(one, fx), _mm256_slli_epi32(fx, 16));
  const __m256i top_weights =
      _mm256_mullo_epi16(across, _mm256_or_si256(gy, _mm256_slli_epi32(gy, 16)));
  const __m256i bottom_weights =
      _mm256_mullo_epi16(across, _mm256_or_si256(fy, _mm256_slli_epi32(fy, 16)));
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(neighbour_pair(top), top_weights),
                                       _mm256_madd_epi16(neighbour_pair(bottom), bottom_weights));
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << (2 * fraction_bits - 1))),
                           2 * fraction_bits);
}

__attribute__((target("avx2"))) void warp_halved_avx2(const cv::Mat& gray, const space_warp& warp,
                                                      cv::Mat& half) {
  const unsigned char* frame = gray.data;
  const int step = static_cast<int>(gray.step);
  const __m256i step_pair = _mm256_set1_epi32(1 | (step << 16));
  const __m256i two = _mm256_set1_epi32(2);
  // Byte 0 of each lane, per 128-bit half.
  const __m256i low_bytes =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (int i = 0; i < half.rows; ++i) {
    const cv::Vec2s* xy0 = warp.map_xy.ptr<cv::Vec2s>(2 * i);
    const cv::Vec2s* xy1 = warp.map_xy.ptr<cv::Vec2s>(2 * i + 1);
    const unsigned short* f0 = warp.map_fraction.ptr<unsigned short>(2 * i);
    const unsigned short* f1 = warp.map_fraction.ptr<unsigned short>(2 * i + 1);
    unsigned char* out = half.ptr<unsigned char>(i);
    for (int x = 0; x < space_size.width; x += 16) {
      const __m256i a = _mm256_add_epi32(eight_samples(frame, step, step_pair, xy0 + x, f0 + x),
                                         eight_samples(frame, step, step_pair, xy1 + x, f1 + x));
      const __m256i b =
          _mm256_add_epi32(eight_samples(frame, step, step_pair, xy0 + x + 8, f0 + x + 8),
                           eight_samples(frame, step, step_pair, xy1 + x + 8, f1 + x + 8));
      // Neighbours' sums, then back into column order.
      const __m256i pairs = _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), 0xd8);
      const __m256i value = _mm256_srli_epi32(_mm256_add_epi32(pairs, two), 2);
      const __m256i bytes = _mm256_shuffle_epi8(value, low_bytes);
      const int low = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
      const int high = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
      std::memcpy(out + x / 2, &low, 4);
      std::memcpy(out + x / 2 + 4, &high, 4);
    }
  }
}

// Whether every read of the gathers stays inside the frame (four bytes from
// each top-left neighbour, on its row and the next), and the step fits the
// 16 bits the offsets are made in.
bool gathers_stay_inside(const cv::Mat& gray, const cv::Rect& reach) {
  const int right = reach.x + reach.width - 1, bottom = reach.y + reach.height - 1;
  return gray.step < 32768 && reach.x >= 0 && reach.y >= 0 && right < gray.cols &&
         bottom < gray.rows && (bottom < gray.rows - 1 || right + 2 < gray.cols);
}

}  // namespace

void warp_space_halved(const cv::Mat& gray, const space_warp& warp, cv::Mat& half) {
  check_sizes(gray, half);
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && space_size.width % 16 == 0 && gathers_stay_inside(gray, warp.reach)) {
    warp_halved_avx2(gray, warp, half);
  } else {
    warp_space_halved_portable(gray, warp, half);
  }
}

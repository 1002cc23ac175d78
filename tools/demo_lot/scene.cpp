#include "demo_lot/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "demo_lot/paint.h"

const cv::Size demo_frame_size(960, 540);

namespace {

// The lot on the ground, in metres: 14 spaces of 2.5 m per row; rows of 5 m
// deep, back to back in pairs, an aisle between the pairs.
constexpr int rows = 4;
constexpr int per_row = 14;
constexpr double space_w = 2.5;
constexpr double space_d = 5.0;
const double row_y[rows] = {2.0, 7.0, 18.0, 23.0};

// The part of the ground the camera sees, and its top-down canvas.
constexpr double ground_x0 = -4.0, ground_x1 = 39.0, ground_y0 = -2.0, ground_y1 = 31.0;
constexpr double canvas_px_per_m = 20.0;

// Views 2 and 3 are one camera over one lot; view 3's map holds fewer of
// its spaces. View 4 is view 1's camera and lot with trees over the spaces.
int camera_of(int view) { return view == 3 ? 2 : view == 4 ? 1 : view; }

// How many of the lot's spaces a view's map holds, the first ones in the
// lot's order: all but for view 3, which leaves out the last row and the
// last two spaces of the row before it, 40 in all (a map need not hold every
// space its camera sees).
int mapped_spaces(int view) { return view == 3 ? 40 : rows * per_row; }

cv::Matx33d world_to_image(int view) {
  view = camera_of(view);
  const std::vector<cv::Point2f> world = {{float(ground_x0), float(ground_y0)},
                                          {float(ground_x1), float(ground_y0)},
                                          {float(ground_x1), float(ground_y1)},
                                          {float(ground_x0), float(ground_y1)}};
  // View 1: a camera high on a pole at the near side, the far edge narrow at
  // the top. View 2: a lower one at a corner of the lot, looking along the
  // rows at a slant, the rows running away to the right.
  const std::vector<cv::Point2f> image =
      view == 2 ? std::vector<cv::Point2f>{{-187, 238}, {645, 58}, {990, 140}, {375, 628}}
                : std::vector<cv::Point2f>{{250, 40}, {710, 40}, {1090, 580}, {-130, 580}};
  return cv::Matx33d(cv::getPerspectiveTransform(world, image));
}

cv::Point2d project(const cv::Matx33d& h, cv::Point2d p) {
  const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// Pixels per metre across the view at a ground point: how tall a car looks there.
double local_scale(const cv::Matx33d& h, cv::Point2d p) {
  return cv::norm(project(h, p + cv::Point2d(1, 0)) - project(h, p));
}

cv::Point2d space_origin(int index) {
  return {(index % per_row) * space_w, row_y[index / per_row]};
}

struct car {
  std::vector<cv::Point2d> footprint;  // on the ground, metres
  double height;
  cv::Scalar colour;
};

car random_car(cv::RNG& rng, int index, const cv::Scalar& asphalt) {
  const cv::Point2d origin = space_origin(index);
  // Most park neatly; some sit over a line or askew.
  const bool sloppy = rng.uniform(0.0, 1.0) < 0.15;
  const double dx = rng.gaussian(sloppy ? 0.45 : 0.15);
  const double dy = rng.gaussian(0.25);
  const double angle = rng.gaussian(sloppy ? 0.10 : 0.03);
  const double length = rng.uniform(3.7, 4.9);
  const double width = rng.uniform(1.6, 1.95);
  const cv::Point2d centre = origin + cv::Point2d(space_w / 2 + dx, space_d / 2 + dy);
  car c;
  c.footprint = car_footprint(centre, width, length, angle);
  c.height = rng.uniform(1.35, 1.9);
  c.colour = random_car_colour(rng, asphalt);
  return c;
}

std::vector<cv::Point> to_image(const cv::Matx33d& h, const std::vector<cv::Point2d>& ground,
                                double lift_px) {
  std::vector<cv::Point> out;
  for (const auto& p : ground) {
    const cv::Point2d q = project(h, p);
    out.emplace_back(cvRound(q.x), cvRound(q.y - lift_px));
  }
  return out;
}

void draw_car(cv::Mat& image, const cv::Matx33d& h, const car& c, const cv::Scalar& glass) {
  const cv::Point2d centre = (c.footprint[0] + c.footprint[2]) * 0.5;
  const double lift = local_scale(h, centre) * 0.55;  // image pixels per metre of height
  const auto ground = to_image(h, c.footprint, 0);
  const auto belt = to_image(h, c.footprint, lift * c.height * 0.55);
  const auto cabin_base = to_image(h, shrink(c.footprint, 0.6, 0.92, 0.05), lift * c.height * 0.55);
  const auto roof = to_image(h, shrink(c.footprint, 0.4, 0.8, 0.05), lift * c.height);

  std::vector<cv::Point> body(ground);
  body.insert(body.end(), belt.begin(), belt.end());
  fill_hull(image, body, c.colour * 0.6);
  fill_hull(image, belt, c.colour);
  std::vector<cv::Point> cabin(cabin_base);
  cabin.insert(cabin.end(), roof.begin(), roof.end());
  fill_hull(image, cabin, glass);
  fill_hull(image, roof, c.colour * 1.05 + cv::Scalar::all(6));
}

void paint_symbol(cv::Mat& canvas, cv::RNG& rng, cv::Point2d centre_px) {
  const cv::Scalar paint =
      rng.uniform(0, 3) == 0 ? cv::Scalar(40, 180, 200) : cv::Scalar(200, 200, 200);
  const int s = static_cast<int>(canvas_px_per_m * 0.8);
  const cv::Point c(cvRound(centre_px.x), cvRound(centre_px.y));
  if (rng.uniform(0, 2) == 0) {  // an arrow
    cv::arrowedLine(canvas, c + cv::Point(0, s), c - cv::Point(0, s), paint, 3, cv::LINE_AA, 0,
                    0.4);
  } else {  // a disabled-parking style sign
    cv::circle(canvas, c, s, paint, 2, cv::LINE_AA);
    cv::circle(canvas, c - cv::Point(0, s / 2), 2, paint, cv::FILLED);
    cv::line(canvas, c - cv::Point(0, s / 3), c + cv::Point(s / 3, s / 2), paint, 2);
  }
}

cv::Mat ground_canvas(cv::RNG& rng, const cv::Scalar& asphalt, const std::vector<int>& occupied,
                      int view) {
  const cv::Size size(cvRound((ground_x1 - ground_x0) * canvas_px_per_m),
                      cvRound((ground_y1 - ground_y0) * canvas_px_per_m));
  cv::Mat canvas(size, CV_8UC3, asphalt);
  const auto to_px = [](cv::Point2d m) {
    return cv::Point2d((m.x - ground_x0) * canvas_px_per_m, (m.y - ground_y0) * canvas_px_per_m);
  };

  // Asphalt texture: slow patches of wear plus fine grain.
  cv::Mat texture = smooth_noise(rng, size, 8, 10) + smooth_noise(rng, size, 60, 6);
  cv::Mat channels[3];
  cv::split(canvas, channels);
  for (auto& ch : channels) {
    cv::Mat f;
    ch.convertTo(f, CV_32F);
    cv::Mat((f + texture)).convertTo(ch, CV_8U);
  }
  cv::merge(channels, 3, canvas);

  // Oil stains and patches, some inside spaces.
  const int stains = rng.uniform(6, 16);
  for (int i = 0; i < stains; ++i) {
    const cv::Point2d at =
        rng.uniform(0, 3) == 0
            ? to_px(space_origin(rng.uniform(0, rows * per_row)) +
                    cv::Point2d(space_w / 2, rng.uniform(1.0, 4.0)))
            : cv::Point2d(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Size axes(rng.uniform(6, 22), rng.uniform(4, 14));
    cv::ellipse(canvas, at, axes, rng.uniform(0, 180), 0, 360, asphalt * rng.uniform(0.45, 0.8),
                cv::FILLED, cv::LINE_AA);
  }
  cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), 1.5);

  // Painted lines, a little worn.
  // View 2's lot paints its lines yellow.
  const cv::Scalar line_paint = camera_of(view) == 2
                                    ? cv::Scalar(30, 190, 225) * rng.uniform(0.85, 1.0)
                                    : cv::Scalar::all(rng.uniform(185, 235));
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k <= per_row; ++k) {
      const cv::Point2d a(k * space_w, row_y[r]), b(k * space_w, row_y[r] + space_d);
      cv::line(canvas, to_px(a), to_px(b), line_paint * rng.uniform(0.75, 1.0), 3, cv::LINE_AA);
    }
  }
  for (const double y : {row_y[0], row_y[1], row_y[3] + space_d}) {
    cv::line(canvas, to_px({0, y}), to_px({per_row * space_w, y}), line_paint * 0.9, 3,
             cv::LINE_AA);
  }

  // Symbols painted in some free spaces.
  for (int i = 0; i < rows * per_row; ++i) {
    if (!occupied[i] && rng.uniform(0.0, 1.0) < 0.12) {
      paint_symbol(canvas, rng, to_px(space_origin(i) + cv::Point2d(space_w / 2, space_d / 2)));
    }
  }
  return canvas;
}

struct lighting {
  double gain;
  cv::Scalar tint;
  double shadow;    // how much a cast shadow darkens, 0 to 1
  cv::Point2d sun;  // ground shift of a shadow per metre of height
  double noise;
};

lighting random_lighting(cv::RNG& rng) {
  const double pick = rng.uniform(0.0, 1.0);
  const double sun_angle = rng.uniform(0.0, 2 * CV_PI);
  const cv::Point2d sun_dir(std::cos(sun_angle), std::sin(sun_angle));
  if (pick < 0.45)
    return {rng.uniform(1.05, 1.3),
            {1, 1, 1},
            rng.uniform(0.45, 0.6),
            sun_dir * rng.uniform(0.5, 1.4),
            3};
  if (pick < 0.8) return {rng.uniform(0.8, 1.0), {1.02, 1, 0.98}, 0.15, sun_dir * 0.2, 3};
  return {rng.uniform(0.35, 0.55), {0.8, 0.95, 1.15}, 0.25, sun_dir * 2.0, 6};  // dusk
}

// Shadows of trees and a building along one side: soft, large, on cars too.
cv::Mat scenery_shadows(cv::RNG& rng, cv::Size size) {
  cv::Mat mask(size, CV_32F, cv::Scalar(0));
  const int trees = rng.uniform(0, 5);
  for (int t = 0; t < trees; ++t) {
    const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
    for (int blob = 0; blob < 7; ++blob) {
      const cv::Point at = c + cv::Point(rng.uniform(-40, 40), rng.uniform(-20, 20));
      cv::ellipse(mask, at, cv::Size(rng.uniform(15, 45), rng.uniform(10, 30)), 0, 0, 360,
                  cv::Scalar(1), cv::FILLED);
    }
  }
  if (rng.uniform(0, 3) == 0) {
    const int x = rng.uniform(0, size.width);
    const std::vector<cv::Point> building = {{x, 0},
                                             {x + rng.uniform(100, 300), 0},
                                             {x + rng.uniform(0, 200), size.height},
                                             {x - rng.uniform(100, 300), size.height}};
    cv::fillConvexPoly(mask, building, cv::Scalar(1));
  }
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), 6);
  return mask;
}

// A tree whose crown hangs over the spaces: its trunk stands on the line
// between two rows parked back to back, its crown metres above the cars.
struct tree {
  cv::Point2d at;         // the trunk's foot, on the ground, metres
  double radius, height;  // the crown's, metres; height of its centre
  cv::Scalar leaves;
  std::uint64_t seed;  // its leaves' pattern, the same in every frame
};

// View 4's trees: the same in every frame, as a camera's trees are; a row of
// them on each line between back-to-back rows, some spaces under two crowns,
// some under none.
std::vector<tree> view_trees(int view) {
  if (view != 4) return {};
  cv::RNG rng(4);
  std::vector<tree> trees;
  for (const double y : {row_y[0] + space_d, row_y[2] + space_d}) {
    for (double x = rng.uniform(1.0, 4.0); x < per_row * space_w; x += rng.uniform(6.0, 10.0)) {
      // Drawn in the order they always were, so that the trees stay where they stood.
      const cv::Point2d at(x, y + rng.gaussian(0.2));
      const double radius = rng.uniform(2.2, 3.4), height = rng.uniform(4.5, 6.0);
      const double brightness = rng.uniform(0.75, 1.1);
      const cv::Scalar leaves = leaf_green(rng.uniform(0, 4), brightness);
      trees.push_back(
          {at, radius, height, leaves, static_cast<std::uint64_t>(rng.uniform(1, 1 << 30))});
    }
  }
  return trees;
}

// A crown as a heap of leafy blobs, lit from above, with the trunk below
// it: drawn after the cars, so that it hides what lies under it from the
// camera. A height is lifted as the cars' are: 0.55 of the view's pixels
// per metre across, at the trunk's foot.
void draw_tree(cv::Mat& image, const cv::Matx33d& h, const tree& t) {
  const double lift = local_scale(h, t.at) * 0.55;
  const cv::Point2d foot = project(h, t.at);
  const cv::Point2d centre = foot - cv::Point2d(0, lift * t.height);
  cv::line(image, foot, centre, cv::Scalar(55, 70, 85), std::max(1, cvRound(lift * 0.35)),
           cv::LINE_AA);
  const double r = local_scale(h, t.at) * t.radius;
  cv::RNG rng(t.seed);
  for (int i = 0; i < 90; ++i) {
    const double a = rng.uniform(0.0, 2 * CV_PI), d = std::sqrt(rng.uniform(0.0, 1.0)) * 0.8;
    const cv::Point2d at = centre + cv::Point2d(std::cos(a) * d * r, std::sin(a) * d * r * 0.8);
    const double light =
        0.75 + 0.5 * (0.5 - (at.y - centre.y) / (2 * r)) + rng.uniform(-0.12, 0.12);
    cv::circle(image, at, std::max(1, cvRound(r * rng.uniform(0.15, 0.32))), t.leaves * light,
               cv::FILLED, cv::LINE_AA);
  }
}

// Dappled shade of the crowns on the ground and the cars, where the sun
// throws it, with light through the gaps between the leaves.
void add_tree_shade(cv::Mat& mask, const cv::Matx33d& h, const std::vector<tree>& trees,
                    cv::Point2d sun) {
  for (const tree& t : trees) {
    cv::RNG rng(t.seed + 1);
    const cv::Point2d on_ground = t.at + sun * t.height;
    const cv::Point2d c = project(h, on_ground);
    const double r = local_scale(h, on_ground) * t.radius;
    cv::Mat shade(mask.size(), CV_32F, cv::Scalar(0));
    for (int i = 0; i < 16; ++i) {
      const double a = rng.uniform(0.0, 2 * CV_PI), d = rng.uniform(0.0, 0.7) * r;
      const cv::Size axes(std::max(1, cvRound(r * rng.uniform(0.3, 0.55))),
                          std::max(1, cvRound(r * rng.uniform(0.15, 0.35))));
      cv::ellipse(shade, c + cv::Point2d(std::cos(a), std::sin(a)) * d, axes, rng.uniform(0, 180),
                  0, 360, cv::Scalar(1), cv::FILLED);
    }
    for (int i = 0; i < 12; ++i) {
      const cv::Point2d gap = c + cv::Point2d(rng.uniform(-0.7, 0.7), rng.uniform(-0.4, 0.4)) * r;
      cv::circle(shade, gap, std::max(1, cvRound(r * rng.uniform(0.03, 0.1))), cv::Scalar(0),
                 cv::FILLED);
    }
    cv::max(mask, shade, mask);
  }
}

}  // namespace

std::vector<space> demo_spaces(int view) {
  const cv::Matx33d h = world_to_image(view);
  std::vector<space> spaces(mapped_spaces(view));
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    const cv::Point2d o = space_origin(static_cast<int>(i));
    const cv::Point2d corners[4] = {o, o + cv::Point2d(space_w, 0),
                                    o + cv::Point2d(space_w, space_d), o + cv::Point2d(0, space_d)};
    for (int j = 0; j < 4; ++j) {
      const cv::Point2d p = project(h, corners[j]);
      spaces[i].corners[2 * j] = cvRound(p.x);
      spaces[i].corners[2 * j + 1] = cvRound(p.y);
    }
    spaces[i].occupied = 0;
  }
  return spaces;
}

namespace {

// Everything on top of the ground, in the order light falls: the cars' cast
// shadows, the cars from the far rows to the near ones, the shadows of the
// scenery, the light's colour and strength, sensor noise and blur.
void finish_frame(cv::Mat& image, std::vector<car> cars, const lighting& light,
                  const cv::Scalar& glass, const cv::Mat& scenery, cv::RNG& rng, int view) {
  const cv::Matx33d h = world_to_image(view);
  cv::Mat car_shadows(image.size(), CV_32F, cv::Scalar(0));
  for (const car& c : cars) {
    std::vector<cv::Point2d> cast;
    for (const auto& p : c.footprint) cast.push_back(p + light.sun * c.height);
    std::vector<cv::Point> outline = to_image(h, c.footprint, 0);
    const auto far = to_image(h, cast, 0);
    outline.insert(outline.end(), far.begin(), far.end());
    fill_hull(car_shadows, outline, cv::Scalar(1));
  }
  cv::GaussianBlur(car_shadows, car_shadows, cv::Size(0, 0), 1.5);
  darken(image, car_shadows, light.shadow + 0.15);

  // Far first (higher in the picture), so nearer cars cover what lies
  // behind them.
  const auto depth = [&h](const car& c) {
    return project(h, (c.footprint[0] + c.footprint[2]) * 0.5).y;
  };
  std::stable_sort(cars.begin(), cars.end(),
                   [&depth](const car& a, const car& b) { return depth(a) < depth(b); });
  for (const car& c : cars) draw_car(image, h, c, glass);
  const std::vector<tree> trees = view_trees(view);
  for (const tree& t : trees) draw_tree(image, h, t);

  if (trees.empty()) {
    darken(image, scenery, light.shadow);
  } else {
    cv::Mat shade = scenery.clone();
    add_tree_shade(shade, h, trees, light.sun);
    cv::GaussianBlur(shade, shade, cv::Size(0, 0), 1.2);
    darken(image, shade, light.shadow);
  }

  cv::Mat f;
  image.convertTo(f, CV_32FC3);
  cv::multiply(f, cv::Scalar(light.tint[0], light.tint[1], light.tint[2]) * light.gain, f);
  cv::Mat noise(f.size(), CV_32FC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, light.noise);
  f += noise;
  f.convertTo(image, CV_8UC3);
  cv::GaussianBlur(image, image, cv::Size(3, 3), rng.uniform(0.5, 0.9));
}

cv::Mat camera_ground(cv::RNG& rng, const cv::Scalar& asphalt, const std::vector<int>& occupied,
                      int view) {
  const cv::Mat canvas = ground_canvas(rng, asphalt, occupied, view);
  const cv::Matx33d canvas_to_world(1 / canvas_px_per_m, 0, ground_x0, 0, 1 / canvas_px_per_m,
                                    ground_y0, 0, 0, 1);
  cv::Mat image;
  cv::warpPerspective(canvas, image, cv::Mat(world_to_image(view) * canvas_to_world),
                      demo_frame_size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, asphalt);
  return image;
}

cv::Scalar random_glass(cv::RNG& rng) {
  return cv::Scalar(rng.uniform(35, 60), rng.uniform(35, 55), rng.uniform(30, 50));
}

// A car driving along the aisle between the two pairs of rows, its front at x.
car aisle_car(cv::RNG& rng, double x, const cv::Scalar& asphalt) {
  const double aisle_y = (row_y[1] + space_d + row_y[2]) / 2;
  const double length = rng.uniform(3.9, 4.8), width = rng.uniform(1.65, 1.9);
  car c;
  c.footprint = {{x - length, aisle_y - width / 2},
                 {x, aisle_y - width / 2},
                 {x, aisle_y + width / 2},
                 {x - length, aisle_y + width / 2}};
  c.height = rng.uniform(1.4, 1.8);
  c.colour = random_car_colour(rng, asphalt);
  return c;
}

}  // namespace

// View 2's lot is pale concrete, not asphalt.
cv::Scalar random_ground(cv::RNG& rng, int view) {
  return camera_of(view) == 2 ? cv::Scalar::all(rng.uniform(135, 165)) + cv::Scalar(-8, 0, 6)
                              : cv::Scalar::all(rng.uniform(80, 120)) + cv::Scalar(4, 0, -3);
}

demo_frame render_demo_frame(std::uint64_t seed, int view) {
  cv::RNG rng(seed * 0x9E3779B97F4A7C15ULL + 1);
  demo_frame frame;
  const double fill = rng.uniform(0.25, 0.85);
  std::vector<int> occupied;  // every space of the lot, mapped or not
  for (int i = 0; i < rows * per_row; ++i) occupied.push_back(rng.uniform(0.0, 1.0) < fill);

  const cv::Scalar asphalt = random_ground(rng, view);
  frame.image = camera_ground(rng, asphalt, occupied, view);
  const lighting light = random_lighting(rng);
  std::vector<car> cars;
  for (int i = 0; i < rows * per_row; ++i) {
    if (occupied[i]) cars.push_back(random_car(rng, i, asphalt));
  }
  const cv::Scalar glass = random_glass(rng);
  const cv::Mat scenery = scenery_shadows(rng, demo_frame_size);
  finish_frame(frame.image, cars, light, glass, scenery, rng, view);
  frame.occupied.assign(occupied.begin(), occupied.begin() + mapped_spaces(view));
  return frame;
}

struct demo_time_lapse::scene {
  cv::Scalar asphalt, glass;
  cv::Mat ground, scenery;
  double sun_angle = 0;
  std::vector<std::vector<int>> occupied;  // per frame, per space
  std::vector<std::vector<int>> visit;     // per frame, per space: index into cars, or -1
  std::vector<car> cars;
  struct pass {
    int start;
    double speed;     // metres a frame
    double pause_at;  // x where it stops, or far beyond the lot
    int pause_frames;
    car shape;  // front at x = 0
  };
  std::vector<pass> passes;
};

demo_time_lapse::demo_time_lapse(std::uint64_t seed, int frames) : seed_(seed), frames_(frames) {
  cv::RNG rng(seed * 0x2545F4914F6CDD1DULL + 7);
  const auto built = std::make_shared<scene>();
  scene& s = *built;
  s.asphalt = cv::Scalar::all(rng.uniform(85, 115)) + cv::Scalar(4, 0, -3);
  s.ground = camera_ground(rng, s.asphalt, std::vector<int>(rows * per_row, 0), 1);
  s.glass = random_glass(rng);
  s.scenery = scenery_shadows(rng, demo_frame_size);
  s.sun_angle = rng.uniform(0.0, 2 * CV_PI);

  // Each space alternates between free and a visit by a car of its own; a
  // state lasts at least a few seconds, most far longer.
  const int spaces = rows * per_row;
  const int shortest = 40;
  const double mean_stay = 400;
  std::vector<int> state(spaces), since(spaces, -shortest), current(spaces, -1);
  for (int i = 0; i < spaces; ++i) state[i] = rng.uniform(0.0, 1.0) < 0.5;
  for (int t = 0; t < frames; ++t) {
    for (int i = 0; i < spaces; ++i) {
      const bool first = t == 0;
      if (!first && t - since[i] >= shortest && rng.uniform(0.0, 1.0) < 1.0 / mean_stay) {
        state[i] = !state[i];
        since[i] = t;
      }
      if (state[i] && (first || s.occupied.back()[i] == 0)) {
        current[i] = static_cast<int>(s.cars.size());
        s.cars.push_back(random_car(rng, i, s.asphalt));
      }
      if (!state[i]) current[i] = -1;
    }
    s.occupied.push_back(state);
    s.visit.push_back(current);
  }

  // Cars driving through the aisle, a few stopping for a moment in front of
  // the spaces: never long enough to count as parked.
  for (int t = rng.uniform(5, 60); t < frames; t += rng.uniform(40, 120)) {
    scene::pass p;
    p.start = t;
    p.speed = rng.uniform(2.0, 3.5);
    const bool stops = rng.uniform(0.0, 1.0) < 0.4;
    p.pause_at = stops ? rng.uniform(5.0, 30.0) : 1e9;
    p.pause_frames = stops ? rng.uniform(1, 3) : 0;
    p.shape = aisle_car(rng, 0.0, s.asphalt);
    s.passes.push_back(p);
  }
  scene_ = built;
}

demo_frame demo_time_lapse::frame(int index) const {
  const scene& s = *scene_;
  demo_frame frame;
  frame.occupied = s.occupied.at(index);
  frame.image = s.ground.clone();

  std::vector<car> cars;
  for (const int v : s.visit[index]) {
    if (v >= 0) cars.push_back(s.cars[v]);
  }
  const double start_x = ground_x0 - 1;
  for (const auto& p : s.passes) {
    const int age = index - p.start;
    if (age < 0) continue;
    // Drives in from the left, may wait a moment, drives out on the right.
    const double frames_to_pause = (p.pause_at - start_x) / p.speed;
    double moving = age;
    if (age > frames_to_pause) moving = std::max(frames_to_pause, age - double(p.pause_frames));
    const double x = start_x + moving * p.speed;
    if (x - 5 > ground_x1) continue;
    car c = p.shape;
    for (auto& corner : c.footprint) corner.x += x;
    cars.push_back(c);
  }

  // The light drifts from a bright day towards evening, the sun turning
  // and the shadows growing longer and softer.
  const double t = frames_ > 1 ? double(index) / (frames_ - 1) : 0.0;
  const double sun = s.sun_angle + 0.8 * t;
  lighting light{1.2 - 0.45 * t + 0.04 * std::sin(index * 0.05),
                 {1.0 - 0.1 * t, 1.0 - 0.03 * t, 1.0 + 0.1 * t},
                 0.5 - 0.3 * t,
                 cv::Point2d(std::cos(sun), std::sin(sun)) * (0.7 + 0.5 * t),
                 3 + t};
  cv::RNG rng(seed_ * 0x9E3779B97F4A7C15ULL + 1000003ULL * (index + 1));
  finish_frame(frame.image, cars, light, s.glass, s.scenery, rng, 1);
  return frame;
}

/*
 * Renders a random parking lot as a photograph-like picture and returns with it the spaces the
 * picture shows and whether a car stands in each. The lot is laid out in metres, filled with cars
 * and plants, painted from above on a flat canvas, and carried into the camera's view by a
 * homography. Cars and plants are drawn over that from far to near; weather, lens and JPEG effects
 * come last. Labels come from the scene, and their corners pass through the same camera model. The
 * steps share one random generator, so adding or reordering a draw changes what later steps make
 * of the same seed.
 */
#include "demo_lot/varied_scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "demo_lot/paint.h"
#include "parking/parking_map.h"

namespace {

// A pinhole camera over the ground (metres, z up). The lens's barrel is
// applied to the finished picture, so everything is drawn undistorted.
struct camera {
  // The rows are the camera's right, down and forward axes as unit vectors in the world, at right
  // angles to one another. depth and project rely on that to read plain metres along each axis.
  cv::Matx33d rotation;  // world to camera: x right, y down, z forward
  cv::Vec3d position;
  double focal = 1;  // pixels
  cv::Point2d centre;
  cv::Size size;
  // With k1 = -0.18 the picture point at radius 0.5 shows what lies at 0.5 * (1 - 0.18 * 0.25) =
  // 0.4775 undistorted. Zero means no distortion, and finish then skips the remapping.
  double k1 = 0;  // undistorted = distorted * (1 + k1 r^2), r in focal lengths

  double depth(const cv::Vec3d& p) const { return (rotation * (p - position))[2]; }
  // Divides by the depth without testing it: a point behind the camera comes out mirrored, not
  // refused. Callers check depth first, as mark_space does with its limit of 1 m.
  cv::Point2d project(const cv::Vec3d& p) const {
    const cv::Vec3d c = rotation * (p - position);
    return {centre.x + focal * c[0] / c[2], centre.y + focal * c[1] / c[2]};
  }
  // The ground plane (z = 0) onto the undistorted picture.
  cv::Matx33d ground_to_image() const {
    // On the ground z is 0, so the rotation's third column drops out, and its first two columns
    // with the translation make a 3x3 homography. It agrees with project for ground points once
    // the result is divided by its third component, which is the depth.
    const cv::Vec3d t = -(rotation * position);
    const cv::Matx33d k(focal, 0, centre.x, 0, focal, centre.y, 0, 0, 1);
    const cv::Matx33d rt(rotation(0, 0), rotation(0, 1), t[0], rotation(1, 0), rotation(1, 1), t[1],
                         rotation(2, 0), rotation(2, 1), t[2]);
    return k * rt;
  }
  // The undistorted picture point the lens shows at a point of the picture.
  cv::Point2d undistort(cv::Point2d p) const {
    const cv::Point2d d = (p - centre) / focal;
    return centre + d * ((1 + k1 * d.dot(d)) * focal);
  }
  // Where the lens moves an undistorted picture point (the inverse of
  // undistort); far outside the picture where the lens model folds over.
  cv::Point2d distort(cv::Point2d p) const {
    const cv::Point2d u = (p - centre) / focal;
    const double ru = std::hypot(u.x, u.y);
    // The centre stays where it is; returning early also keeps rd / ru below from becoming 0 / 0.
    if (k1 == 0 || ru == 0) return p;
    double rd = ru;  // Newton on rd (1 + k1 rd^2) = ru
    // For k1 = -0.18 and ru = 0.5 the first step has slope 0.865 and error -0.0225, so rd goes
    // from 0.5 to 0.526, already very close to the root.
    for (int i = 0; i < 12; ++i) {
      const double slope = 1 + 3 * k1 * rd * rd;
      // With a negative k1 the radius stops growing at some point and has no inverse beyond it,
      // where the slope falls to zero. The far-off point returned there fails mark_space's bounds
      // check, so such a space is left out.
      if (slope < 0.05) return {-1e6, -1e6};
      rd -= (rd * (1 + k1 * rd * rd) - ru) / slope;
    }
    return centre + u * (rd / ru * focal);
  }
};

// Places a camera around a ground point and turns it to look straight at it, so the target lands
// on the picture's centre whatever the roll.
camera random_camera(cv::RNG& rng, cv::Point2d target) {
  camera cam;
  // The integer form of uniform excludes its upper bound, here and below: (0, 3) gives 0, 1 or 2,
  // so the smaller picture comes up one time in three.
  cam.size = rng.uniform(0, 3) == 0 ? cv::Size(800, 600) : cv::Size(960, 540);
  cam.centre = cv::Point2d(cam.size.width / 2.0, cam.size.height / 2.0);
  const double fov = rng.uniform(40.0, 95.0) * CV_PI / 180;
  // Half the width spans half the field of view: at 90 degrees a picture 960 wide gets a focal
  // length of 480 / tan(45) = 480 pixels.
  cam.focal = cam.size.width / 2.0 / std::tan(fov / 2);
  cam.k1 = rng.uniform(0, 2) == 0 ? rng.uniform(-0.18, 0.02) : 0.0;
  // From a low post at the edge to high over the lot; never flatter than a
  // camera that could still see between the cars.
  const double distance = rng.uniform(4.0, 28.0);
  // The second term is the least height for the distance: at 28 m and 20 degrees it is about 10.2
  // m, which overrides a lower first draw.
  const double height =
      std::max(rng.uniform(3.0, 20.0), distance * std::tan(rng.uniform(12.0, 20.0) * CV_PI / 180));
  const double bearing = rng.uniform(0.0, 2 * CV_PI);
  cam.position = cv::Vec3d(target.x + distance * std::cos(bearing),
                           target.y + distance * std::sin(bearing), height);
  const cv::Vec3d forward = cv::normalize(cv::Vec3d(target.x, target.y, 0) - cam.position);
  // The distance is at least 4 m, so forward is never vertical and its cross product with the up
  // axis is never zero, which normalize needs.
  const cv::Vec3d right = cv::normalize(forward.cross(cv::Vec3d(0, 0, 1)));
  const cv::Vec3d down = forward.cross(right);
  const double roll = rng.gaussian(2.0) * CV_PI / 180;
  // Right and down turn together about forward, so the three axes stay at right angles and the
  // matrix stays a pure rotation.
  const cv::Vec3d r = right * std::cos(roll) + down * std::sin(roll);
  const cv::Vec3d d = down * std::cos(roll) - right * std::sin(roll);
  cam.rotation =
      cv::Matx33d(r[0], r[1], r[2], d[0], d[1], d[2], forward[0], forward[1], forward[2]);
  return cam;
}

// The lot on the ground: rows of spaces, their heads against a painted
// line, a planted island or a verge, aisles between the pairs of rows.
struct lot {
  int per_row = 10;
  double space_w = 2.5, space_d = 5;
  // Ascending, and the index into it is a space's row: space i lies in row i / per_row, as
  // space_rect computes it.
  std::vector<double> row_y;     // each row's low-y edge
  std::vector<cv::Rect2d> beds;  // islands and verges, planted
  double far_y = 0;              // the lot's extent along y
  double length() const { return per_row * space_w; }
};

lot random_lot(cv::RNG& rng) {
  lot l;
  l.per_row = rng.uniform(6, 15);
  l.space_w = rng.uniform(2.3, 2.9);
  l.space_d = rng.uniform(4.5, 5.6);
  double y = 0;
  // Appends a bed at the current y and moves y past it. It starts up to 3 m before the rows' first
  // space and is at least as long as the rows minus that offset.
  const auto bed = [&](double depth) {
    l.beds.emplace_back(-rng.uniform(0.0, 3.0), y, l.length() + rng.uniform(0.0, 6.0), depth);
    y += depth;
  };
  const int pairs = rng.uniform(1, 3);
  for (int p = 0; p < pairs; ++p) {
    if (p > 0) y += rng.uniform(6.0, 7.5);  // an aisle
    if (p == 0 && rng.uniform(0, 2) == 0) {
      bed(rng.uniform(1.0, 4.0));  // a verge behind a single row
    } else {
      // Without an island after it, this row's far edge is exactly the next row's low edge.
      // plant_tree_rows recognises a head-to-head pair by that.
      l.row_y.push_back(y);
      y += l.space_d;
      if (rng.uniform(0, 2) == 0) bed(rng.uniform(1.0, 3.0));  // an island
    }
    l.row_y.push_back(y);
    y += l.space_d;
  }
  if (rng.uniform(0, 2) == 0) {
    y += rng.uniform(6.0, 7.5);
    bed(rng.uniform(1.5, 4.0));
  }
  l.far_y = y;
  return l;
}

cv::Rect2d space_rect(const lot& l, int index) {
  return {(index % l.per_row) * l.space_w, l.row_y[index / l.per_row], l.space_w, l.space_d};
}

// Things that stand on the ground, drawn far to near.
struct car {
  // The order matters beyond shrink: draw_car takes corner 0 to 1 as the car's width, 0 to 3 as
  // its length, and the end at corner 3 as its front.
  std::vector<cv::Point2d> footprint;  // corners across then along, as shrink takes them
  double height = 1.5;
  cv::Scalar colour;
};
struct plant {
  cv::Point2d at;
  double radius = 1, height = 1;  // a tree's crown radius and its centre's height
  bool tree = false;
  cv::Scalar leaves;
};

// Parks a car near the middle of a space, slightly shifted and turned. About 15 in 100 are parked
// sloppily, with a wider spread across the space and in angle, so a car may reach over a line
// while its label stays with the space it was made for.
car random_car(cv::RNG& rng, const cv::Rect2d& s, const cv::Scalar& ground) {
  const bool sloppy = rng.uniform(0.0, 1.0) < 0.15;
  const cv::Point2d centre(s.x + s.width / 2 + rng.gaussian(sloppy ? 0.4 : 0.12),
                           s.y + s.height / 2 + rng.gaussian(0.25));
  const double angle = rng.gaussian(sloppy ? 0.1 : 0.03);
  const double length = rng.uniform(3.7, 4.9), width = rng.uniform(1.6, 1.95);
  car c;
  c.footprint = car_footprint(centre, width, length, angle);
  c.height = rng.uniform(1.35, 1.95);
  c.colour = random_car_colour(rng, ground);
  return c;
}

cv::Scalar random_leaves(cv::RNG& rng) {
  const double brightness = rng.uniform(0.7, 1.15);  // drawn first, as it always was
  return leaf_green(rng.uniform(0, 4), brightness);
}

// Lifts a ground outline to height z and projects it to whole pixels. draw_car joins two such
// outlines in one hull to get the silhouette of the solid between them.
std::vector<cv::Point> at_height(const camera& cam, const std::vector<cv::Point2d>& ground,
                                 double z) {
  std::vector<cv::Point> out;
  for (const auto& p : ground) {
    const cv::Point2d q = cam.project(cv::Vec3d(p.x, p.y, z));
    out.emplace_back(cvRound(q.x), cvRound(q.y));
  }
  return out;
}

// Paints the car from the ground up, each layer covering part of the one before: dark underside,
// sides, the flat top at belt height, glass, roof. Changing the order would let a lower part hide
// a higher one.
void draw_car(cv::Mat& image, const camera& cam, const car& c, const cv::Scalar& glass) {
  std::vector<cv::Point> under = at_height(cam, c.footprint, 0);
  const auto sill = at_height(cam, c.footprint, 0.3);
  under.insert(under.end(), sill.begin(), sill.end());
  fill_hull(image, under, cv::Scalar::all(22));
  // The belt is where the body ends and the cabin starts: for a car 1.5 m high it is at 0.825 m,
  // and the lamps sit 0.12 m below it.
  const double belt_z = c.height * 0.55;
  const auto belt = at_height(cam, c.footprint, belt_z);
  std::vector<cv::Point> body(sill);
  body.insert(body.end(), belt.begin(), belt.end());
  fill_hull(image, body, c.colour * 0.65);
  fill_hull(image, belt, c.colour);
  std::vector<cv::Point> cabin = at_height(cam, shrink(c.footprint, 0.55, 0.9, 0.05), belt_z);
  const auto roof = at_height(cam, shrink(c.footprint, 0.35, 0.8, 0.05), c.height);
  cabin.insert(cabin.end(), roof.begin(), roof.end());
  fill_hull(image, cabin, glass);
  fill_hull(image, roof, c.colour * 1.05 + cv::Scalar::all(6));

  // Lamps on the ends the camera faces: white at the front, red at the back.
  const cv::Point2d along = (c.footprint[3] - c.footprint[0]) * 0.5;
  const cv::Point2d across = (c.footprint[1] - c.footprint[0]) * 0.5;
  const cv::Point2d middle = (c.footprint[0] + c.footprint[2]) * 0.5;
  const cv::Point2d eye(cam.position[0], cam.position[1]);
  for (const double end : {-1.0, 1.0}) {
    const cv::Point2d face = middle + along * end;
    // The end's outward direction must point towards the camera. Seen square from the side,
    // neither end passes by much, and from straight in front just one does.
    if ((eye - face).dot(along * end) <= 0) continue;
    const cv::Scalar lamp = end > 0 ? cv::Scalar(215, 230, 235) : cv::Scalar(40, 40, 190);
    // A lamp of 9 cm radius shrinks with distance: at focal length 480 and 10 m it is about 4.3
    // pixels, and it never goes below one.
    const double r = std::max(1.0, cam.focal * 0.09 / cam.depth(cv::Vec3d(face.x, face.y, 0.7)));
    for (const double side : {-0.75, 0.75}) {
      const cv::Point2d p = face + across * side;
      cv::circle(image, cam.project(cv::Vec3d(p.x, p.y, belt_z - 0.12)), cvRound(r), lamp,
                 cv::FILLED, cv::LINE_AA);
    }
  }
}

// A crown or a bush as a heap of leafy blobs, darker below; a tree's trunk.
void draw_plant(cv::Mat& image, const camera& cam, const plant& p, cv::RNG& rng) {
  if (p.tree) {
    const double w = std::max(1.0, cam.focal * 0.25 / cam.depth(cv::Vec3d(p.at.x, p.at.y, 1)));
    cv::line(image, cam.project(cv::Vec3d(p.at.x, p.at.y, 0)),
             cam.project(cv::Vec3d(p.at.x, p.at.y, p.height)), cv::Scalar(55, 70, 85), cvRound(w),
             cv::LINE_AA);
  }
  const cv::Vec3d centre(p.at.x, p.at.y, p.tree ? p.height : p.height / 2);
  const cv::Point2d c = cam.project(centre);
  const double r = cam.focal * p.radius / cam.depth(centre);
  const double squash = p.tree ? 1.0 : 0.7;
  for (int i = 0; i < 40; ++i) {
    // The square root spreads the blobs evenly over the disc; a plain uniform radius would crowd
    // them at the centre.
    const double a = rng.uniform(0.0, 2 * CV_PI), d = std::sqrt(rng.uniform(0.0, 1.0)) * 0.75;
    const cv::Point2d at = c + cv::Point2d(std::cos(a) * d * r, std::sin(a) * d * r * squash);
    // Picture y grows downwards, so blobs above the centre come out lighter. At 0.75 r above it
    // the factor is 1.19, at 0.75 r below it 0.81, before the random part.
    const double light = 0.75 + 0.5 * (0.5 - (at.y - c.y) / (2 * r)) + rng.uniform(-0.1, 0.1);
    cv::circle(image, at, std::max(1, cvRound(r * rng.uniform(0.2, 0.4))), p.leaves * light,
               cv::FILLED, cv::LINE_AA);
  }
}

// The ground seen from above at `ppm` pixels a metre, from (x0, y0).
struct canvas_frame {
  double x0, y0, ppm;
  cv::Size size;
  // With x0 = -15 and 25 pixels a metre, the world's x = 0 falls on pixel 375. to_world is the
  // exact inverse, and the two must change together or paint and labels drift apart.
  cv::Point2d px(cv::Point2d m) const { return {(m.x - x0) * ppm, (m.y - y0) * ppm}; }
  cv::Matx33d to_world() const { return {1 / ppm, 0, x0, 0, 1 / ppm, y0, 0, 0, 1}; }
};

// Draws the line in eight pieces, leaves out each with probability wear and varies the brightness
// of the rest, which gives gaps and fading. Two random numbers are used for a drawn piece and one
// for a skipped one.
void worn_line(cv::Mat& canvas, cv::RNG& rng, const canvas_frame& f, cv::Point2d a, cv::Point2d b,
               const cv::Scalar& paint, double width, double wear) {
  const int pieces = 8;
  for (int i = 0; i < pieces; ++i) {
    if (rng.uniform(0.0, 1.0) < wear) continue;
    const cv::Point2d p = a + (b - a) * (double(i) / pieces),
                      q = a + (b - a) * ((i + 1.0) / pieces);
    cv::line(canvas, f.px(p), f.px(q), paint * rng.uniform(0.7, 1.0),
             std::max(1, cvRound(width * f.ppm)), cv::LINE_AA);
  }
}

// Surface numbers follow scene::surface: 0 asphalt, 1 concrete, 2 block pavers, 3 hexagonal ones.
// The offsets are in BGR order, so taking from the first channel and adding to the last warms the
// grey.
cv::Scalar random_ground(cv::RNG& rng, int surface) {
  if (surface == 1)
    return cv::Scalar::all(rng.uniform(130, 175)) + cv::Scalar(-6, 0, 6);  // concrete
  if (surface >= 2) {  // pavers: grey or the red of clay
    const double grey = rng.uniform(85, 140);
    return cv::Scalar(grey, grey, grey) + cv::Scalar(-1, 0, 1) * rng.uniform(0.0, 35.0);
  }
  return cv::Scalar::all(rng.uniform(65, 125)) + cv::Scalar(4, 0, -3);  // asphalt
}

struct weather {
  // shadow is the strength passed to darken, softness sets the blur of the shade masks, and the
  // others are applied to the finished picture in finish.
  double gain, shadow, softness, noise, haze, saturation;
  cv::Scalar tint;
  cv::Point2d sun;  // a shadow's reach on the ground per metre of height
  bool wet;
};

weather random_weather(cv::RNG& rng) {
  const double pick = rng.uniform(0.0, 1.0);
  const double angle = rng.uniform(0.0, 2 * CV_PI);
  const cv::Point2d dir(std::cos(angle), std::sin(angle));
  // The values stand in the order of the fields. They are defaults the branches below override in
  // part; dusk, for one, keeps this sun of length 1.
  weather w{1, 0.5, 1.5, 3, 0, rng.uniform(0.5, 1.15), {1, 1, 1}, dir, rng.uniform(0, 6) == 0};
  // The thresholds are cumulative: 45 in 100 frames are sunny, 30 overcast, 12 have a low sun and
  // 13 are dusk.
  if (pick < 0.45) {  // sun
    w.gain = rng.uniform(1.0, 1.3);
    w.shadow = rng.uniform(0.35, 0.65);
    w.sun = dir * rng.uniform(0.4, 1.5);
  } else if (pick < 0.75) {  // overcast
    w.gain = rng.uniform(0.75, 1.0);
    w.shadow = rng.uniform(0.08, 0.2);
    w.softness = 6;
    w.sun = dir * 0.3;
  } else if (pick < 0.87) {  // a low, warm sun
    w.gain = rng.uniform(0.8, 1.1);
    w.shadow = rng.uniform(0.4, 0.6);
    w.tint = {0.88, 1.0, 1.12};
    // A reach of 2 to 3 makes a car 1.5 m high throw a shadow of 3 to 4.5 m, longer than a space
    // is wide.
    w.sun = dir * rng.uniform(2.0, 3.0);
  } else {  // dusk
    w.gain = rng.uniform(0.3, 0.55);
    w.shadow = 0.2;
    w.softness = 4;
    w.tint = {1.15, 0.95, 0.8};
    w.noise = rng.uniform(5.0, 9.0);
  }
  if (rng.uniform(0, 5) == 0) w.haze = rng.uniform(0.1, 0.35);
  return w;
}

// Dappled shade: a crown's blotches with light through its gaps.
void crown_shadow(cv::Mat& mask, cv::RNG& rng, cv::Point2d centre_px, double radius_px) {
  for (int i = 0; i < 14; ++i) {
    const double a = rng.uniform(0.0, 2 * CV_PI), d = rng.uniform(0.0, 0.7) * radius_px;
    const cv::Size axes(std::max(1, cvRound(radius_px * rng.uniform(0.3, 0.6))),
                        std::max(1, cvRound(radius_px * rng.uniform(0.25, 0.5))));
    cv::ellipse(mask, centre_px + cv::Point2d(std::cos(a), std::sin(a)) * d, axes,
                rng.uniform(0, 180), 0, 360, cv::Scalar(1), cv::FILLED);
  }
  // The gaps must come after the blotches, since they write zero over them. They also open shade
  // already in the mask, so cast_shadows adds the building's solid shade after the crowns.
  for (int i = 0; i < 8; ++i) {
    const cv::Point2d gap =
        centre_px + cv::Point2d(rng.uniform(-0.7, 0.7), rng.uniform(-0.7, 0.7)) * radius_px;
    cv::circle(mask, gap, std::max(1, cvRound(radius_px * rng.uniform(0.04, 0.12))), cv::Scalar(0),
               cv::FILLED);
  }
}

struct scene {
  lot layout;
  std::vector<int> occupied;  // per space of the lot
  // Holds cars for the taken spaces alone, so its indices do not match those of occupied.
  std::vector<car> cars;
  std::vector<plant> plants;
  cv::Scalar ground, glass;
  int surface = 0;
};

scene random_scene(cv::RNG& rng) {
  scene s;
  s.layout = random_lot(rng);
  const lot& l = s.layout;
  // Asphalt in 40 of 100 lots, the other three surfaces in 20 each.
  s.surface = rng.uniform(0.0, 1.0) < 0.4 ? 0 : rng.uniform(1, 4);
  s.ground = random_ground(rng, s.surface);
  s.glass = rng.uniform(0, 3) == 0
                ? cv::Scalar::all(rng.uniform(120, 190))  // the sky in it
                : cv::Scalar(rng.uniform(30, 60), rng.uniform(30, 55), rng.uniform(28, 50));
  const double fill = rng.uniform(0.15, 0.9);
  const int spaces = static_cast<int>(l.row_y.size()) * l.per_row;
  for (int i = 0; i < spaces; ++i) {
    // The label is drawn first and the car follows from it, so the two can't disagree.
    s.occupied.push_back(rng.uniform(0.0, 1.0) < fill);
    if (s.occupied.back()) s.cars.push_back(random_car(rng, space_rect(l, i), s.ground));
  }
  // Trees and bushes in the beds; some bushes reach over the spaces' heads.
  const cv::Scalar leaves = random_leaves(rng);
  for (const auto& bed : l.beds) {
    const double mid = bed.y + bed.height / 2;
    if (rng.uniform(0, 3) != 0) {
      for (double x = bed.x + rng.uniform(1.0, 6.0); x < bed.x + bed.width;
           x += rng.uniform(5.0, 12.0)) {
        // The centre stands higher than the radius by 1.8 to 3.5 m, so that much clear height
        // remains under the crown.
        const double crown = rng.uniform(1.2, 3.0);
        s.plants.push_back({{x, mid + rng.gaussian(0.2)},
                            crown,
                            crown + rng.uniform(1.8, 3.5),
                            true,
                            random_leaves(rng)});
      }
    }
    if (rng.uniform(0, 2) == 0) {
      for (double x = bed.x + rng.uniform(0.0, 3.0); x < bed.x + bed.width;
           x += rng.uniform(1.5, 6.0)) {
        // One side of the bed is picked for a bush that stands at the edge; in 40 of 100 cases it
        // is moved 0.2 to 1 m past that edge, downwards in y from the low side and upwards from
        // the high one.
        const double edge = rng.uniform(0, 2) == 0 ? bed.y : bed.y + bed.height;
        const double reach = rng.uniform(0.0, 1.0) < 0.4 ? rng.uniform(0.2, 1.0) : 0.0;
        s.plants.push_back(
            {{x, rng.uniform(0, 2) == 0 ? mid : edge + (edge == bed.y ? -reach : reach)},
             rng.uniform(0.4, 1.1),
             rng.uniform(0.5, 1.4),
             false,
             leaves});
      }
    }
  }
  return s;
}

// Trees on the line where two rows meet head to head, their crowns over
// the spaces of both, a car under one as occupied as any: the camera sees
// leaves where the car is.
void plant_tree_rows(cv::RNG& rng, scene& s) {
  const lot& l = s.layout;
  // Written as r + 1 < size because the size is unsigned, and size - 1 would wrap round for an
  // empty list.
  for (std::size_t r = 0; r + 1 < l.row_y.size(); ++r) {
    const double heads = l.row_y[r] + l.space_d;
    // With rows 5 m deep at 0, 5 and 16.5, the first passes (5 meets 5) and the second does not
    // (10 against 16.5). The tolerance allows for rounding in the sums.
    if (std::abs(l.row_y[r + 1] - heads) > 1e-6) continue;  // an island or an aisle between
    const cv::Scalar leaves = random_leaves(rng);
    for (double x = rng.uniform(0.5, 4.0); x < l.length(); x += rng.uniform(5.0, 10.0)) {
      const double crown = rng.uniform(2.0, 3.5);
      s.plants.push_back({{x, heads + rng.gaussian(0.2)},
                          crown,
                          crown + rng.uniform(2.0, 3.5),
                          true,
                          rng.uniform(0, 2) == 0 ? leaves : random_leaves(rng)});
    }
  }
}

// Paints a word across a space, centred `along` its depth (0 to 1), as wide
// as `width` of the space.
void paint_word(cv::Mat& canvas, const canvas_frame& f, const cv::Rect2d& space,
                const std::string& word, double along, double width, const cv::Scalar& paint) {
  int baseline = 0;
  const cv::Size text = cv::getTextSize(word, cv::FONT_HERSHEY_DUPLEX, 1.0, 2, &baseline);
  // The text is measured at scale 1 and scaled to the wanted width: a space of 2.5 m at 25 pixels
  // a metre and width 0.35 gives 21.9 pixels, so a word measured at 40 gets a scale of 0.55. The
  // max guards against dividing by zero.
  const double scale = space.width * f.ppm * width / std::max(text.width, 1);
  // putText takes the lower left corner of the text, hence half the width to the left and half the
  // height down from the centre.
  const cv::Point2d left = f.px({space.x + space.width / 2, space.y + along * space.height}) -
                           cv::Point2d(text.width * scale / 2, -text.height * scale / 2);
  cv::putText(canvas, word, left, cv::FONT_HERSHEY_DUPLEX, scale, paint,
              std::max(1, cvRound(scale * 2)), cv::LINE_AA);
}

// The ground with its paint, beds, kerbs, weeds, leaves and stains, seen
// from above; and the shade cast on it, by the cars and by what stands
// around them.
cv::Mat paint_ground(cv::RNG& rng, const scene& s, const canvas_frame& f) {
  const lot& l = s.layout;
  cv::Mat canvas(f.size, CV_8UC3, s.ground);
  cv::Mat grain = smooth_noise(rng, f.size, 8, 10) + smooth_noise(rng, f.size, 80, 6);
  cv::Mat channels[3];
  cv::split(canvas, channels);
  for (auto& ch : channels) {
    cv::Mat v;
    // The noise goes below zero as well as above, so it is added in floating point; the conversion
    // back clamps to 0 to 255.
    ch.convertTo(v, CV_32F);
    cv::Mat(v + grain).convertTo(ch, CV_8U);
  }
  cv::merge(channels, 3, canvas);
  const cv::Scalar joint = s.ground * (rng.uniform(0, 2) == 0 ? 0.75 : 1.25);
  if (s.surface == 1 || s.surface == 2) {  // slabs or block pavers: a grid of joints
    const double step = (s.surface == 1 ? rng.uniform(2.0, 5.0) : rng.uniform(0.2, 0.4)) * f.ppm;
    for (double x = 0; x < f.size.width; x += step)
      cv::line(canvas, {cvRound(x), 0}, {cvRound(x), f.size.height}, joint, 1);
    for (double y = 0; y < f.size.height; y += step)
      cv::line(canvas, {0, cvRound(y)}, {f.size.width, cvRound(y)}, joint, 1);
  } else if (s.surface == 3) {  // hexagonal pavers
    // Hexagons of radius r fit together when columns are 1.5 r apart, rows r * sqrt(3) apart, and
    // odd columns are shifted by half a row.
    const double r = rng.uniform(0.1, 0.17) * f.ppm, h = r * std::sqrt(3.0);
    for (int col = 0; col * 1.5 * r < f.size.width + r; ++col) {
      for (int row = 0; row * h < f.size.height + h; ++row) {
        const cv::Point2d c(col * 1.5 * r, row * h + (col % 2) * h / 2);
        std::vector<cv::Point> hex;
        for (int k = 0; k < 6; ++k)
          hex.emplace_back(cvRound(c.x + r * std::cos(k * CV_PI / 3)),
                           cvRound(c.y + r * std::sin(k * CV_PI / 3)));
        cv::polylines(canvas, hex, true, joint, 1);
      }
    }
  }
  const int stains = rng.uniform(4, 20);
  for (int i = 0; i < stains; ++i) {
    const cv::Point2d at(rng.uniform(0, f.size.width), rng.uniform(0, f.size.height));
    cv::ellipse(canvas, at, cv::Size(rng.uniform(5, 30), rng.uniform(4, 18)), rng.uniform(0, 180),
                0, 360, s.ground * rng.uniform(0.5, 0.85), cv::FILLED, cv::LINE_AA);
  }

  // Beds of grass, earth or bark, kerbed.
  const cv::Scalar kerb = cv::Scalar::all(rng.uniform(150, 210));
  for (const auto& bed : l.beds) {
    const cv::Scalar soil = rng.uniform(0, 3) == 0 ? cv::Scalar(45, 75, 100) * rng.uniform(0.7, 1.2)
                                                   : random_leaves(rng) * rng.uniform(0.9, 1.3);
    const cv::Rect box(f.px(bed.tl()), f.px(bed.br()));
    // The fill needs a region inside the canvas, so the box is clipped. The kerb is drawn from the
    // full box, so no false edge appears where the canvas cuts a bed.
    const cv::Rect inside = box & cv::Rect({}, f.size);
    if (inside.empty()) continue;
    canvas(inside).setTo(soil);
    cv::Mat patchy = smooth_noise(rng, inside.size(), 10, 14);
    cv::Mat tuft;
    cv::merge(std::vector<cv::Mat>{patchy, patchy, patchy}, tuft);
    cv::Mat v;
    canvas(inside).convertTo(v, CV_32FC3);
    // The target has the right size and type already, so the result is written straight into the
    // canvas.
    cv::Mat(v + tuft).convertTo(canvas(inside), CV_8UC3);
    if (rng.uniform(0, 4) != 0)
      cv::rectangle(canvas, box, kerb, std::max(2, cvRound(0.18 * f.ppm)));
  }

  // The lines: dividers, and the head of each row; worn, white or yellow.
  const cv::Scalar paint = rng.uniform(0, 3) == 0 ? cv::Scalar(30, 185, 220) * rng.uniform(0.7, 1.0)
                                                  : cv::Scalar::all(rng.uniform(170, 240));
  const double width = rng.uniform(0.08, 0.16), wear = rng.uniform(0.0, 0.35);
  const double reach = rng.uniform(0, 5) == 0 ? rng.uniform(0.3, 0.6) : 1.0;  // short ticks only
  for (const double y : l.row_y) {
    // One more divider than there are spaces, to close the row at both ends.
    for (int k = 0; k <= l.per_row; ++k) {
      const double x = k * l.space_w;
      worn_line(canvas, rng, f, {x, y}, {x, y + l.space_d * reach}, paint, width, wear);
    }
    if (rng.uniform(0, 2) == 0)
      worn_line(canvas, rng, f, {0, y}, {l.length(), y}, paint, width, wear);
  }

  // Some lots number every space at one end. In some spaces, the more the
  // more cluttered the lot: weeds along the head and in cracks, fallen
  // leaves, a painted symbol or word, a crack, a patch, a puddle.
  const bool numbered = rng.uniform(0, 10) < 4;
  const double number_at = rng.uniform(0, 2) == 0 ? 0.12 : 0.88;
  const double clutter = rng.uniform(0.5, 2.5);
  // Clutter scales all the odds at once: a base of 0.12 becomes 0.06 in the tidiest lot and 0.30
  // in the most cluttered.
  const auto chance = [&](double p) { return rng.uniform(0.0, 1.0) < p * clutter; };
  // Twice the inset must stay below the space's width and depth. The largest used, 0.5 m, leaves
  // 1.3 m in the narrowest space.
  const auto somewhere = [&](const cv::Rect2d& r, double inset) {
    return cv::Point2d(r.x + inset + rng.uniform(0.0, r.width - 2 * inset),
                       r.y + inset + rng.uniform(0.0, r.height - 2 * inset));
  };
  const int line_px = std::max(1, cvRound(width * f.ppm));
  // Marks go on taken and empty spaces alike, without a look at the label, so clutter on the
  // ground tells nothing about whether a car is there.
  for (std::size_t i = 0; i < s.occupied.size(); ++i) {
    const cv::Rect2d r = space_rect(l, static_cast<int>(i));
    if (numbered) paint_word(canvas, f, r, std::to_string(i + 1), number_at, 0.35, paint * 0.9);
    if (chance(0.12)) {
      const cv::Scalar weed = random_leaves(rng);
      const int tufts = rng.uniform(3, 25);
      const bool along_head = rng.uniform(0, 2) == 0;
      for (int t = 0; t < tufts; ++t) {
        cv::Point2d at = somewhere(r, 0);
        if (along_head) at.y = r.y + rng.uniform(0.0, 0.6);
        cv::circle(canvas, f.px(at), std::max(1, cvRound(rng.uniform(0.05, 0.25) * f.ppm)),
                   weed * rng.uniform(0.7, 1.2), cv::FILLED, cv::LINE_AA);
      }
    }
    if (chance(0.08)) {
      const int leaves = rng.uniform(10, 60);
      for (int t = 0; t < leaves; ++t) {
        cv::circle(canvas, f.px(somewhere(r, 0)), std::max(1, cvRound(0.06 * f.ppm)),
                   cv::Scalar(30, rng.uniform(90, 150), rng.uniform(120, 190)), cv::FILLED);
      }
    }
    if (chance(0.05)) {
      const cv::Point c = f.px({r.x + r.width / 2, r.y + r.height / 2});
      const int size = cvRound(0.8 * f.ppm);
      cv::circle(canvas, c, size, paint, line_px, cv::LINE_AA);
      cv::line(canvas, c - cv::Point(0, size / 2), c + cv::Point(size / 3, size / 2), paint,
               line_px, cv::LINE_AA);
    }
    if (chance(0.07)) {
      const char* const words[] = {"RESERVED", "VISITOR", "PRIVATE",    "STAFF", "EV",
                                   "BUS",      "TAXI",    "NO PARKING", "P"};
      // The bound 9 is the number of words above and has to change with the list.
      paint_word(canvas, f, r, words[rng.uniform(0, 9)], rng.uniform(0.2, 0.8),
                 rng.uniform(0.3, 0.85), paint * rng.uniform(0.7, 1.0));
    }
    if (chance(0.08)) {  // a crack, wandering
      cv::Point2d at = somewhere(r, 0);
      double heading = rng.uniform(0.0, 2 * CV_PI);
      const int steps = rng.uniform(3, 10);
      for (int k = 0; k < steps; ++k) {
        heading += rng.gaussian(0.6);
        const cv::Point2d next = at + cv::Point2d(std::cos(heading), std::sin(heading)) * 0.4;
        cv::line(canvas, f.px(at), f.px(next), s.ground * 0.5, 1, cv::LINE_AA);
        at = next;
      }
    }
    if (chance(0.05)) {  // patched or a manhole's cover
      const cv::Point2d at = somewhere(r, 0.5);
      const cv::Scalar shade = s.ground * rng.uniform(0.7, 1.25);
      if (rng.uniform(0, 2) == 0) {
        const cv::RotatedRect patch(
            f.px(at),
            cv::Size2f(float(rng.uniform(0.5, 2.0) * f.ppm), float(rng.uniform(0.5, 2.0) * f.ppm)),
            float(rng.uniform(0, 90)));
        cv::Point2f corners[4];
        patch.points(corners);
        fill_hull(canvas, {corners[0], corners[1], corners[2], corners[3]}, shade);
      } else {
        cv::circle(canvas, f.px(at), cvRound(0.3 * f.ppm), cv::Scalar::all(55), cv::FILLED,
                   cv::LINE_AA);
        cv::circle(canvas, f.px(at), cvRound(0.3 * f.ppm), cv::Scalar::all(120), 1, cv::LINE_AA);
      }
    }
    if (chance(0.04)) {
      cv::ellipse(
          canvas, f.px(somewhere(r, 0.4)),
          cv::Size(cvRound(rng.uniform(0.3, 1.0) * f.ppm), cvRound(rng.uniform(0.2, 0.6) * f.ppm)),
          rng.uniform(0, 180), 0, 360, s.ground * rng.uniform(0.55, 0.8), cv::FILLED, cv::LINE_AA);
    }
  }
  cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), 0.8);
  return canvas;
}

// Cars' shade (soft, on the ground only) and the scenery's: the trees and
// bushes of the scene, trees and a building beyond it.
void cast_shadows(cv::RNG& rng, const scene& s, const weather& w, const canvas_frame& f,
                  cv::Mat& cars_shade, cv::Mat& scenery_shade) {
  cars_shade = cv::Mat(f.size, CV_32F, cv::Scalar(0));
  scenery_shade = cv::Mat(f.size, CV_32F, cv::Scalar(0));
  for (const car& c : s.cars) {
    std::vector<cv::Point> outline;
    // The shadow is the hull of the footprint and the same outline moved by sun times height. For
    // a car 1.5 m high and a sun of length 1 the move is 1.5 m, or 37.5 canvas pixels.
    for (const auto& p : c.footprint) {
      outline.push_back(f.px(p));
      outline.push_back(f.px(p + w.sun * c.height));
    }
    fill_hull(cars_shade, outline, cv::Scalar(1));
  }
  for (const plant& p : s.plants) {
    const double h = p.tree ? p.height : p.height / 2;
    crown_shadow(scenery_shade, rng, f.px(p.at + w.sun * h), p.radius * f.ppm);
    if (p.tree)
      cv::line(scenery_shade, f.px(p.at), f.px(p.at + w.sun * (p.height - p.radius)), cv::Scalar(1),
               std::max(1, cvRound(0.25 * f.ppm)));
  }
  const int strangers = rng.uniform(0, 4) == 0 ? rng.uniform(1, 5) : 0;
  for (int t = 0; t < strangers; ++t) {
    crown_shadow(scenery_shade, rng,
                 {rng.uniform(0.0, double(f.size.width)), rng.uniform(0.0, double(f.size.height))},
                 rng.uniform(1.5, 4.0) * f.ppm);
  }
  if (rng.uniform(0, 5) == 0) {  // a building's shade over one side
    const double x = rng.uniform(0, f.size.width);
    const std::vector<cv::Point> side = {{cvRound(x), 0},
                                         {cvRound(x + rng.uniform(-200, 200)), f.size.height},
                                         {f.size.width * 2, f.size.height},
                                         {f.size.width * 2, 0}};
    cv::fillConvexPoly(scenery_shade, side, cv::Scalar(1));
  }
  // At 25 pixels a metre, softness 1.5 gives a blur of 1.9 pixels and overcast's 6 gives 7.5.
  const double blur = w.softness * f.ppm / 20;
  cv::GaussianBlur(cars_shade, cars_shade, cv::Size(0, 0), blur);
  cv::GaussianBlur(scenery_shade, scenery_shade, cv::Size(0, 0), blur);
}

// Above the horizon: sky, with roofs and a line of trees along it.
void paint_sky(cv::Mat& image, cv::RNG& rng, const cv::Matx33d& ground_to_image,
               cv::Point2d inside) {
  const cv::Matx33d back = ground_to_image.inv();
  // The inverse takes a picture point to (x, y, 1) divided by the depth, so its third row gives 1
  // / depth: 0.1 for ground 10 m away, zero on the horizon. The sign at a point known to show
  // ground tells which side is which.
  const cv::Vec3d horizon(back(2, 0), back(2, 1), back(2, 2));
  const double side = horizon.dot(cv::Vec3d(inside.x, inside.y, 1)) > 0 ? 1 : -1;
  const auto sky_at = [&](double x, double y) {
    return side * horizon.dot(cv::Vec3d(x, y, 1)) <= 0;
  };
  // A horizon this close to vertical has no single y for each x, and horizon_y would divide by
  // almost zero.
  if (std::abs(horizon[1]) < 1e-12) return;
  const auto horizon_y = [&](double x) { return -(horizon[0] * x + horizon[2]) / horizon[1]; };
  cv::Mat sky(image.size(), CV_8U, cv::Scalar(0));
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) sky.at<uchar>(y, x) = sky_at(x + 0.5, y + 0.5) ? 255 : 0;
  if (cv::countNonZero(sky) == 0) return;
  image.setTo(cv::Scalar(rng.uniform(190, 240), rng.uniform(180, 230), rng.uniform(160, 220)), sky);
  for (int x = rng.uniform(-100, 0); x < image.cols; x += rng.uniform(20, 140)) {
    const int w = rng.uniform(20, 160), base = cvRound(horizon_y(x + w / 2.0));
    const int top = base - rng.uniform(5, 70);
    if (rng.uniform(0, 2) == 0) {
      // Reaches four pixels below the horizon's height at its middle, so a slightly tilted horizon
      // leaves less of a gap under the roof.
      cv::rectangle(image, cv::Rect(x, top, w, base - top + 4),
                    cv::Scalar::all(rng.uniform(80, 200)), cv::FILLED);
    } else {
      cv::ellipse(image, cv::Point(x + w / 2, base), cv::Size(w / 2, base - top), 0, 180, 360,
                  random_leaves(rng) * 0.8, cv::FILLED, cv::LINE_AA);
    }
  }
}

// Follows the light's way through a camera: colour and exposure, haze, sensor noise, blur, lens,
// compression. Noise comes after the gain, so a dark dusk picture is not given less of it.
void finish(cv::Mat& image, cv::RNG& rng, const weather& w, const camera& cam) {
  cv::Mat f;
  image.convertTo(f, CV_32FC3);
  cv::Mat gray;
  cv::cvtColor(f, gray, cv::COLOR_BGR2GRAY);
  cv::Mat gray3;
  cv::merge(std::vector<cv::Mat>{gray, gray, gray}, gray3);
  // Moves each colour towards its grey for values below 1 and away from it above: 0.5 halves the
  // distance.
  f = gray3 + (f - gray3) * w.saturation;
  cv::multiply(f, cv::Scalar(w.tint[0], w.tint[1], w.tint[2]) * w.gain, f);
  if (w.haze > 0) f = f * (1 - w.haze) + cv::Scalar::all(200 * w.gain) * w.haze;
  cv::Mat noise(f.size(), CV_32FC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, w.noise);
  f += noise;
  f.convertTo(image, CV_8UC3);
  cv::GaussianBlur(image, image, cv::Size(0, 0), rng.uniform(0.5, 1.2));

  if (cam.k1 != 0) {
    cv::Mat map_x(image.size(), CV_32F), map_y(image.size(), CV_32F);
    for (int y = 0; y < image.rows; ++y) {
      for (int x = 0; x < image.cols; ++x) {
        // The remapping asks, for each finished pixel, where to read, hence undistort here.
        // mark_space carries points the other way and uses distort; the two must remain inverses
        // or the marked corners leave the painted lines.
        const cv::Point2d from = cam.undistort(cv::Point2d(x, y));
        map_x.at<float>(y, x) = static_cast<float>(from.x);
        map_y.at<float>(y, x) = static_cast<float>(from.y);
      }
    }
    // With a positive k1 the corners read from beyond the picture, and repeating the edge fills
    // them.
    cv::remap(image, image, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  }
  // Most cameras send JPEG or a video codec's pictures.
  std::vector<uchar> coded;
  cv::imencode(".jpg", image, coded, {cv::IMWRITE_JPEG_QUALITY, rng.uniform(35, 92)});
  image = cv::imdecode(coded, cv::IMREAD_COLOR);
}

// A space as a map would mark it: clockwise on screen from its corner
// nearest the picture's top left; none if any corner is out of the picture
// or it is too small to read.
bool mark_space(const camera& cam, const cv::Rect2d& r, space& out) {
  const cv::Point2d ground[4] = {r.tl(), {r.x + r.width, r.y}, r.br(), {r.x, r.y + r.height}};
  cv::Point2d at[4];
  for (int i = 0; i < 4; ++i) {
    // Comes before the projection, which would put a corner behind the camera at a believable but
    // false place.
    if (cam.depth(cv::Vec3d(ground[i].x, ground[i].y, 0)) < 1) return false;
    at[i] = cam.distort(cam.project(cv::Vec3d(ground[i].x, ground[i].y, 0)));
    if (at[i].x < 2 || at[i].y < 2 || at[i].x > cam.size.width - 3 || at[i].y > cam.size.height - 3)
      return false;
  }
  double twice_area = 0;
  // The shoelace sum: positive when the corners run clockwise on screen, as y points down. A space
  // of 20 by 15 pixels sums to 600 and just passes the limit of 300 pixels of area.
  for (int i = 0; i < 4; ++i) twice_area += at[i].cross(at[(i + 1) % 4]);
  if (std::abs(twice_area) < 2 * 300) return false;
  // Swapping the second and fourth corners reverses the direction and leaves the first in place.
  if (twice_area < 0) std::swap(at[1], at[3]);  // counter-clockwise on screen
  int first = 0;
  for (int i = 1; i < 4; ++i)
    if (at[i].x + at[i].y < at[first].x + at[first].y) first = i;
  for (int i = 0; i < 4; ++i) {
    out.corners[2 * i] = cvRound(at[(first + i) % 4].x);
    out.corners[2 * i + 1] = cvRound(at[(first + i) % 4].y);
  }
  // The true state is not known here; the caller puts it in the frame's own list.
  out.occupied = 0;
  return space_shape_problem(out).empty() && space_order_problem(out).empty();
}

}  // namespace

varied_frame render_varied_frame(std::uint64_t seed, double tree_rows) {
  cv::RNG rng(seed * 0xD1B54A32D192ED03ULL + 11);
  scene s = random_scene(rng);
  // Drawn from a generator of their own, so that without them every frame
  // is the one it always was.
  cv::RNG trees(seed * 0x9E3779B97F4A7C15ULL + 13);
  // uniform stays below 1, so a tree_rows of 0 never plants and 1 always calls the planting. It
  // has to happen before the shadows are cast, so that the new trees throw shade too.
  if (trees.uniform(0.0, 1.0) < tree_rows) plant_tree_rows(trees, s);
  const lot& l = s.layout;
  const weather w = random_weather(rng);
  // Kept to the middle 60 in 100 of the lot each way, so the view centres on spaces or aisles and
  // not on the margin.
  const cv::Point2d target(rng.uniform(0.2, 0.8) * l.length(), rng.uniform(0.2, 0.8) * l.far_y);
  const camera cam = random_camera(rng, target);

  const double margin = 15;
  canvas_frame f{-margin, -margin, 25, {}};
  // Ten spaces of 2.5 m are 25 m, with both margins 55 m, which makes a canvas 1375 pixels wide.
  f.size =
      cv::Size(cvRound((l.length() + 2 * margin) * f.ppm), cvRound((l.far_y + 2 * margin) * f.ppm));
  cv::Mat canvas = paint_ground(rng, s, f);
  cv::Mat cars_shade, scenery_shade;
  cast_shadows(rng, s, w, f, cars_shade, scenery_shade);
  darken(canvas, cars_shade, std::min(0.85, w.shadow + 0.15));
  if (w.wet) canvas = canvas * 0.7;

  const cv::Matx33d to_image = cam.ground_to_image();
  // Read from right to left: canvas pixels to metres, then metres to the picture.
  const cv::Mat canvas_to_image(to_image * f.to_world());
  varied_frame frame;
  // Beyond the canvas the plain ground colour goes on, dimmed like the wet canvas so that no
  // brightness step shows at its edge.
  cv::warpPerspective(canvas, frame.image, canvas_to_image, cam.size, cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, s.ground * (w.wet ? 0.7 : 1.0));
  cv::Mat shade;
  cv::warpPerspective(scenery_shade, shade, canvas_to_image, cam.size);
  paint_sky(frame.image, rng, to_image, cam.project(cv::Vec3d(target.x, target.y, 0)));

  // Far to near, so that nearer things cover what stands behind them.
  std::vector<std::pair<double, std::function<void()>>> things;
  for (const car& c : s.cars) {
    const cv::Point2d m = (c.footprint[0] + c.footprint[2]) * 0.5;
    const double d = cam.depth(cv::Vec3d(m.x, m.y, 0.7));
    // The drawing is put off until after the sort, so the closure keeps its own copy of the car.
    // Those less than 1.5 m in front of the camera, or behind it, are skipped.
    if (d > 1.5) things.emplace_back(d, [&, c] { draw_car(frame.image, cam, c, s.glass); });
  }
  for (const plant& p : s.plants) {
    const double d = cam.depth(cv::Vec3d(p.at.x, p.at.y, p.height / 2));
    // The extra radius keeps the camera from standing inside a crown, where the projected size
    // would blow up.
    if (d > p.radius + 1) things.emplace_back(d, [&, p] { draw_plant(frame.image, cam, p, rng); });
  }
  // draw_plant takes random numbers as it runs, so the drawing order is part of what a seed fixes;
  // the stable sort keeps equal depths in a defined order.
  std::stable_sort(things.begin(), things.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& t : things) t.second();
  // Applied after the cars and plants are drawn, so the scenery's shade falls across them and not
  // just on the ground.
  darken(frame.image, shade, w.shadow);
  finish(frame.image, rng, w, cam);

  for (std::size_t i = 0; i < s.occupied.size(); ++i) {
    space marked{};
    // A space that can't be marked is left out of both lists, which keeps entry k of one matched
    // to entry k of the other. Their indices therefore differ from the lot's as soon as one is
    // dropped.
    if (mark_space(cam, space_rect(l, static_cast<int>(i)), marked)) {
      frame.spaces.push_back(marked);
      frame.occupied.push_back(s.occupied[i]);
    }
  }
  return frame;
}

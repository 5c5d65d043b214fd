/*
 * Checks the coordinate helpers built on GDAL: the usability test for a single value, a box's
 * bounds carried through a transformation, in-place point transforms, a raster's WGS 84 bounds and
 * a name taken from WKT text. Srs and Transform hold GDAL handles for real EPSG systems and
 * release them when they leave scope. FakeTransform plugs a per-point function into the OGR
 * interface, so a test can plant bad values or a failing call and count the calls.
 */
#include "core/gdal/transform.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "core/gdal/gdal.h"

namespace ostramere {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A transformation of our own making: a function per point, and a switch
// that makes the whole call report failure.
class FakeTransform : public OGRCoordinateTransformation {
 public:
  using PointFn = std::function<void(double& x, double& y)>;
  // fn_ changes each point in place; with call_fails the changed points are still written back,
  // but every point and the whole call report failure.
  explicit FakeTransform(PointFn fn, bool call_fails = false) : fn_(std::move(fn)), fails_(call_fails) {}
  OGRSpatialReference* GetSourceCS() override { return nullptr; }
  OGRSpatialReference* GetTargetCS() override { return nullptr; }
  int Transform(int count, double* x, double* y, double*, double*, int* success) override {
    ++calls;
    for (int i = 0; i < count; ++i) {
      fn_(x[i], y[i]);
      if (success) success[i] = !fails_;
    }
    return !fails_;
  }
  // A clone shares the function and the failure switch but counts from zero, so calls shows only
  // the calls made on this object.
  OGRCoordinateTransformation* Clone() const override { return new FakeTransform(fn_, fails_); }
  OGRCoordinateTransformation* GetInverse() const override { return nullptr; }
  OGRCoordinateTransformationH handle() { return OGRCoordinateTransformation::ToHandle(this); }
  int calls = 0;

 private:
  PointFn fn_;
  bool fails_;
};

struct Srs {
  OGRSpatialReferenceH h = OSRNewSpatialReference(nullptr);
  explicit Srs(int epsg) {
    OSRImportFromEPSG(h, epsg);
    // Keeps x as longitude or easting and y as latitude or northing, even for EPSG 4326, so every
    // box here reads west, south, east, north.
    OSRSetAxisMappingStrategy(h, OAMS_TRADITIONAL_GIS_ORDER);
  }
  ~Srs() { OSRRelease(h); }
};

struct Transform {
  OGRCoordinateTransformationH h;
  Transform(const Srs& from, const Srs& to) : h(OCTNewCoordinateTransformation(from.h, to.h)) {}
  ~Transform() { OCTDestroyCoordinateTransformation(h); }
};

class Transforms : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body.
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
};

TEST(CoordinateUsable, FiniteAndBelowTenBillion) {
  struct Case {
    double v;
    bool usable;
  };
  // The limit is strict: 9.999e9 passes in either sign and 1e10 fails, and NaN and both infinities
  // never pass.
  for (auto [v, usable] : {Case{0, true}, Case{9.999e9, true}, Case{-9.999e9, true}, Case{1e10, false},
                           Case{-1e10, false}, Case{kInf, false}, Case{-kInf, false},
                           Case{std::nan(""), false}}) {
    EXPECT_EQ(coordinate_usable(v), usable) << v;
  }
}

TEST_F(Transforms, BoundsIncludeTheBulgeOfProjectedEdges) {
  // In UTM the northern edge of a wide box reaches its highest latitude at
  // the central meridian, between the corners.
  Srs utm(32633), wgs84(4326);
  Transform to_wgs84(utm, wgs84);
  ASSERT_NE(to_wgs84.h, nullptr);
  // The eastings straddle 500000, the UTM central meridian, so the north edge peaks midway between
  // its corners.
  BoundingBox box{200000, 7000000, 800000, 8000000};
  auto dense = transform_bounds(to_wgs84.h, box);
  ASSERT_TRUE(dense);

  std::vector<double> x{box[0], box[2], box[0], box[2]}, y{box[1], box[1], box[3], box[3]};
  ASSERT_TRUE(transform_coords(to_wgs84.h, x, y));
  double corner_north = std::max({y[0], y[1], y[2], y[3]});
  double corner_south = std::min({y[0], y[1], y[2], y[3]});
  EXPECT_GT((*dense)[3], corner_north + 0.1);
  EXPECT_LE((*dense)[1], corner_south);
  EXPECT_LT((*dense)[0], (*dense)[2]);
  EXPECT_NEAR((*dense)[0], std::min({x[0], x[1], x[2], x[3]}), 1e-9);  // the west is a corner here
}

TEST_F(Transforms, UnusablePointsAreLeftOutAndAFailedCallGivesNone) {
  // Points on the eastern edge go bad; the rest bound the result.
  for (double bad : {kInf, std::nan(""), 1e10, -2e10}) {
    FakeTransform t([bad](double& x, double& y) {
      if (x == 10) y = bad;
    });
    auto b = transform_bounds(t.handle(), {0, 0, 10, 5});
    ASSERT_TRUE(b) << bad;
    EXPECT_EQ(t.calls, 1);  // all 84 points in one call
    // Only y goes bad, yet the whole point is dropped. East is 9.5, the nearest sample short of x
    // = 10, while 0 and 5 come from the other edges.
    EXPECT_EQ(*b, (BoundingBox{0, 0, 9.5, 5})) << bad;
  }
  FakeTransform all_bad([](double& x, double&) { x = kInf; });
  EXPECT_FALSE(transform_bounds(all_bad.handle(), {0, 0, 10, 5}));
  // The points stay valid here; the failing call alone leaves no result.
  FakeTransform failing([](double&, double&) {}, true);
  EXPECT_FALSE(transform_bounds(failing.handle(), {0, 0, 10, 5}));
}

TEST_F(Transforms, CoordsTransformInPlaceInOneCall) {
  Srs wgs84(4326), mercator(3857);
  Transform to_mercator(wgs84, mercator);
  std::vector<double> x{0, 180}, y{0, 0};
  ASSERT_TRUE(transform_coords(to_mercator.h, x, y));
  EXPECT_NEAR(x[1], 20037508.342789244, 1e-6);
  EXPECT_NEAR(y[0], 0, 1e-9);
  std::vector<double> short_y{0};
  // Two x values against one y: lengths that differ are refused.
  EXPECT_FALSE(transform_coords(to_mercator.h, x, short_y));
}

TEST_F(Transforms, RasterBoundsFromTheFourCorners) {
  // Ten 1-degree pixels east of Greenwich and ten "degree" rows south of
  // the equator, in Web Mercator metres.
  const double degree = 20037508.342789244 / 180;
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", 10, 10, 1, GDT_Byte, nullptr);
  ASSERT_NE(ds, nullptr);
  // The origin is (0, 0), pixels are one Mercator degree wide and rows run south. x maps linearly
  // to longitude, giving exactly 0 and 10, but y does not, so the south is about -9.95 rather than
  // -10.
  std::array<double, 6> gt{0, degree, 0, 0, 0, -degree};
  EXPECT_FALSE(raster_bounds_wgs84(ds, gt, 10, 10));  // no coordinate system yet
  Srs mercator(3857);
  ASSERT_EQ(GDALSetSpatialRef(ds, mercator.h), CE_None);
  auto b = raster_bounds_wgs84(ds, gt, 10, 10);
  ASSERT_TRUE(b);
  EXPECT_NEAR((*b)[0], 0, 1e-9);
  EXPECT_NEAR((*b)[1], -9.949613673872888, 1e-9);  // 2 atan(e^(-10 deg in radians)) - 90 deg
  EXPECT_NEAR((*b)[2], 10, 1e-9);
  EXPECT_NEAR((*b)[3], 0, 1e-9);
  GDALClose(ds);
}

TEST(WktName, FirstQuotedTextOrAFallback) {
  struct Case {
    const char* wkt;
    const char* name;
  };
  // The first quoted text wins over later names, and text with no quote is returned as is. Empty
  // or unclosed input gives Unknown, but an empty quoted name stays empty.
  for (auto [wkt, name] : {
           Case{R"(PROJCS["WGS 84 / UTM zone 33N",GEOGCS["WGS 84",DATUM["WGS_1984"]]])", "WGS 84 / UTM zone 33N"},
           Case{"", "Unknown"},
           Case{"EPSG:4326", "EPSG:4326"},
           Case{R"(GEOGCS["unclosed)", "Unknown"},
           Case{R"(LOCAL_CS["",UNIT["m",1]])", ""},
       }) {
    EXPECT_EQ(wkt_name(wkt), name) << wkt;
  }
}

}  // namespace
}  // namespace ostramere

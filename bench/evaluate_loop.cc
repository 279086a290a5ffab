// The C++ side of bench/python_evaluate.py and bench/octave_evaluate.m: a
// plain loop over evaluate_metrics on the eyes of a file, to set the
// package's call against. The file holds the eye count (uint64), then c40, hoa and the
// pupil diameters as float32 arrays and the light codes (1 or 2) as bytes,
// native byte order. Prints the best of the repetitions in seconds of each
// loop, and a checksum of the results so that the loops cannot be left out.
#include "model/model.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: talvore_evaluate_loop EYES-FILE REPETITIONS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::uint64_t count = 0;
  in.read(reinterpret_cast<char*>(&count), sizeof count);
  std::vector<float> c40(count), hoa(count), pupil(count);
  std::vector<std::uint8_t> light(count);
  const auto read = [&](void* data, std::size_t bytes) {
    in.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes));
  };
  read(c40.data(), count * sizeof(float));
  read(hoa.data(), count * sizeof(float));
  read(pupil.data(), count * sizeof(float));
  read(light.data(), count);
  if (!in) {
    std::fprintf(stderr, "talvore_evaluate_loop: %s is short\n", argv[1]);
    return 2;
  }

  // Two loops: one that writes into memory allocated and touched before the
  // timing, and one that allocates its results as it goes, as a function
  // that returns them must (and as talvore.evaluate does).
  const long repetitions = std::strtol(argv[2], nullptr, 10);
  const auto light_of = [&](std::size_t i) {
    return light[i] == 2 ? talvore::LightCondition::monochromatic : talvore::LightCondition::white;
  };
  std::vector<talvore::MetricsResult> results(count);
  double best_touched = 1e300;
  double best_fresh = 1e300;
  double checksum = 0;
  for (long r = 0; r < repetitions; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      results[i] = talvore::evaluate_metrics({c40[i], hoa[i], pupil[i]}, light_of(i));
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best_touched) best_touched = took.count();

    start = std::chrono::steady_clock::now();
    std::vector<talvore::MetricsResult> fresh;
    fresh.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      fresh.push_back(talvore::evaluate_metrics({c40[i], hoa[i], pupil[i]}, light_of(i)));
    }
    took = std::chrono::steady_clock::now() - start;
    if (took.count() < best_fresh) best_fresh = took.count();
    checksum = 0;
    for (const auto& result : fresh) {
      checksum += static_cast<double>(result.values[talvore::MetricKey::max_mt_8]);
    }
  }
  std::printf("%.6f %.6f %.6g\n", best_touched, best_fresh, checksum);
  return 0;
}

// The C++ side of bench/python_evaluate.py: a plain loop over
// evaluate_metrics on the eyes of a file, to set the Python call's time
// against. The file holds the eye count (uint64), then c40, hoa and the
// pupil diameters as float32 arrays and the light codes (1 or 2) as bytes,
// native byte order. Prints the best of the repetitions in seconds, and a
// checksum of the results so that the loop cannot be left out.
#include "metrics/model.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: python_evaluate_loop EYES-FILE REPETITIONS\n");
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
    std::fprintf(stderr, "python_evaluate_loop: %s is short\n", argv[1]);
    return 2;
  }

  // The results go to memory allocated and touched once, before the timing.
  std::vector<talvore::MetricsResult> results(count);
  const long repetitions = std::strtol(argv[2], nullptr, 10);
  double best = 1e300;
  for (long r = 0; r < repetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      results[i] = talvore::evaluate_metrics(
          {c40[i], hoa[i], pupil[i]},
          light[i] == 2 ? talvore::LightCondition::monochromatic : talvore::LightCondition::white);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  double checksum = 0;
  for (const auto& result : results) checksum += static_cast<double>(result.values.values[3]);
  std::printf("%.6f %.6g\n", best, checksum);
  return 0;
}

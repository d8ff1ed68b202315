// Record ids: six characters drawn uniformly from the id alphabet by a
// wyrand generator kept per thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "engine/model/project.h"

namespace vornell {
namespace {

struct Wyrand {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0xa0761d6478bd642fULL;
    __uint128_t m = static_cast<__uint128_t>(state) * (state ^ 0xe7037ed1a0b428dbULL);
    return static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
  }
};

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  __uint128_t m = static_cast<__uint128_t>(a ^ 0xa0761d6478bd642fULL) * (b ^ 0xe7037ed1a0b428dbULL);
  return static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
}

Wyrand& thread_generator() {
  thread_local Wyrand gen{[] {
    auto now = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    auto tid = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    int on_stack = 0;
    auto addr = reinterpret_cast<std::uintptr_t>(&on_stack);
    return mix(mix(now, tid), addr);
  }()};
  return gen;
}

}  // namespace

std::string new_id(std::string_view prefix) {
  constexpr std::uint64_t kCount = kIdAlphabet.size();  // 31
  // 2^64 mod 31: products whose low half falls below this would make the
  // first few characters slightly more likely, so they are drawn again.
  constexpr std::uint64_t kReject = (~std::uint64_t{0} % kCount + 1) % kCount;
  static_assert(kReject == 16);
  Wyrand& gen = thread_generator();
  std::string id;
  id.reserve(prefix.size() + 7);
  id.append(prefix);
  id.push_back('_');
  for (int i = 0; i < 6; ++i) {
    for (;;) {
      __uint128_t m = static_cast<__uint128_t>(gen.next()) * kCount;
      if (static_cast<std::uint64_t>(m) < kReject) continue;
      id.push_back(kIdAlphabet[static_cast<std::size_t>(m >> 64)]);
      break;
    }
  }
  return id;
}

}  // namespace vornell

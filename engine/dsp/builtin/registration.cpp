#include <memory>

#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/factory.h"

namespace vornell {

namespace {
template <class T>
std::unique_ptr<BuiltinProcessor> make() {
  return std::make_unique<T>();
}
}  // namespace

void register_dynamics_devices() {
  register_builtin("compressor", &make<Compressor>);
  register_builtin("fet", &make<FetCompressor>);
  register_builtin("opto", &make<OptoCompressor>);
  register_builtin("buscomp", &make<BusCompressor>);
  register_builtin("deesser", &make<DeEsser>);
  register_builtin("transient", &make<TransientShaper>);
  register_builtin("limiter", &make<Limiter>);
  register_builtin("multiband", &make<MultibandCompressor>);
  register_builtin("clipper", &make<Clipper>);
}

}  // namespace vornell

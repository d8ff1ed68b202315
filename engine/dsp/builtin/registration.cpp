#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/factory.h"

namespace vornell {

void register_dynamics_devices() {
  register_builtin("compressor", &make_builtin<Compressor>);
  register_builtin("fet", &make_builtin<FetCompressor>);
  register_builtin("opto", &make_builtin<OptoCompressor>);
  register_builtin("buscomp", &make_builtin<BusCompressor>);
  register_builtin("deesser", &make_builtin<DeEsser>);
  register_builtin("transient", &make_builtin<TransientShaper>);
  register_builtin("limiter", &make_builtin<Limiter>);
  register_builtin("multiband", &make_builtin<MultibandCompressor>);
  register_builtin("clipper", &make_builtin<Clipper>);
}

}  // namespace vornell

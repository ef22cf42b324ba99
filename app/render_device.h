#pragma once
// What really draws behind a Direct3D 11 device that calls itself hardware.
#include <string>

namespace quarnel::app {

// The name of the software rasteriser the hardware device draws with
// ("llvmpipe"); empty when it draws on a GPU, or
// when that cannot be seen. Only where Direct3D is built on OpenGL (Wine's
// wined3d is loaded) does the OpenGL renderer say what draws Direct3D; it
// is then asked on a window of its own.
std::string software_rasteriser_behind_device();

}  // namespace quarnel::app

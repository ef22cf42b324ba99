#pragma once
// The whole VST 3 binary interface as this program declares it, area by area,
// for code that works across all of them (an instance of a plug-in, the test
// plug-ins). Code that needs one area includes that area's header.
#include "runner/adapters/vst3/vst3_audio_processor.h"
#include "runner/adapters/vst3/vst3_base.h"
#include "runner/adapters/vst3/vst3_component.h"
#include "runner/adapters/vst3/vst3_edit_controller.h"
#include "runner/adapters/vst3/vst3_factory.h"
#include "runner/adapters/vst3/vst3_host.h"
#include "runner/adapters/vst3/vst3_messages.h"
#include "runner/adapters/vst3/vst3_stream.h"
#include "runner/adapters/vst3/vst3_units.h"
#include "runner/adapters/vst3/vst3_view.h"

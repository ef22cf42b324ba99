#pragma once
// The whole VST 3 binary interface as this program declares it, area by area,
// for code that works across all of them (an instance of a plug-in, the test
// plug-ins). Code that needs one area includes that area's header.
#include "core/vst3/vst3_audio_processor.h"
#include "core/vst3/vst3_base.h"
#include "core/vst3/vst3_component.h"
#include "core/vst3/vst3_edit_controller.h"
#include "core/vst3/vst3_factory.h"
#include "core/vst3/vst3_host.h"
#include "core/vst3/vst3_messages.h"
#include "core/vst3/vst3_stream.h"
#include "core/vst3/vst3_units.h"
#include "core/vst3/vst3_view.h"

#pragma once

// The save seam is shared with the screens (the support report), so it lives in md_webcontrol.
#include "webcontrol/SaveLocation.h"

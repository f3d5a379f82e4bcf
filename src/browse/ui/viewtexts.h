#pragma once
// The view texts live in the engine now.
#include "browse/viewtexts.h"

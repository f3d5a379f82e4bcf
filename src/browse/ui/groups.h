#pragma once
// The grouping lives in the engine now.
#include "browse/groups.h"

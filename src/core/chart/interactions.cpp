#include "chart/interactions.h"

#include "chart/interactions.h"

#include <gtest/gtest.h>

#include "session/errorlog.h"

#include <gtest/gtest.h>

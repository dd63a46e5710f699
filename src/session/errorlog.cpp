#include "session/errorlog.h"

#include "session/localstorage.h"

#include "console/decimal.h"

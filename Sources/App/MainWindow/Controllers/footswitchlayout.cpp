#include "footswitchlayout.h"

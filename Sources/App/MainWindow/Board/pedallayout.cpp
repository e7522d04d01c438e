#include "pedallayout.h"

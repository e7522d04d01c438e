#include "ampcabinetlayout.h"

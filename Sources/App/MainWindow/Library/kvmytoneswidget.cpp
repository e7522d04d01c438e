#include "kvmytoneswidget.h"

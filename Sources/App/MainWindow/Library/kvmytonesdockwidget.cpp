#include "kvmytonesdockwidget.h"

#include "kvtitlewidget.h"

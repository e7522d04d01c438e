#include "kvstompboxandexpressionwidget.h"

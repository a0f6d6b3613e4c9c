#include "corvane/filter_handler.h"

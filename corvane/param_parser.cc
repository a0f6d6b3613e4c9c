#include "corvane/param_parser.h"

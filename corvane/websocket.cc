#include "corvane/websocket.h"

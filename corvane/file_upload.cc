#include "corvane/file_upload.h"

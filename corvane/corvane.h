// Everything a web program needs:
//
//   #include "corvane/corvane.h"
//   Corvane::config().logging = false;
//   Corvane::get("/", [](HTTP::Server::Context&) { return "Hello, World!"; });
//   Corvane::run(args);     // the arguments run_program() handed over
#pragma once

#include "corvane/config.h"
#include "corvane/exceptions.h"
#include "corvane/ext/context.h"
#include "corvane/helpers/error_pages.h"
#include "corvane/log_handler.h"
#include "corvane/route_handler.h"
#include "corvane/run.h"

// For the framework's tests: the configuration and registries reset to their
// defaults, the chain assembled as run() does, and a live server on 127.0.0.1
// with the framework's closing step, reached by raw requests:
//
//   Corvane::testing::reset();
//   Corvane::get("/", [](HTTP::Server::Context&) { return "hi"; });
//   Corvane::testing::Framework framework;        // setup(), 404 page, server
//   std::string answer = framework.request("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
#pragma once

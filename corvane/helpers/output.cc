#include "corvane/helpers/output.h"

#include "corvane/release.h"

namespace Corvane {

void close_output(HTTP::ServerResponse& response) {
  // A HEAD answer's buffer holds what a block wrote, none of which goes out. The
  // current release gives route answers to HEAD no length; the older one runs
  // the GET block for HEAD and announces the length of the GET body.
  if (response.answers_head() && !Release::kHeadRunsGetBlock) return;
  if (response.headers_sent() && !response.headers().contains("Content-Range")) return;
  response.set_content_length(response.buffered_size());
}

}  // namespace Corvane
